#include "DrivePicture.h"

#include <QPainter>
#include <algorithm>

QPixmap DrivePicture(const QPixmap& blue, const QPixmap& black, std::uint32_t secureMB,
                     std::uint32_t totalMB) {
    QPixmap picture = blue.copy();
    if (totalMB == 0) return picture;
    const int w = picture.width();
    const int blackWidth = static_cast<int>(68 + static_cast<double>(w - 68) * secureMB /
                                                     static_cast<double>(totalMB));
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, black, 0, 0, std::min(blackWidth, w), picture.height());
    return picture;
}
