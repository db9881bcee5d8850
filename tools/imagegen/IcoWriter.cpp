/*
 * Collects images in memory and turns them into one icon file on request. Each image becomes a
 * block of header, colour table, pixel rows and mask rows. The directory in front records the
 * length and position of each block, so the blocks are all built before the first directory entry
 * is written. Multi-byte numbers go out little-endian whatever the host's byte order.
 */
#include "IcoWriter.h"

#include <QtEndian>

#include "ColorQuantizer.h"

namespace {

void Put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Bytes in one row, padded to a multiple of four as DIB rows must be: 48 pixels at 1 bit need 6
// bytes and take (79 / 32) * 4 = 8.
int RowBytes(int width, int bits) {
    return ((width * bits + 31) / 32) * 4;
}

}  // namespace

void IcoWriter::Add(const QImage& image, int bitCount) {
    items_.append({image.convertToFormat(QImage::Format_ARGB32), bitCount});
}

QByteArray IcoWriter::EncodeImage(const Item& item) {
    const QImage& img = item.image;
    const int w = img.width();
    const int h = img.height();
    const int bits = item.bitCount;
    const int paletteSize = bits <= 8 ? (1 << bits) : 0;
    QList<QRgb> palette;
    if (paletteSize) palette = ColorQuantizer::Palette(img, paletteSize);

    QByteArray out;
    Put32(out, 40);
    Put32(out, quint32(w));
    Put32(out, quint32(h * 2));  // XOR image and AND mask stacked
    Put16(out, 1);
    Put16(out, quint16(bits));
    Put32(out, 0);
    Put32(out, quint32((RowBytes(w, bits) + RowBytes(w, 1)) * h));
    Put32(out, 0);
    Put32(out, 0);
    // Zero colours used means a full table of 2^bits entries, which is why the loop below pads a
    // short palette with black.
    Put32(out, 0);
    Put32(out, 0);
    for (int i = 0; i < paletteSize; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }

    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(RowBytes(w, bits), '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            const bool transparent = qAlpha(p) < 128;
            if (bits == 32) {
                uchar* d = reinterpret_cast<uchar*>(row.data()) + x * 4;
                d[0] = uchar(qBlue(p));
                d[1] = uchar(qGreen(p));
                d[2] = uchar(qRed(p));
                d[3] = uchar(qAlpha(p));
            } else {
                const int index = transparent ? 0 : ColorQuantizer::Nearest(palette, p);
                if (bits == 8) {
                    row[x] = char(index);
                } else {
                    // The left pixel of a pair takes the high four bits: indexes 3 and 5 give the
                    // byte 0x35.
                    const int shift = (x % 2) ? 0 : 4;
                    row[x / 2] = char(uchar(row[x / 2]) | (index << shift));
                }
            }
        }
        out.append(row);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(RowBytes(w, 1), '\0');
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
            if (qAlpha(img.pixel(x, y)) < 128)
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

QByteArray IcoWriter::Encode() const {
    QByteArray head;
    Put16(head, 0);
    Put16(head, 1);
    Put16(head, quint16(items_.size()));
    QList<QByteArray> bodies;
    for (const Item& item : items_) bodies.append(EncodeImage(item));

    // The first block follows the 6-byte header and 16 bytes per entry: nine images put it at 150.
    quint32 offset = quint32(6 + 16 * items_.size());
    for (int i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        // One byte cannot hold 256, so the format writes that size as 0.
        head.append(char(item.image.width() >= 256 ? 0 : item.image.width()));
        head.append(char(item.image.height() >= 256 ? 0 : item.image.height()));
        head.append(char(item.bitCount == 4 ? 16 : 0));
        head.append('\0');
        Put16(head, 1);
        Put16(head, quint16(item.bitCount));
        Put32(head, quint32(bodies[i].size()));
        Put32(head, offset);
        offset += quint32(bodies[i].size());
    }
    for (const QByteArray& b : bodies) head.append(b);
    return head;
}
