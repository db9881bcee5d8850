/*
 * Tests that DebugLog formats its arguments printf-style and sends the text to standard output and
 * to the platform's debug channel. Both are cut at 255 characters; the debug channel receives
 * UTF-16, while standard output keeps the bytes as they are.
 */
#include "transport/DebugLog.h"

#include <gtest/gtest.h>

#include <string>

#include "FakePlatform.h"

namespace {

TEST(DebugLogTest, CutsAt255CharactersOnBothChannels) {
    FakePlatform& fake = FakePlatform::InstallNew();
    const std::string longText(300, 'x');
    ::testing::internal::CaptureStdout();
    // The full text would be 304 characters, so the cut also drops "|42" and the newline.
    DebugLog("%s|%d\n", longText.c_str(), 42);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(255, 'x'));
    EXPECT_EQ(fake.debugOutput, std::u16string(255, u'x'));

    ::testing::internal::CaptureStdout();
    DebugLog("SVA_Login[%d] line:[%s][%d]\n", 56, "CSCSIFunction::SubmitPassword", 120);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "SVA_Login[56] line:[CSCSIFunction::SubmitPassword][120]\n");
    EXPECT_EQ(fake.debugOutput, u"SVA_Login[56] line:[CSCSIFunction::SubmitPassword][120]\n");
}

// Valid UTF-8 is decoded, with a surrogate pair beyond the BMP. Bytes that do not form valid UTF-8
// each become the character of the same value, so ED A0 80 gives three.
TEST(DebugLogTest, DebuggerChannelGetsUtf16OfEightBitText) {
    FakePlatform& fake = FakePlatform::InstallNew();
    struct Case {
        const char* text;
        std::u16string expected;
    };
    const Case cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},  // UTF-8
        {"\xF0\x9F\x94\x92", u"\U0001F512"},                // beyond the BMP
        {"caf\xE9!", u"caf\u00E9!"},                        // a lone 8-bit byte
        {"\xC3", u"\u00C3"},                                // cut sequence
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},            // encoded surrogate
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        DebugLog("%s", c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
        // The fake shows just the latest call's text, so the cases do not add up.
        EXPECT_EQ(fake.debugOutput, c.expected) << c.text;
    }
}

}  // namespace
