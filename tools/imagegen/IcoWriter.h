// Writes a Windows icon file holding several images of several colour depths.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

class IcoWriter {
public:
    // Adds one image; `bitCount` is 4 (16 colours), 8 (256 colours) or 32 (true colour with
    // alpha). Pixels with alpha below one half are transparent in the AND mask.
    void Add(const QImage& image, int bitCount);

    // The whole .ico file: directory, then each image as a bottom-up DIB with its mask.
    QByteArray Encode() const;

private:
    struct Item {
        QImage image;
        int bitCount;
    };
    static QByteArray EncodeImage(const Item& item);

    QList<Item> items_;
};
