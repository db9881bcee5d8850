/*
 * Runs MyHintDlg through exec() and checks the result for each way of closing it; further tests
 * check its layout, captions and accessibility data. Since exec() blocks until the dialog closes,
 * HintAnswer hands its action to OnNextHint beforehand, and the action then works on the open
 * dialog. The parameter table pairs each action with the result expected.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QTranslator>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "UiTestSupport.h"
#include "piImageButton.h"

namespace {

// Keys go where a person's go: to the focused control.
enum class Action { kOk, kCancel, kEscape, kReturn, kEnter, kSpace, kCtrlReturn, kTabReturn };

// kCancel and kTabReturn belong with withCancel = true, since CancelButton() is null otherwise.
struct Case {
    const char* name;
    bool withCancel;
    Action action;
    int result;
};

class HintAnswer : public ::testing::TestWithParam<Case> {};

TEST_P(HintAnswer, ExecGivesOneForOkAndZeroOtherwise) {
    MyHintDlg dialog(GetParam().withCancel);
    dialog._textLabel->setText("Question?");
    const Action action = GetParam().action;
    auto watcher = OnNextHint([action](MyHintDlg& hint) {
        if (action == Action::kOk) QTest::mouseClick(hint.OkButton(), Qt::LeftButton);
        if (action == Action::kCancel) QTest::mouseClick(hint.CancelButton(), Qt::LeftButton);
        const auto key = [&hint](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            // Asked anew for each key, so the Return after a Tab goes to the control the Tab moved
            // to. With nothing focused, the dialog itself gets the key.
            QWidget* focus = hint.focusWidget();
            QTest::keyClick(focus != nullptr ? focus : &hint, k, mods);
        };
        if (action == Action::kEscape) key(Qt::Key_Escape);
        if (action == Action::kReturn) key(Qt::Key_Return);
        // Qt treats the keypad's Enter as a key of its own, apart from Return, and marks it with
        // the keypad modifier.
        if (action == Action::kEnter) key(Qt::Key_Enter, Qt::KeypadModifier);
        if (action == Action::kSpace) key(Qt::Key_Space);
        if (action == Action::kTabReturn) {
            key(Qt::Key_Tab);
            key(Qt::Key_Return);
        }
        if (action == Action::kCtrlReturn) {
            // Not a key of the window's main action: the window stays until Escape.
            key(Qt::Key_Return, Qt::ControlModifier);
            // The expected 0 proves that Ctrl+Return did nothing: had it pressed OK, exec() would
            // have given 1 before this key counted.
            key(Qt::Key_Escape);
        }
    });
    EXPECT_EQ(dialog.exec(), GetParam().result);
}

// The last argument names each run after its Case, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MessageDialog, HintAnswer,
    ::testing::Values(Case{"ok", false, Action::kOk, 1}, Case{"escape", false, Action::kEscape, 0},
                      Case{"question_ok", true, Action::kOk, 1},
                      Case{"question_cancel", true, Action::kCancel, 0},
                      Case{"question_escape", true, Action::kEscape, 0},
                      Case{"return", false, Action::kReturn, 1},
                      Case{"keypad_enter", false, Action::kEnter, 1},
                      Case{"space", false, Action::kSpace, 1},
                      Case{"ctrl_return", false, Action::kCtrlReturn, 0},
                      Case{"question_return", true, Action::kReturn, 1},
                      Case{"question_tab_to_cancel_return", true, Action::kTabReturn, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageDialog, LayoutWithAndWithoutCancel) {
    MyHintDlg inform(false);
    EXPECT_EQ(inform.size(), QSize(387, 282));
    EXPECT_EQ(inform.CancelButton(), nullptr);
    EXPECT_EQ(inform.OkButton()->pos(), QPoint(135, 226));
    EXPECT_EQ(inform._textLabel->geometry(), QRect(48, 95, 291, 108));
    EXPECT_TRUE(inform._textLabel->wordWrap());
    EXPECT_EQ(inform._textLabel->font().pointSize(), 12);

    MyHintDlg ask(true);
    EXPECT_EQ(ask.OkButton()->pos(), QPoint(135, 226));  // OK keeps its place
    ASSERT_NE(ask.CancelButton(), nullptr);
    EXPECT_EQ(ask.CancelButton()->pos(), QPoint(204, 226));
    EXPECT_EQ(ask.CancelButton()->size(), QSize(44, 38));
}

TEST(MessageDialog, ButtonCaptionsAreTranslatedToolTips) {
    QTranslator french;
    ASSERT_TRUE(LoadCatalog(french, QLocale("fr_FR")));
    QCoreApplication::installTranslator(&french);
    MyHintDlg dialog(true);
    // The captions are set while the dialog is built, so the translator can go before they are
    // read, and later tests get the source texts again.
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(dialog.OkButton()->toolTip(), "Oui");
    EXPECT_EQ(dialog.CancelButton()->toolTip(), "Annuler");
    // With no text on the button, the accessible name checked below has to come from the tooltip.
    EXPECT_TRUE(dialog.OkButton()->text().isEmpty());
    // A screen reader says what the tooltip shows.
    for (piImageButton* button : {dialog.OkButton(), dialog.CancelButton()}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), button->toolTip());
    }
}

TEST(MessageDialog, NamedWindowDescribedByItsText) {
    MyHintDlg dialog(false);
    dialog._textLabel->setText("Login Successfully!");
    dialog.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&dialog);
    ASSERT_NE(a, nullptr);
    // Without this check, an unset application name would let the next comparison pass on two
    // empty strings.
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(a->text(QAccessible::Name), QGuiApplication::applicationDisplayName());
    EXPECT_EQ(a->text(QAccessible::Description), "Login Successfully!");
    // Shown again with another text, it is described by that one.
    dialog.hide();
    dialog._textLabel->setText("Logout Successfully!");
    dialog.show();
    // The same interface is asked again: it stays with the dialog through hide and show, and Qt
    // owns it, so the test does not delete it.
    EXPECT_EQ(a->text(QAccessible::Description), "Logout Successfully!");
}

}  // namespace
