#include "DrivePicture.h"

#include <QPainter>
#include <algorithm>

QPixmap DrivePicture(const QPixmap& blue, const QPixmap& black, std::uint32_t secureMB,
                     std::uint32_t totalMB) {
    QPixmap picture = blue.copy();
    if (totalMB == 0) return picture;
    // Measured in device-independent pixels, so that the pictures for dense screens
    // split at the same place.
    const QSizeF size = picture.deviceIndependentSize();
    const double w = size.width();
    const int blackWidth =
        static_cast<int>(68 + (w - 68) * secureMB / static_cast<double>(totalMB));
    const double shown = std::min<double>(blackWidth, w);
    const qreal ratio = black.devicePixelRatio();
    QPainter painter(&picture);
    painter.drawPixmap(QRectF(0, 0, shown, size.height()), black,
                       QRectF(0, 0, shown * ratio, size.height() * ratio));
    return picture;
}
