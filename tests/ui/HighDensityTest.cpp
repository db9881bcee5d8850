// The windows on a screen of device pixel ratio 2, as a high-density display shows
// them: the same layout, with pictures drawn for twice the pixels rather than enlarged.
// A program of its own, since the ratio is chosen before the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "MyHintDlg.h"
#include "RenderCheck.h"
#include "Resources.h"
#include "TestEnvironment.h"
#include "piImageButton.h"
#include "piImageDlg.h"

namespace {

// How many 2x2 blocks (on even pixels) of `area` hold more than one colour. A picture
// enlarged from half the size has none: every pixel of it is a 2x2 block.
int MixedBlocks(const QImage& image, const QRect& area) {
    int mixed = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                image.pixel(x + 1, y + 1) != p)
                ++mixed;
        }
    }
    return mixed;
}

QRect Device(const QRect& logical) {
    return QRect(logical.topLeft() * 2, logical.size() * 2);
}

TEST(HighDensity, PicturesComeAtTheScreensRatio) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    const QPixmap ok = ResourcePixmap(":/images/OK.xpm");
    EXPECT_EQ(ok.devicePixelRatio(), 2.0);
    EXPECT_EQ(ok.deviceIndependentSize().toSize(), QSize(139, 40));
}

// The title drawn into the main window's background: sharp-edged letters, where the
// picture of ratio 1 shown on this screen gives 2x2 blocks only.
TEST(HighDensity, BackgroundTitleIsSharp) {
    piImageDlg window(ResourcePixmap(":/images/Security_AP_bk_Lock.png"));
    const QImage shown = render::Grab(window);
    ASSERT_EQ(shown.size(), QSize(982, 660));
    EXPECT_EQ(window.size(), QSize(491, 330));
    const QRect title = Device(QRect(30, 28, 160, 36));

    InitStrongboxResources();
    const QImage enlarged = QImage(":/images/Security_AP_bk_Lock.png")
                                .scaled(982, 660, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    ASSERT_EQ(MixedBlocks(enlarged, title), 0);  // the fault this test is here to see
    EXPECT_GT(MixedBlocks(shown, title), 100);
    // Letters really are drawn there, light on the dark header.
    int light = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) light += qRed(shown.pixel(x, y)) > 200;
    EXPECT_GT(light, 500);
}

TEST(HighDensity, MessageWindowKeepsItsLayoutAndOutline) {
    MyHintDlg dialog(true);
    dialog._textLabel->setText("Set new password successfully!");
    const QImage shown = render::Grab(dialog);
    ASSERT_EQ(shown.size(), QSize(774, 564));
    EXPECT_EQ(dialog.size(), QSize(387, 282));
    EXPECT_EQ(dialog.OkButton()->geometry(), QRect(135, 226, 46, 38));
    EXPECT_EQ(dialog.OkButton()->Tile(piImageButton::kNormal).deviceIndependentSize(),
              QSizeF(46, 38));
    EXPECT_GT(MixedBlocks(shown, Device(dialog.OkButton()->geometry())), 20);
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(386, 281)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(193, 141)));
}

}  // namespace

int main(int argc, char** argv) {
    UseTestEnvironment();
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
