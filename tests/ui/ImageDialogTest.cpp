/*
 * Checks the frameless picture window: its size and outline come from the background image, it
 * centres on a parent, it is dragged by its background, and keys move between its controls and
 * press them. Mouse and enter events are built by hand and sent straight to a widget, so the
 * results do not hang on where the real pointer is. Drag strings three such events together, and
 * the Dragging fixture gives it a window at a known place. DialogKeys holds a window with two
 * click-counting buttons, a field and a slider, and DialogReturn adds parameters to that same
 * window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include "MyHintDlg.h"
#include "Resources.h"
#include "piImageButton.h"
#include "piImageDlg.h"

namespace {

// Pixel size of UI_Smail_bk.png. The last pixel inside is therefore (386, 281), the corner probed
// in the mask check below.
const QSize kSmall(387, 282);

void SendMouse(QWidget& target, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
    // The local position is worked out when the event is sent, so after a window has moved, the
    // next event gets a local point that fits its new place.
    const QPointF local = target.mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// Presses `button` at `from` on the dialog, moves to `to` holding it, and releases.
void Drag(QWidget& dialog, QPoint from, QPoint to, Qt::MouseButton button) {
    SendMouse(dialog, QEvent::MouseButtonPress, from, button, button);
    // A move changes no button, so the button argument is NoButton and the pressed one appears
    // only in the held set. On release it is the other way round: the button is named but no
    // longer held.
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
    // The parent is never shown; its geometry alone feeds the centring.
    QWidget parent;
    parent.setGeometry(GetParam().parent);
    MyHintDlg dialog(false, &parent);
    EXPECT_EQ(dialog.pos(), GetParam().expected);
}

// The dialog is 387 x 282. For "middle", x is 300 + (200 - 387) / 2 = 300 - 93 = 207 and y is 200
// + (101 - 282) / 2 = 200 - 90 = 110; rounding down instead would give 206 and 109. For
// "right_bottom" the centred place would be (607, 659), which is pulled back to (412, 517). For
// "left_top" it would be (-243, -211), which is raised to (0, 0).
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

// The window has no parent, so its place comes from move() in SetUp and the expected positions can
// be counted from start.
class Dragging : public ::testing::Test {
protected:
    MyHintDlg dialog{true};
    const QPoint start{100, 80};

    void SetUp() override {
        dialog.move(start);
        dialog.show();
    }
    // Global point 20 pixels in from the window's starting corner, plus an offset. It is counted
    // from start and not from the current position, so it fits only while the window has not moved
    // yet.
    QPoint Background(int dx, int dy) const { return start + QPoint(20 + dx, 20 + dy); }
};

TEST_F(Dragging, LeftButtonOnTheBackgroundMovesTheWindow) {
    // Pressed at (120, 100) and moved to (150, 125), the window shifts by the same (30, 25), from
    // (100, 80) to (130, 105).
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 25));
}

TEST_F(Dragging, RightButtonNeverMovesTheWindow) {
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::RightButton);
    EXPECT_EQ(dialog.pos(), start);
    // A left press followed by a move with only the right button held does not move either.
    SendMouse(dialog, QEvent::MouseButtonPress, Background(0, 0), Qt::LeftButton, Qt::LeftButton);
    // The left press above has no release, so the held buttons of the move itself must decide
    // whether the window follows.
    SendMouse(dialog, QEvent::MouseMove, Background(30, 25), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(dialog.pos(), start);
}

TEST_F(Dragging, NoDragWhileThePointerIsOnAControl) {
    piImageButton* ok = dialog.OkButton();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The button gets the enter event directly, while the drag below is still sent to the dialog
    // at a background point. What blocks the drag is thus the entered state, not the position of
    // the press.
    QApplication::sendEvent(ok, &enter);
    EXPECT_FALSE(dialog.IsMovable());
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ok, &leave);
    EXPECT_TRUE(dialog.IsMovable());
    // The first drag left the window at start, so the same background points are valid again.
    Drag(dialog, Background(0, 0), Background(30, 25), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 25));
}

// A window made the way the program's windows are: buttons first, then the fields.
class DialogKeys : public ::testing::Test {
protected:
    DialogKeys() {
        dialog.SetDefaultButton(main);
        QObject::connect(main, &QAbstractButton::clicked, [this] { ++mainClicks; });
        QObject::connect(other, &QAbstractButton::clicked, [this] { ++otherClicks; });
        dialog.show();
    }
    // Sends the key to the widget that has the focus inside the dialog, as typing would. A failed
    // assertion leaves only this helper, not the calling test.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* focus = dialog.focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, mods);
    }

    // Declared first because the initialisers below, Button() included, use it as the parent. The
    // dialog then owns these widgets and deletes them.
    piImageDlg dialog{ResourcePixmap(":/images/UI_Big_bk.png")};
    // Made before main on purpose for the Tab test: plain creation order would visit this button
    // before the default one.
    piImageButton* other = Button();
    piImageButton* main = Button();
    QLineEdit* field = new QLineEdit(&dialog);
    QSlider* slider = new QSlider(Qt::Horizontal, &dialog);
    int mainClicks = 0;
    int otherClicks = 0;

private:
    piImageButton* Button() {
        return new piImageButton(ResourcePixmap(":/images/OK.xpm"), 0, 0, 46, 38, 46, 94, &dialog);
    }
};

TEST_F(DialogKeys, TabGoesSliderFieldDefaultThenTheOtherButtons) {
    // The slider was created last, yet it has the focus as soon as the window is shown.
    EXPECT_EQ(dialog.focusWidget(), slider);
    // Four Tabs go once round, and the last one wraps back to the slider. The casts give the list
    // a single element type.
    for (QWidget* next : {static_cast<QWidget*>(field), static_cast<QWidget*>(main),
                          static_cast<QWidget*>(other), static_cast<QWidget*>(slider)}) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(dialog.focusWidget(), next) << next->metaObject()->className();
    }
}

// One key press, with the state of the default button and the clicks each button must have
// received afterwards.
struct ReturnCase {
    const char* name;
    bool onOther;  // the other button has the focus, else the field
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    enum { kShown, kHidden, kDisabled } defaultButton;
    int mainClicks;
    int otherClicks;
};

// DialogKeys is a plain fixture; WithParamInterface adds GetParam(), so plain and parameterised
// tests share one window setup.
class DialogReturn : public DialogKeys, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(DialogReturn, PressesTheFocusedOrTheDefaultButton) {
    const ReturnCase& c = GetParam();
    if (c.defaultButton == ReturnCase::kHidden) main->hide();
    if (c.defaultButton == ReturnCase::kDisabled) main->setEnabled(false);
    (c.onOther ? static_cast<QWidget*>(other) : field)->setFocus(Qt::TabFocusReason);
    Key(c.key, c.mods);
    EXPECT_EQ(mainClicks, c.mainClicks);
    EXPECT_EQ(otherClicks, c.otherClicks);
    EXPECT_TRUE(dialog.isVisible());  // Return is no Escape
}

// The keypad modifier does not stop Enter, but Ctrl does. A focused button takes Return for
// itself, so the counts are 0 and 1 and the default is not pressed as well. A hidden or disabled
// default swallows nothing into a click: both counts stay 0.
INSTANTIATE_TEST_SUITE_P(
    ImageDialog, DialogReturn,
    ::testing::Values(
        ReturnCase{"return", false, Qt::Key_Return, {}, ReturnCase::kShown, 1, 0},
        ReturnCase{"keypad_enter", false, Qt::Key_Enter, Qt::KeypadModifier, ReturnCase::kShown, 1,
                   0},
        ReturnCase{"ctrl_return", false, Qt::Key_Return, Qt::ControlModifier, ReturnCase::kShown, 0,
                   0},
        ReturnCase{"focused_button", true, Qt::Key_Return, {}, ReturnCase::kShown, 0, 1},
        ReturnCase{"space_on_focused_button", true, Qt::Key_Space, {}, ReturnCase::kShown, 0, 1},
        ReturnCase{"default_hidden", false, Qt::Key_Return, {}, ReturnCase::kHidden, 0, 0},
        ReturnCase{"default_disabled", false, Qt::Key_Return, {}, ReturnCase::kDisabled, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape closes the window as rejected without pressing the default button.
TEST_F(DialogKeys, EscapeStillLeaves) {
    field->setFocus();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(mainClicks, 0);
}

TEST(ImageDialog, PictureShowsTheBackgroundAreaAsANamedImage) {
    const QPixmap first = ResourcePixmap(":/images/Security_AP_bk_Lock.png");
    const QPixmap second = ResourcePixmap(":/images/Security_AP_bk_Unlock.png");
    piImageDlg dialog(first);
    const QRect area(366, 6, 104, 104);
    QLabel* picture = dialog.Picture(area);
    picture->setAccessibleName("locked");
    EXPECT_EQ(picture->geometry(), area);
    EXPECT_EQ(picture->pixmap().toImage(), first.copy(area).toImage());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(picture);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Graphic);
    EXPECT_EQ(a->text(QAccessible::Name), "locked");
    // A new background carries the picture along.
    dialog.SetBackground(second);
    // The label was made for the first background and is not asked for again, so SetBackground
    // itself must cut the same area anew from the second picture.
    EXPECT_EQ(picture->pixmap().toImage(), second.copy(area).toImage());
    EXPECT_EQ(dialog.palette().brush(QPalette::Active, dialog.backgroundRole()).texture().toImage(),
              second.toImage());
}

}  // namespace
