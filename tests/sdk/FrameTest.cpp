// The SDK frame: result texts, the role table, start and end, and the argument
// checks every entry point makes before it sends anything.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "SdkFixture.h"
#include "sdk/SdkInternal.h"

namespace {

// Checks the layer in front of the drive commands: first the plain lookups (result texts, role
// table, password rule), then calls through a started SDK. The refusal tests mount and list a
// simulated drive so that its letters resolve; where the trace is cleared before the calls, an
// empty trace afterwards proves they were refused before any command went out. Three refusals are
// kept apart: SDK not started, bad argument, and a well-formed letter with no usable drive.
TEST(ResultText, ListedCodesHaveTheirTextOthersNone) {
    EXPECT_STREQ(SVA_ResultText(93), "The device is unready");
    EXPECT_STREQ(SVA_ResultText(56), "Wrong password");
    // The bytes E2 80 99 are the UTF-8 form of the curly apostrophe; the escape ends at the s
    // because s is not a hex digit.
    EXPECT_STREQ(SVA_ResultText(38), "CD Owner\xE2\x80\x99s Security Session is not opened.");
    EXPECT_STREQ(
        SVA_ResultText(85),
        "Hardware problem during the operation \n(the status of accessed page is unknown)");
    // 18, 48, 63, 79 and 94 sit directly beside the listed runs, so a table shifted by one entry
    // fails here.
    for (int code : {0, 1, 5, 18, 48, 63, 79, 94, 101, 240, -1}) {
        EXPECT_EQ(SVA_ResultText(code), nullptr) << code;
    }
    int listed = 0;
    for (int code = 0; code < 256; ++code) listed += SVA_ResultText(code) != nullptr;
    // The runs add up as 29 + 14 + 9 + 14 = 66; adding a text means changing this total too.
    EXPECT_EQ(listed, 66);  // 19-47, 49-62, 70-78, 80-93
}

// One row of the role table: a mode and generation go in, and the roles come out as slot indexes,
// with -1 for a role the mode lacks. Mode 8 gives secure and public the same slot 0, and mode 21
// swaps extra and secure between generations: 1 and 0 for the newer, 0 and 1 for the older.
struct RoleCase {
    int mode;
    int newGeneration;
    sva::Roles roles;  // letterCount, extra, secure, public
};

TEST(DeviceRoles, BothGenerations) {
    const RoleCase cases[] = {
        {3, 1, {1, -1, -1, 0}},  {255, 1, {1, -1, -1, 0}}, {7, 1, {2, -1, 0, 1}},
        {8, 1, {1, -1, 0, 0}},   {21, 1, {2, 1, 0, -1}},   {22, 1, {2, 0, 1, -1}},
        {25, 1, {2, 0, 1, -1}},  {28, 1, {2, 0, 1, -1}},   {27, 1, {3, 0, 1, 2}},
        {31, 1, {3, 0, 1, 2}},   {30, 1, {1, 0, -1, -1}},  {33, 1, {2, -1, 1, 0}},
        {3, 0, {1, -1, -1, 0}},  {15, 0, {1, -1, -1, 0}},  {255, 0, {1, -1, -1, 0}},
        {7, 0, {2, -1, 0, 1}},   {12, 0, {2, -1, 0, 1}},   {8, 0, {1, -1, 0, 0}},
        {26, 0, {1, -1, 0, 0}},  {21, 0, {2, 0, 1, -1}},   {24, 0, {2, 0, 1, -1}},
        {30, 0, {1, 0, -1, -1}}, {31, 0, {3, 0, 1, 2}},
    };
    for (const RoleCase& c : cases) {
        // The 9s match no expected value, so an output the call does not write shows up as a
        // mismatch.
        int n = 9, extra = 9, secure = 9, pub = 9;
        ASSERT_EQ(sva::DeviceRoles(c.mode, c.newGeneration, &n, &extra, &secure, &pub), 0)
            << c.mode << "/" << c.newGeneration;
        EXPECT_EQ(n, c.roles.letterCount) << c.mode << "/" << c.newGeneration;
        EXPECT_EQ(extra, c.roles.extraIndex) << c.mode << "/" << c.newGeneration;
        EXPECT_EQ(secure, c.roles.secureIndex) << c.mode << "/" << c.newGeneration;
        EXPECT_EQ(pub, c.roles.publicIndex) << c.mode << "/" << c.newGeneration;
    }
    // Modes only the other generation knows, and modes nobody knows.
    for (auto [mode, gen] : {std::pair{12, 1},
                             {15, 1},
                             {26, 1},
                             {24, 1},
                             {22, 0},
                             {25, 0},
                             {27, 0},
                             {28, 0},
                             {33, 0},
                             {0, 0},
                             {0, 1},
                             {9, 0},
                             {100, 1}}) {
        // Null outputs are passed on purpose: a rejected pair must return 1 without storing
        // through them. Mode 12 is such a pair for the newer generation, though the table above
        // accepts it for the older.
        EXPECT_EQ(sva::DeviceRoles(mode, gen, nullptr, nullptr, nullptr, nullptr), 1)
            << mode << "/" << gen;
    }
}

// The accepted characters reach both ends of the range, ! (0x21) and ~ (0x7E), while their
// neighbours space (0x20) and 0x7F are refused, as is 0xE9. Length is judged on the count passed
// in, so 16 passes and 17 fails, and a null pointer, a zero count or a negative count is refused
// too.
TEST(Passwords, PrintableOneToSixteenBytes) {
    EXPECT_TRUE(sva::ValidPassword("a", 1));
    EXPECT_TRUE(sva::ValidPassword("!~0123456789ABCD", 16));
    EXPECT_FALSE(sva::ValidPassword("0123456789ABCDEFG", 17));
    EXPECT_FALSE(sva::ValidPassword("ab cd", 5));
    EXPECT_FALSE(sva::ValidPassword("ab\x7F", 3));
    EXPECT_FALSE(sva::ValidPassword("\xE9t\xE9", 3));
    EXPECT_FALSE(sva::ValidPassword("", 0));
    EXPECT_FALSE(sva::ValidPassword(nullptr, 4));
    EXPECT_FALSE(sva::ValidPassword("abcd", -1));
}

class FrameTest : public OnSimulatedOnly<SdkFixture> {};

// The fixture has already started the SDK, which is why the first call is refused. The test ends
// with it started again, and shows that a closed SDK can be reopened.
TEST_F(FrameTest, StartAndEnd) {
    std::int32_t version = 0;
    EXPECT_EQ(SVA_InitAPI(&version), SVA_ERR_ALREADY_INIT);
    EXPECT_EQ(SVA_CloseAPI(), SVA_OK);
    EXPECT_EQ(SVA_CloseAPI(), SVA_ERR_CLOSED);
    EXPECT_EQ(SVA_InitAPI(&version), SVA_OK);
    EXPECT_EQ(version, 0x20150921);
}

// Every entry point that needs the SDK started, called with arguments that
// would otherwise be good.
std::vector<std::pair<std::string, std::function<int()>>> EveryEntryPoint() {
    // Static storage lets the lambdas go without captures and still have valid targets when the
    // caller runs them, after this function has returned; locals captured by reference would
    // dangle.
    static TokenListInfo tokens[16];
    static std::uint32_t count = 16;
    static SVA_DeviceInfo info;
    static std::uint8_t byte;
    static std::int32_t a, b;
    static std::uint32_t u;
    static char hint[32];
    return {
        {"ListTokens", [] { return SVA_ListTokens(tokens, &count, nullptr, nullptr, 0); }},
        {"isHID", [] { return SVA_isHID(&a); }},
        {"isReady_HIDmode", [] { return SVA_isReady_HIDmode(&a); }},
        {"GetDeviceInfo",
         [] {
             // The size is set on every call because GetDeviceInfo refuses a structure whose size
             // field is wrong.
             info.size = sizeof info;
             return SVA_GetDeviceInfo('E', &info);
         }},
        {"GetWriteProtect", [] { return SVA_GetWriteProtect('E', &byte); }},
        {"GetUnitSize", [] { return SVA_GetUnitSize('E', &u); }},
        {"GetStatus", [] { return SVA_GetStatus('E', &byte, &a, &b); }},
        {"Login", [] { return SVA_Login('E', "secret", 6); }},
        {"Logout", [] { return SVA_Logout('E', "secret", 6, 1); }},
        {"Support_Logout_NonPW", [] { return SVA_Support_Logout_NonPW('E', &byte); }},
        {"SetPassword_Hint",
         [] { return SVA_SetPassword_Hint('E', "secret", 6, "h", 1, 0, nullptr, 0); }},
        {"ChangePassword_Hint",
         [] { return SVA_ChangePassword_Hint('E', "secret", 6, "other", 5, "h", 1); }},
        {"DisablePassword", [] { return SVA_DisablePassword('E', "secret", 6); }},
        {"GetPassword_Hint", [] { return SVA_GetPassword_Hint('E', hint, 32); }},
        {"ResetPassword", [] { return SVA_ResetPassword('E', "SECURE", 1); }},
        {"ResizePublicPartition",
         [] { return SVA_ResizePublicPartition('E', 2048, "PUBLIC", "SECURE", 1); }},
    };
}

TEST_F(FrameTest, EveryEntryPointNeedsTheSdkStarted) {
    // The drive is mounted and listed before closing, so the letter E would resolve and the closed
    // SDK is left as the reason for the refusals.
    AddDrive("FRAME0001", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    ASSERT_EQ(SVA_CloseAPI(), SVA_OK);
    ClearTrace();
    for (const auto& [name, call] : EveryEntryPoint()) EXPECT_EQ(call(), SVA_ERR_NOT_INIT) << name;
    EXPECT_TRUE(Trace().empty());
    // The mount check is the one that works without the SDK.
    char text[3] = {};
    EXPECT_EQ(SVA_CheckMounted('Q', text), SVA_ERR_NO_MEDIA);
}

TEST_F(FrameTest, ArgumentErrorsSendNothing) {
    AddDrive("FRAME0001", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    ClearTrace();
    SVA_DeviceInfo info{};
    info.size = 298;
    std::uint8_t byte = 0;
    std::int32_t a = 0, b = 0;
    std::uint32_t u = 0;
    // At 40 bytes the buffer is larger than any length passed below, so length 33 is refused by
    // the limit of 32 and not for lack of room.
    char buffer[40] = {};
    const std::string hint33(33, 'h');
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"ListTokens null tokens",
         [&] { return SVA_ListTokens(nullptr, &u, nullptr, nullptr, 0); }},
        {"isHID null", [] { return SVA_isHID(nullptr); }},
        {"isReady null", [] { return SVA_isReady_HIDmode(nullptr); }},
        {"GetDeviceInfo size 298", [&] { return SVA_GetDeviceInfo('E', &info); }},
        {"GetDeviceInfo null", [] { return SVA_GetDeviceInfo('E', nullptr); }},
        {"GetDeviceInfo letter", [&] { return SVA_GetDeviceInfo('5', &info); }},
        {"GetWriteProtect letter", [&] { return SVA_GetWriteProtect(':', &byte); }},
        {"GetWriteProtect null", [] { return SVA_GetWriteProtect('E', nullptr); }},
        {"GetUnitSize null", [] { return SVA_GetUnitSize('E', nullptr); }},
        {"GetStatus null", [&] { return SVA_GetStatus('E', &byte, nullptr, &b); }},
        {"Login 17 bytes", [] { return SVA_Login('E', "0123456789abcdefg", 17); }},
        {"Login space", [] { return SVA_Login('E', "pass word", 9); }},
        {"Login empty", [] { return SVA_Login('E', "", 0); }},
        {"Login null", [] { return SVA_Login('E', nullptr, 4); }},
        {"Login letter", [] { return SVA_Login('1', "secret", 6); }},
        {"Logout keep 2", [] { return SVA_Logout('E', "secret", 6, 2); }},
        {"Logout letter", [] { return SVA_Logout('#', "secret", 6, 1); }},
        {"Support null", [] { return SVA_Support_Logout_NonPW('E', nullptr); }},
        {"Support letter", [&] { return SVA_Support_Logout_NonPW('0', &byte); }},
        {"Set erase 2", [] { return SVA_SetPassword_Hint('E', "pw", 2, "h", 1, 2, nullptr, 0); }},
        {"Set fsKind 2", [] { return SVA_SetPassword_Hint('E', "pw", 2, "h", 1, 0, nullptr, 2); }},
        {"Set hint 33",
         [&] { return SVA_SetPassword_Hint('E', "pw", 2, hint33.data(), 33, 0, nullptr, 0); }},
        {"Set hint null", [] { return SVA_SetPassword_Hint('E', "pw", 2, nullptr, 3, 0, "", 0); }},
        {"Set password tab", [] { return SVA_SetPassword_Hint('E', "p\tw", 3, "", 0, 0, "", 0); }},
        {"Change hint 33",
         [&] { return SVA_ChangePassword_Hint('E', "old", 3, "new", 3, hint33.data(), 33); }},
        {"Change new empty", [] { return SVA_ChangePassword_Hint('E', "old", 3, "", 0, "", 0); }},
        {"Disable 17", [] { return SVA_DisablePassword('E', "0123456789abcdefg", 17); }},
        {"Hint length 0", [&] { return SVA_GetPassword_Hint('E', buffer, 0); }},
        {"Hint length 33", [&] { return SVA_GetPassword_Hint('E', buffer, 33); }},
        {"Hint null", [] { return SVA_GetPassword_Hint('E', nullptr, 4); }},
        {"Reset fsKind 2", [] { return SVA_ResetPassword('E', "SECURE", 2); }},
        {"Reset letter", [] { return SVA_ResetPassword('?', "SECURE", 1); }},
        {"Resize 0 sectors", [] { return SVA_ResizePublicPartition('E', 0, "P", "S", 1); }},
        {"Resize fsKind 3", [] { return SVA_ResizePublicPartition('E', 2048, "P", "S", 3); }},
        {"Resize letter", [] { return SVA_ResizePublicPartition('*', 2048, "P", "S", 1); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), SVA_ERR_PARAM) << name;
    // One check after the loop covers every call: a single command sent by any of them would leave
    // an entry.
    EXPECT_TRUE(Trace().empty());
    (void)a;
}

// A letter that is well formed but not in the device table gives SVA_ERR_DEVICE, unlike characters
// such as 5 or #, which are argument errors.
TEST_F(FrameTest, UnlistedLetterIsNoDevice) {
    AddDrive("FRAME0001", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    std::uint8_t state = 0;
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(SVA_GetStatus('G', &state, &a, &b), SVA_ERR_DEVICE);
    EXPECT_EQ(SVA_GetStatus('e', &state, &a, &b), SVA_OK);  // letters are case-blind
    EXPECT_EQ(SVA_Login('Z', "secret", 6), SVA_ERR_DEVICE);
}

TEST_F(FrameTest, UnsupportedOemIsRefusedByThePrologue) {
    emu::DriveConfig config;
    config.serial = "FRAME0002";
    config.mode = 7;
    config.capacitySectors = 1u << 17;
    config.oemCode = 0xFF0E;
    AddDrive(config, {'E', 'F'});
    // The listing takes the drive in despite its OEM code, so the refusal below comes from the
    // call itself and not from a missing table entry.
    ASSERT_EQ(List(), SVA_OK);
    std::uint8_t state = 0;
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(SVA_GetStatus('E', &state, &a, &b), SVA_ERR_DEVICE);
    // The information query answers for every listed drive.
    SVA_DeviceInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(SVA_GetDeviceInfo('E', &info), SVA_OK);
    // The unary plus hands the macro a promoted copy of the field, because EXPECT_EQ takes its
    // arguments by reference.
    EXPECT_EQ(+info.oemCode, 0xFF0E);
    // Page INFO carries the product id at 204 (the byte at 300 is 0): the substitute.
    EXPECT_STREQ(info.productIdText, "5678");
}

}  // namespace
