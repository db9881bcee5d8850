// Reduces the colours of a picture to a palette small enough for indexed formats.
#pragma once

#include <QImage>
#include <QList>
#include <QRgb>

class ColorQuantizer {
public:
    // Median cut over the opaque pixels of `image` (pixels with alpha 0 are ignored),
    // weighted by how often each colour occurs. Returns at most `maxColors` colours;
    // when the picture has no more than that, its own colours come back unchanged.
    static QList<QRgb> Palette(const QImage& image, int maxColors);

    // Index of the palette colour nearest to `color` (squared RGB distance).
    static int Nearest(const QList<QRgb>& palette, QRgb color);
};
