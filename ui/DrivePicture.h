// The drive picture the settings and size windows show: black from the connector
// end in proportion to the secure share. An empty drive (no capacity at all) is
// drawn all blue.
#pragma once

#include <QPixmap>
#include <cstdint>

QPixmap DrivePicture(const QPixmap& blue, const QPixmap& black, std::uint32_t secureMB,
                     std::uint32_t totalMB);
