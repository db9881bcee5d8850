// strongbox_imagegen: renders one SVG source into the bitmap file a window loads.
//
//   strongbox_imagegen --svg SRC --out FILE --format png|bmp|xpm|ico [--size WxH | --scale N]
//                      [--matte #rrggbb]
//
// --scale N renders at N times the SVG's own size, from the vector source: the "@2x"
// pictures that dense screens show are drawn, not enlarged.
// png: RGBA at the SVG's own size (or --size); transparent parts stay transparent.
// bmp: 24-bit, flattened onto the matte colour.
// xpm: one transparent colour ("None") for pixels less than half covered; the rest is
//      blended onto the matte (the colour the sheet is shown on) and reduced to 255 colours.
// ico: the picture at 16, 32 and 48 pixels, each with 16 colours, 256 colours and 32 bits.
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

#include "ColorQuantizer.h"
#include "IcoWriter.h"

namespace {

QImage Render(QSvgRenderer& svg, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size.width(), size.height()));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage Flatten(const QImage& image, QColor matte) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(matte);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QByteArray EncodeXpm(const QImage& image, QColor matte, const QString& name) {
    // Fully or mostly covered pixels become opaque over the matte; the others transparent.
    QImage solid = Flatten(image, matte).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) < 128) solid.setPixel(x, y, 0);
        }
    }
    const QList<QRgb> palette = ColorQuantizer::Palette(solid, 255);
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+,-./:;<=>?@[]^_`{|}~";
    const int alphabet = int(sizeof(kAlphabet)) - 1;
    auto key = [&](int i) {
        return QByteArray() + kAlphabet[i / alphabet] + kAlphabet[i % alphabet];
    };

    QByteArray out = "/* XPM */\nstatic const char *" + name.toLatin1() + "[] = {\n";
    out += QByteArray("\"") + QByteArray::number(image.width()) + ' ' +
           QByteArray::number(image.height()) + ' ' + QByteArray::number(palette.size() + 1) +
           " 2\",\n";
    out += "\"   c None\",\n";
    for (int i = 0; i < palette.size(); ++i) {
        out += '"' + key(i + 1) + " c " + QColor(palette[i]).name().toLatin1() + "\",\n";
    }
    for (int y = 0; y < solid.height(); ++y) {
        out += '"';
        for (int x = 0; x < solid.width(); ++x) {
            const QRgb p = solid.pixel(x, y);
            out += qAlpha(p) == 0 ? QByteArray("  ") : key(ColorQuantizer::Nearest(palette, p) + 1);
        }
        out += y + 1 < solid.height() ? "\",\n" : "\"\n";
    }
    out += "};\n";
    return out;
}

// The font system warns about a missing runtime directory on build machines; that is noise
// in a build log. Everything else is passed on.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || message.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

int Fail(const QString& message) {
    std::fprintf(stderr, "strongbox_imagegen: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Text in the art needs the font system, which needs a platform; none is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietHandler);
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addOptions({{"svg", "SVG source.", "file"},
                       {"out", "File to write.", "file"},
                       {"format", "png, bmp, xpm or ico.", "format"},
                       {"size", "Pixel size WxH (default: the SVG's own).", "size"},
                       {"scale", "Multiple of the SVG's own size.", "factor"},
                       {"matte", "Colour the picture is shown on.", "color", "#000000"}});
    parser.process(app);

    QSvgRenderer svg(parser.value("svg"));
    if (!svg.isValid()) return Fail("cannot read " + parser.value("svg"));
    QSize size = svg.defaultSize();
    if (parser.isSet("size")) {
        const QStringList wh = parser.value("size").split('x');
        if (wh.size() != 2) return Fail("bad --size");
        size = QSize(wh[0].toInt(), wh[1].toInt());
    } else if (parser.isSet("scale")) {
        const int factor = parser.value("scale").toInt();
        if (factor < 1) return Fail("bad --scale");
        size *= factor;
    }
    if (size.isEmpty()) return Fail("empty size");
    const QColor matte(parser.value("matte"));
    const QString format = parser.value("format");
    const QString outPath = parser.value("out");

    QByteArray data;
    if (format == "png" || format == "bmp") {
        QImage image = Render(svg, size);
        if (format == "bmp") image = Flatten(image, matte);
        QFile file(outPath);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format == "png" ? "PNG" : "BMP"))
            return Fail("cannot write " + outPath);
        return 0;
    }
    if (format == "xpm") {
        // The file's name is a C identifier in the XPM text: "OK@2x" becomes "OK_2x".
        QString name = QFileInfo(outPath).completeBaseName();
        name.replace(QLatin1Char('@'), QLatin1Char('_'));
        data = EncodeXpm(Render(svg, size), matte, name);
    } else if (format == "ico") {
        IcoWriter ico;
        for (int px : {16, 32, 48}) {
            const QImage image = Render(svg, QSize(px, px));
            for (int bits : {4, 8, 32}) ico.Add(image, bits);
        }
        data = ico.Encode();
    } else {
        return Fail("unknown format " + format);
    }
    QFile file(outPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return Fail("cannot write " + outPath);
    return 0;
}
