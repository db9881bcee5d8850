#include <gtest/gtest.h>

#include <QTest>
#include <QValidator>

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
    int pos = int(text.size());
    const QValidator::State state = edit.validator()->validate(text, pos);
    if (GetParam().accepted)
        EXPECT_EQ(state, QValidator::Acceptable);
    else
        EXPECT_EQ(state, QValidator::Invalid);
}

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
    QTest::keyClicks(&edit, "ab c");
    EXPECT_EQ(edit.text(), "abc");
}

}  // namespace
