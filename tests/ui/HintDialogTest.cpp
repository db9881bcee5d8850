#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTranslator>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "UiTestSupport.h"
#include "piImageButton.h"

namespace {

enum class Action { kOk, kCancel, kEscape };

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
        if (action == Action::kEscape) QTest::keyClick(&hint, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(MessageDialog, HintAnswer,
                         ::testing::Values(Case{"ok", false, Action::kOk, 1},
                                           Case{"escape", false, Action::kEscape, 0},
                                           Case{"question_ok", true, Action::kOk, 1},
                                           Case{"question_cancel", true, Action::kCancel, 0},
                                           Case{"question_escape", true, Action::kEscape, 0}),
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
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(dialog.OkButton()->toolTip(), "Oui");
    EXPECT_EQ(dialog.CancelButton()->toolTip(), "Annuler");
    EXPECT_TRUE(dialog.OkButton()->text().isEmpty());
}

}  // namespace
