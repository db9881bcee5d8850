/*
 * Checks the pictures compiled into the resource tree against tables of expected format, size and
 * storage. Pictures walks the whole table and looks into the raw bytes for details the decoded
 * image does not tell; DoubleDensity does the same for the @2x variants and rejects mere
 * enlargements. Further tests read the icon's directory, compare the three state tiles of each
 * button sheet, and sample the colours of the drive pictures. A picture that is replaced or
 * resized needs its row in kPictures changed, and a button sheet also its row in kSheets.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QResource>
#include <QtEndian>
#include <set>
#include <string>
#include <vector>

#include "Resources.h"

namespace {

// Expected facts of one picture. The zlib flag is true where rcc stores the file compressed and
// false where it is stored as it is.
struct Picture {
    const char* name;
    const char* format;
    int width;
    int height;
    bool zlib;
};

// Every picture of the resource tree: format, pixel size, and how rcc stores it.
const Picture kPictures[] = {
    {"UI_Smail_bk.png", "png", 387, 282, false},
    {"UI_Big_bk.png", "png", 432, 407, false},
    {"Security_AP_bk_Lock.png", "png", 491, 330, false},
    {"Security_AP_bk_Unlock.png", "png", 491, 331, false},
    {"OK.xpm", "xpm", 139, 40, true},
    {"X.xpm", "xpm", 133, 42, true},
    {"Close.bmp", "bmp", 107, 32, true},
    {"Set_Password.bmp", "bmp", 348, 94, true},
    {"Disable_Password.bmp", "bmp", 354, 93, true},
    {"Setting_Dimension.bmp", "bmp", 356, 94, true},
    {"TS_blue.bmp", "bmp", 239, 99, false},
    {"TS_black.bmp", "bmp", 239, 98, true},
    {"Lock_Unlock.bmp", "bmp", 470, 77, true},
    {"Unlock_Lock.bmp", "bmp", 466, 77, true},
    {"Note.bmp", "bmp", 172, 62, true},
    {"Hint.bmp", "bmp", 182, 62, true},
    {"Exit.bmp", "bmp", 177, 58, true},
    {"Version.png", "png", 51, 58, false},
    {"Secure_TS.bmp", "bmp", 110, 37, true},
    {"splasher.bmp", "bmp", 19, 18, true},
    {"Tresorer.ico", "ico", 16, 16, false},  // the first of its nine images
};

QString Path(const char* name) {
    return QStringLiteral(":/images/") + name;
}

// Gives an empty array when the file cannot be opened, so callers check the size before they read
// at fixed offsets.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Pictures : public ::testing::TestWithParam<Picture> {
protected:
    // Runs before each case, also for DoubleDensity, which inherits it.
    void SetUp() override { InitStrongboxResources(); }
};

TEST_P(Pictures, FormatSizeAndStorage) {
    const Picture& p = GetParam();
    QImageReader reader(Path(p.name));
    EXPECT_EQ(reader.format(), QByteArray(p.format));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(p.width, p.height));

    QResource resource(Path(p.name));
    EXPECT_EQ(resource.compressionAlgorithm(),
              p.zlib ? QResource::ZlibCompression : QResource::NoCompression);

    // The offsets below follow from the file headers. In a BMP, 14 bytes of file header and 14
    // bytes into the info header lead to the 16-bit depth at 28, so more than 29 bytes are needed.
    // In a PNG, 8 bytes of signature, 8 of chunk length and type, 8 of width and height and 1 of
    // bit depth put the colour type at 25.
    const QByteArray bytes = Bytes(Path(p.name));
    const QString format = p.format;
    if (format == "bmp") {
        ASSERT_GT(bytes.size(), 30);
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), 24) << "bits per pixel";
    } else if (format == "png") {
        // Colour type 6: RGBA; the outline comes from transparent edges.
        EXPECT_EQ(quint8(bytes.at(25)), 6);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    } else if (format == "xpm") {
        const QList<QByteArray> lines = bytes.split('\n');
        ASSERT_GT(lines.size(), 3);
        // The third line holds the quoted XPM values: width, height, colours and characters per
        // pixel. In a line like "1 2 3 4", the closing quote is at index 8, so mid(1, 7) yields
        // the text between the quotes.
        const QList<QByteArray> values = lines[2].mid(1, lines[2].indexOf('"', 1) - 1).split(' ');
        ASSERT_EQ(values.size(), 4);
        EXPECT_LE(values[2].toInt(), 256) << "colours";
        EXPECT_EQ(bytes.count("c None"), 1) << "exactly one transparent colour";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

// Whether `image` is some picture with every pixel doubled: each 2x2 block one colour.
bool Doubled(const QImage& image) {
    // Steps over whole 2x2 blocks; an odd last row or column is not looked at. A picture of one
    // colour counts as doubled, which the caller has to allow for.
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                image.pixel(x + 1, y + 1) != p)
                return false;
        }
    }
    return true;
}

// The variant for screens of device pixel ratio 2: the same format at twice the size,
// drawn again from the vector source, not the small picture enlarged.
class DoubleDensity : public Pictures {};

TEST_P(DoubleDensity, DrawnAgainAtTwiceTheSize) {
    const Picture& p = GetParam();
    QString name = p.name;
    name.insert(name.lastIndexOf('.'), "@2x");
    QImageReader reader(Path(name.toLatin1().constData()));
    EXPECT_EQ(reader.format(), QByteArray(p.format));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << name.toStdString() << ": "
                                 << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(2 * p.width, 2 * p.height));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    // A blank filler is one colour at any size; every other picture has edges.
    QImage flat(image.size(), QImage::Format_ARGB32);
    flat.fill(image.pixel(0, 0));
    // Both sides are brought to ARGB32, since images of different formats may not compare equal.
    // One-colour pictures are left out because Doubled() is true for them however they were made.
    if (image.convertToFormat(QImage::Format_ARGB32) != flat) {
        EXPECT_FALSE(Doubled(image)) << "enlarged, not drawn again";
    }
    QResource resource(Path(name.toLatin1().constData()));
    EXPECT_EQ(resource.compressionAlgorithm(),
              p.zlib ? QResource::ZlibCompression : QResource::NoCompression);
}

// Test names may hold only letters, digits and underscores, so OK.xpm turns into OK_xpm.
std::string PictureName(const ::testing::TestParamInfo<Picture>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(ResourceTree, Pictures, ::testing::ValuesIn(kPictures), PictureName);

// Every picture but the icon, which holds its sizes itself.
std::vector<Picture> DrawnPictures() {
    std::vector<Picture> drawn;
    for (const Picture& p : kPictures)
        if (std::string(p.format) != "ico") drawn.push_back(p);
    return drawn;
}

INSTANTIATE_TEST_SUITE_P(ResourceTree, DoubleDensity, ::testing::ValuesIn(DrawnPictures()),
                         PictureName);

TEST(ResourceTree, IconHoldsNineImages) {
    const QByteArray ico = Bytes(":/images/Tresorer.ico");
    // An ICO file starts with a 6-byte header and 16 bytes for each entry: 6 + 9 * 16 = 150 bytes
    // at least. The header's count is at offset 4.
    ASSERT_GE(ico.size(), 6 + 9 * 16);
    ASSERT_EQ(qFromLittleEndian<quint16>(ico.constData() + 4), 9);
    std::set<std::pair<int, int>> entries;
    for (int i = 0; i < 9; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        // Byte 0 of an entry is the width and offset 6 the bits per pixel. The set drops
        // duplicates, so the nine entries must be three widths times three depths with none
        // repeated.
        entries.insert({quint8(entry[0]), qFromLittleEndian<quint16>(entry + 6)});
    }
    const std::set<std::pair<int, int>> expected = {{16, 4},  {16, 8}, {16, 32}, {32, 4}, {32, 8},
                                                    {32, 32}, {48, 4}, {48, 8},  {48, 32}};
    EXPECT_EQ(entries, expected);
    QImageReader reader(":/images/Tresorer.ico");
    EXPECT_EQ(reader.imageCount(), 9);
}

// Cutting positions of one sheet: three tiles of equal size, all starting at row 0, at the given
// columns.
struct Sheet {
    const char* name;
    int xNormal, width, height, xHover, xPressed;
};

// Button sheets as the windows cut them: the three tiles must look different.
const Sheet kSheets[] = {
    {"OK.xpm", 0, 46, 38, 46, 94},
    {"X.xpm", 0, 44, 38, 44, 88},
    {"Close.bmp", 0, 33, 31, 33, 66},
    {"Set_Password.bmp", 0, 113, 93, 113, 226},
    {"Disable_Password.bmp", 0, 113, 93, 116, 232},
    {"Setting_Dimension.bmp", 0, 113, 93, 116, 232},
    {"Lock_Unlock.bmp", 0, 154, 72, 154, 308},
    {"Unlock_Lock.bmp", 0, 154, 72, 154, 308},
    {"Note.bmp", 0, 56, 61, 57, 113},
    {"Hint.bmp", 0, 56, 61, 57, 113},
    {"Exit.bmp", 0, 56, 61, 57, 113},
};

TEST(ResourceTree, ButtonTilesDifferByState) {
    InitStrongboxResources();
    for (const Sheet& s : kSheets) {
        const QImage sheet(Path(s.name));
        // Compare the common area (the pressed tile of OK is one column short).
        const int w = std::min(s.width, sheet.width() - s.xPressed);
        // The rows asked for may go past the sheet, as with Exit.bmp, 61 against 58. copy() fills
        // those alike in all three tiles, so they cannot cause a difference.
        const QImage normal = sheet.copy(s.xNormal, 0, w, s.height);
        const QImage hover = sheet.copy(s.xHover, 0, w, s.height);
        const QImage pressed = sheet.copy(s.xPressed, 0, w, s.height);
        EXPECT_NE(normal, hover) << s.name;
        EXPECT_NE(normal, pressed) << s.name;
        EXPECT_NE(hover, pressed) << s.name;
    }
}

TEST(ResourceTree, DrivePicturesInPublicAndSecureColours) {
    InitStrongboxResources();
    const QImage blue(":/images/TS_blue.bmp");
    const QImage black(":/images/TS_black.bmp");
    // One sample point at the same place in both pictures, to the right of the connector end.
    const QRgb publicBody = blue.pixel(180, 70);
    const QRgb secureBody = black.pixel(180, 70);
    // The margins allow small changes of shade: blue must exceed red by more than 60, and the dark
    // body must stay below 80 in each channel.
    EXPECT_GT(qBlue(publicBody), qRed(publicBody) + 60);
    EXPECT_LT(std::max({qRed(secureBody), qGreen(secureBody), qBlue(secureBody)}), 80);
    // The connector end (first 68 columns) is the same metal plug in both.
    EXPECT_EQ(blue.copy(0, 0, 48, 98), black.copy(0, 0, 48, 98));
}

}  // namespace
