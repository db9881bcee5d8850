#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "Resources.h"
#include "piImageButton.h"
#include "piPwdEdit.h"

namespace {

// What the button paints, over a fixed colour so transparent parts compare too.
QImage Painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage Expected(const QPixmap& tile, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, tile);
    return image;
}

class ImageButtonTest : public ::testing::Test {
protected:
    QWidget window;
    piImageButton ok{ResourcePixmap(":/images/OK.xpm"), 0, 0, 46, 38, 46, 94, &window};

    void Enter() {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&ok, &enter);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&ok, &leave);
    }
};

TEST_F(ImageButtonTest, TilesAreCutAtTheSheetEdge) {
    EXPECT_EQ(ok.size(), QSize(46, 38));
    EXPECT_EQ(ok.Tile(piImageButton::kNormal).size(), QSize(46, 38));
    EXPECT_EQ(ok.Tile(piImageButton::kHover).size(), QSize(46, 38));
    // The OK sheet is 139 wide: the pressed tile at x 94 keeps 45 columns.
    EXPECT_EQ(ok.Tile(piImageButton::kPressed).size(), QSize(45, 38));

    // The exit sheet is 58 high while its tiles are asked 61 high.
    piImageButton exit(ResourcePixmap(":/images/Exit.bmp"), 0, 0, 56, 61, 57, 113, &window);
    EXPECT_EQ(exit.Tile(piImageButton::kNormal).size(), QSize(56, 58));
    EXPECT_EQ(exit.size(), QSize(56, 61));
}

TEST_F(ImageButtonTest, StatesFollowThePointerAndReportActivity) {
    QSignalSpy active(&ok, &piImageButton::OnActive);
    QSignalSpy clicked(&ok, &QAbstractButton::clicked);

    Enter();
    EXPECT_EQ(ok.CurrentState(), piImageButton::kHover);
    EXPECT_EQ(Painted(ok), Expected(ok.Tile(piImageButton::kHover), ok.size()));

    QTest::mousePress(&ok, Qt::LeftButton);
    EXPECT_EQ(ok.CurrentState(), piImageButton::kPressed);
    EXPECT_EQ(Painted(ok), Expected(ok.Tile(piImageButton::kPressed), ok.size()));

    // After a click the normal tile shows, even with the pointer still on the button.
    QTest::mouseRelease(&ok, Qt::LeftButton);
    EXPECT_EQ(ok.CurrentState(), piImageButton::kNormal);
    EXPECT_EQ(clicked.count(), 1);

    Leave();
    EXPECT_EQ(ok.CurrentState(), piImageButton::kNormal);
    ASSERT_EQ(active.count(), 2);
    EXPECT_TRUE(active[0][0].toBool());
    EXPECT_FALSE(active[1][0].toBool());
}

TEST_F(ImageButtonTest, AnyButtonShowsPressedButOnlyLeftClicks) {
    QSignalSpy clicked(&ok, &QAbstractButton::clicked);
    QTest::mousePress(&ok, Qt::RightButton);
    EXPECT_EQ(ok.CurrentState(), piImageButton::kPressed);
    QTest::mouseRelease(&ok, Qt::RightButton);
    EXPECT_EQ(ok.CurrentState(), piImageButton::kNormal);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ImageButtonTest, DisabledButtonDrawsItsNormalTileInEveryState) {
    const QImage normal = Expected(ok.Tile(piImageButton::kNormal), ok.size());
    Enter();
    ASSERT_NE(Painted(ok), normal);  // the hover tile really differs
    ok.setEnabled(false);
    EXPECT_EQ(ok.CurrentState(), piImageButton::kHover);
    EXPECT_EQ(Painted(ok), normal);
}

TEST_F(ImageButtonTest, SetImageRecutsTilesWithoutResizing) {
    Enter();
    ok.SetImage(ResourcePixmap(":/images/X.xpm"), 0, 0, 44, 38, 44, 88);
    EXPECT_EQ(ok.size(), QSize(46, 38));
    EXPECT_EQ(ok.CurrentState(), piImageButton::kHover);
    EXPECT_EQ(ok.Tile(piImageButton::kNormal).size(), QSize(44, 38));
    EXPECT_EQ(ok.Tile(piImageButton::kNormal).toImage(),
              ResourcePixmap(":/images/X.xpm").copy(0, 0, 44, 38).toImage());
}

TEST_F(ImageButtonTest, NamedForAssistiveTechnologyByItsTooltip) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&ok);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
    ok.setToolTip("Login");
    EXPECT_EQ(a->text(QAccessible::Name), "Login");
    ok.setToolTip("Logout");  // the main window turns its button over
    EXPECT_EQ(a->text(QAccessible::Name), "Logout");
}

// A window with a password field before the button, as the main window has; the pointer
// rests on neither.
class ImageButtonFocus : public ::testing::Test {
protected:
    ImageButtonFocus() {
        window.resize(300, 200);
        ok->move(150, 100);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::MouseFocusReason);
    }
    QImage Tile(piImageButton::State state) { return Expected(ok->Tile(state), ok->size()); }

    QWidget window;
    piPwdEdit* field = new piPwdEdit(&window);
    piImageButton* ok =
        new piImageButton(ResourcePixmap(":/images/OK.xpm"), 0, 0, 46, 38, 46, 94, &window);
};

TEST_F(ImageButtonFocus, ReachedByTabWithACueThatTheMouseNeverSees) {
    EXPECT_EQ(Painted(*ok), Tile(piImageButton::kNormal));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(ok->hasFocus());
    EXPECT_TRUE(ok->ShowsFocusCue());
    const QImage cue = Painted(*ok);
    EXPECT_NE(cue, Tile(piImageButton::kNormal));
    EXPECT_NE(cue, Tile(piImageButton::kHover)) << "the frame is drawn over the hover tile";

    // Space presses it like a click.
    QSignalSpy clicked(ok, &QAbstractButton::clicked);
    QTest::keyClick(ok, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);

    // A click puts the mouse in charge: the cue goes, the look is as ever.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_FALSE(ok->ShowsFocusCue());
    EXPECT_EQ(Painted(*ok), Tile(piImageButton::kNormal));
    QTest::keyClick(ok, Qt::Key_Tab);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(ok->ShowsFocusCue()) << "keys again";
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange)) << "a click in the field";
}

TEST_F(ImageButtonFocus, FocusGivenByTheProgramShowsNoCue) {
    // As a message window opens with its OK focused: no cue until a key is used.
    ok->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(ok->ShowsFocusCue());
    EXPECT_EQ(Painted(*ok), Tile(piImageButton::kNormal));
}

TEST_F(ImageButtonFocus, AClickLeavesTheFocusInTheField) {
    QSignalSpy clicked(ok, &QAbstractButton::clicked);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(Painted(*ok), Tile(piImageButton::kNormal));
}

}  // namespace
