#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "MyHintDlg.h"
#include "Resources.h"
#include "piImageButton.h"
#include "piImageDlg.h"

namespace {

const QSize kSmall(387, 282);

void SendMouse(QWidget& target, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
    const QPointF local = target.mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// Presses `button` at `from` on the dialog, moves to `to` holding it, and releases.
void Drag(QWidget& dialog, QPoint from, QPoint to, Qt::MouseButton button) {
    SendMouse(dialog, QEvent::MouseButtonPress, from, button, button);
    SendMouse(dialog, QEvent::MouseMove, to, Qt::NoButton, button);
    SendMouse(dialog, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

TEST(ImageDialog, TakesThePictureSizeOutlineAndBackground) {
    const QPixmap picture = ResourcePixmap(":/images/UI_Smail_bk.png");
    piImageDlg dialog(picture);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.size(), kSmall);
    EXPECT_EQ(dialog.minimumSize(), kSmall);
    EXPECT_EQ(dialog.maximumSize(), kSmall);
    // Transparent corners are cut out of the window, the middle is kept.
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(386, 281)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(193, 141)));
    EXPECT_EQ(
        dialog.palette().brush(QPalette::Inactive, dialog.backgroundRole()).texture().toImage(),
        picture.toImage());
}

struct CentreCase {
    const char* name;
    QRect parent;
    QPoint expected;
};

class Centring : public ::testing::TestWithParam<CentreCase> {};

TEST_P(Centring, CentresOnTheParentWithinItsScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 800, 800));  // the offscreen platform's screen
    QWidget parent;
    parent.setGeometry(GetParam().parent);
    MyHintDlg dialog(false, &parent);
    EXPECT_EQ(dialog.pos(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ImageDialog, Centring,
    ::testing::Values(
        // In the middle: (200 - 387) / 2 and (101 - 282) / 2 truncate toward zero.
        CentreCase{"middle", {300, 200, 200, 101}, {207, 110}},
        // Near the right and bottom edges: right edge ends one pixel inside the screen.
        CentreCase{"right_bottom", {700, 750, 200, 100}, {799 - 387, 799 - 282}},
        // Near the left and top edges: starts exactly at the edge.
        CentreCase{"left_top", {-150, -120, 200, 100}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDialog, WithoutParentSetsNoPosition) {
    piImageDlg dialog(ResourcePixmap(":/images/UI_Smail_bk.png"));
    EXPECT_EQ(dialog.pos(), QPoint(0, 0));
}

class Dragging : public ::testing::Test {
protected:
    MyHintDlg dialog{true};
    const QPoint start{100, 80};

    void SetUp() override {
        dialog.move(start);
        dialog.show();
    }
    QPoint Background(int dx, int dy) const { return start + QPoint(20 + dx, 20 + dy); }
};

TEST_F(Dragging, LeftButtonOnTheBackgroundMovesTheWindow) {
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 25));
}

TEST_F(Dragging, RightButtonNeverMovesTheWindow) {
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::RightButton);
    EXPECT_EQ(dialog.pos(), start);
    // A left press followed by a move with only the right button held does not move either.
    SendMouse(dialog, QEvent::MouseButtonPress, Background(0, 0), Qt::LeftButton, Qt::LeftButton);
    SendMouse(dialog, QEvent::MouseMove, Background(30, 25), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(dialog.pos(), start);
}

TEST_F(Dragging, NoDragWhileThePointerIsOnAControl) {
    piImageButton* ok = dialog.OkButton();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ok, &enter);
    EXPECT_FALSE(dialog.IsMovable());
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ok, &leave);
    EXPECT_TRUE(dialog.IsMovable());
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 25));
}

}  // namespace
