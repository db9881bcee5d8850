/*
 * Checks the password field: which characters its validator admits, that typed text is hidden, and
 * how the field is named for the user and for assistive technology. A field without a caption
 * carries a translated prompt as placeholder, tooltip and accessible name. A field given a caption
 * label takes its name from that label and shows no placeholder.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QValidator>
#include <QWidget>
#include <memory>

#include "UiTestSupport.h"

#include "piPwdEdit.h"

namespace {

struct Case {
    const char* name;
    QString text;
    bool accepted;
};

class PasswordValidator : public ::testing::TestWithParam<Case> {};

TEST_P(PasswordValidator, AdmitsPrintableAsciiOnly) {
    piPwdEdit edit(nullptr);
    QString text = GetParam().text;
    // validate() takes the text and cursor position by non-const reference, so both need to be
    // local copies.
    int pos = int(text.size());
    const QValidator::State state = edit.validator()->validate(text, pos);
    // Refusal has to be Invalid and not Intermediate, because a line edit lets Intermediate text
    // in while typing.
    if (GetParam().accepted)
        EXPECT_EQ(state, QValidator::Acceptable);
    else
        EXPECT_EQ(state, QValidator::Invalid);
}

// The admitted characters run from "!" (0x21) to "~" (0x7e). The blank (0x20) and delete (0x7f)
// cases sit just outside either end, and the empty text is acceptable too.
INSTANTIATE_TEST_SUITE_P(
    PasswordEdit, PasswordValidator,
    ::testing::Values(Case{"letters", "abcXYZ", true}, Case{"digits", "0123456789", true},
                      Case{"punctuation", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", true},
                      Case{"mixed", "Pa55-w0rd!", true}, Case{"empty", "", true},
                      Case{"blank", "pass word", false}, Case{"only_blank", " ", false},
                      Case{"accented", QString::fromUtf8("caf\u00e9"), false},
                      Case{"tab", "a\tb", false}, Case{"delete", QString("a") + QChar(0x7f), false},
                      Case{"cjk", QString::fromUtf8("\u5bc6\u7801"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordEdit, HidesTextAndDropsRefusedKeys) {
    piPwdEdit edit(nullptr);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit.maxLength(), 32767);  // no limit of its own
    // The blank is refused on its own; the "c" typed after it still arrives.
    QTest::keyClicks(&edit, "ab c");
    EXPECT_EQ(edit.text(), "abc");
}

TEST(PasswordEdit, UnlabelledFieldPromptsInTheUsersLanguage) {
    auto chinese = std::make_unique<InLanguage>("zh_TW");
    ASSERT_TRUE(chinese->loaded);
    piPwdEdit edit(nullptr);
    // The language object is gone before the checks, so the field must have kept the text it took
    // when it was built.
    chinese.reset();
    const QString prompt = QString::fromUtf8("\u8f38\u5165\u5bc6\u78bc");  // Enter Password
    EXPECT_EQ(edit.placeholderText(), prompt);
    EXPECT_EQ(edit.toolTip(), prompt);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_EQ(a->text(QAccessible::Name), prompt);
}

TEST(PasswordEdit, LabelledFieldsAreNamedAfterTheirOwnCaption) {
    QWidget window;
    const char* const captions[] = {"Old Password", "New Password", "Retype Password"};
    std::vector<piPwdEdit*> fields;
    for (const char* text : captions) {
        auto* caption = new QLabel(text, &window);
        fields.push_back(new piPwdEdit(&window));
        fields.back()->SetCaption(caption);
    }
    window.show();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(fields[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), captions[i]);
        // Besides the name, the field must point to exactly one label, its own, so neighbouring
        // captions are not mixed up.
        const auto labels = a->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), captions[i]);
        // The caption is on screen: no second prompt inside the field.
        EXPECT_TRUE(fields[i]->placeholderText().isEmpty());
    }
}

}  // namespace
