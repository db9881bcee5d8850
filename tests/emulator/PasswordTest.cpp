// The password model as the host's password operations drive it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DriveFixture.h"
#include "emulator/PasswordVault.h"

namespace emu::test {
namespace {

class PasswordTest : public ::testing::Test {
protected:
    TestDrive t{Config(7)};

    void SetUp() override {
        // An empty current field sets the first password, and setting it leaves the drive open, so
        // the tests on this fixture begin open with "secret1".
        t.WriteBlock("", "secret1", "my hint");
        ASSERT_EQ(t.PasswordState(), kStateOpen);
    }
};

TEST_F(PasswordTest, SettingKeepsOnlyASaltedHashAndTheHint) {
    std::uint8_t result = 0xFF;
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(t.state.hint, "my hint");
    // Building the string stops at the first zero, so this also needs the hint to be terminated on
    // the page.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t.ReadPage("")[213])), "my hint");
    EXPECT_EQ(t.state.ToJson().dump().find("secret1"), std::string::npos);
    EXPECT_TRUE(t.drive->PasswordMatches("secret1"));
    EXPECT_FALSE(t.drive->PasswordMatches("secret"));

    // The same password under another salt gives another hash.
    const std::string firstHash = t.state.passwordHash;
    // A change to the same password is still a full change, with a fresh salt for the new hash.
    t.WriteBlock("secret1", "secret1", "my hint");
    EXPECT_NE(t.state.passwordHash, firstHash);
    EXPECT_TRUE(t.drive->PasswordMatches("secret1"));
}

TEST_F(PasswordTest, RightPasswordTogglesLockedAndOpen) {
    // One command does both: a correct password flips the drive from open to locked or back.
    t.Submit("secret1");
    EXPECT_EQ(t.PasswordState(), kStateLocked);
    t.Submit("secret1");
    std::uint8_t result = 0xFF;
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultOk);
}

TEST_F(PasswordTest, WrongPasswordReportsB0hAndLeavesStateAndCounter) {
    t.Submit("secret1");  // locked
    t.WriteAttemptCount(3);
    // The drive just judges the password; the count stays at the 3 the host wrote, and the host
    // itself raises it to 4 below.
    t.Submit("wrong");
    std::uint8_t result = 0;
    EXPECT_EQ(t.PasswordState(&result), kStateLocked);
    EXPECT_EQ(result, kResultRefused);
    EXPECT_EQ(t.ReadPage("")[174], 3) << "the host counts, not the drive";
    // The verdict stays until the next password command.
    EXPECT_EQ(t.PasswordState(&result), kStateLocked);
    EXPECT_EQ(result, kResultRefused);

    t.WriteAttemptCount(4);
    EXPECT_EQ(t.ReadPage("")[174], 4);
    t.Submit("secret1");
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(t.ReadPage("")[174], 0) << "a correct password clears the counter";
}

TEST_F(PasswordTest, ChangeKeepsTheStateAndReplacesPasswordAndHint) {
    t.Submit("secret1");  // locked
    t.WriteBlock("secret1", "other22", "new hint");
    std::uint8_t result = 0xFF;
    EXPECT_EQ(t.PasswordState(&result), kStateLocked);
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(t.state.hint, "new hint");
    EXPECT_FALSE(t.drive->PasswordMatches("secret1"));
    EXPECT_TRUE(t.drive->PasswordMatches("other22"));

    // The replaced password no longer authorises a change, and the refusal must leave password,
    // hint and lock state as they were.
    t.WriteBlock("secret1", "third33", "x");
    EXPECT_EQ(t.PasswordState(&result), kStateLocked);
    EXPECT_EQ(result, kResultRefused);
    EXPECT_TRUE(t.drive->PasswordMatches("other22"));
    EXPECT_EQ(t.state.hint, "new hint");
}

TEST_F(PasswordTest, DisableClearsPasswordAndHint) {
    // An empty next field asks for removal, which needs the right current password; a wrong one is
    // refused and the drive stays open.
    t.WriteBlock("wrong", "", "");
    std::uint8_t result = 0;
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultRefused);

    t.WriteBlock("secret1", "", "");
    EXPECT_EQ(t.PasswordState(&result), kStateNoPassword);
    EXPECT_EQ(result, kResultOk);
    EXPECT_TRUE(t.state.hint.empty());
    EXPECT_TRUE(t.state.passwordHash.empty());
    EXPECT_EQ(t.ReadPage("")[213], 0);
}

TEST_F(PasswordTest, SettingOverAnExistingPasswordIsRefused) {
    // With a password in force, an empty current field counts as a wrong password, so the old one
    // has to be given to replace it.
    t.WriteBlock("", "intruder", "");
    std::uint8_t result = 0;
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultRefused);
    EXPECT_TRUE(t.drive->PasswordMatches("secret1"));
}

TEST_F(PasswordTest, EraseZeroesTheSecurePartitionAndForgetsThePassword) {
    const std::vector<std::uint8_t> data(4 * 512, 0x5A);
    // Both partitions get the same data at the same relative sector, so an erase that hit the
    // wrong one or both would show.
    ASSERT_EQ(t.Write(0, 10, data).status, 0);  // slot 0: the secure unit of mode 7
    ASSERT_EQ(t.Write(1, 10, data).status, 0);  // the public unit keeps its data
    t.WriteAttemptCount(5);

    const auto answer = t.Erase();
    EXPECT_EQ(answer[0], kStateNoPassword);
    EXPECT_EQ(answer[1], kResultOk);
    EXPECT_TRUE(t.state.hint.empty());
    EXPECT_FALSE(t.drive->PasswordMatches("secret1"));
    EXPECT_EQ(t.state.attemptCounter, 0);

    // Prefilled with 0xFF so that zeros found afterwards must come from the read.
    std::vector<std::uint8_t> back(4 * 512, 0xFF);
    ASSERT_TRUE(t.drive->ReadPartition("secure", 10, 4, back.data()));
    EXPECT_EQ(back, std::vector<std::uint8_t>(4 * 512, 0));
    ASSERT_TRUE(t.drive->ReadPartition("public", 10, 4, back.data()));
    EXPECT_EQ(back, data);
}

TEST_F(PasswordTest, FieldsAreTakenUpToTheirFirstZeroByte) {
    // The host sends its default password as four digits or as four digits and
    // a terminating zero: both are the same password to the drive.
    TestDrive d{Config(8)};
    // The explicit length of 5 sends the final zero along. The block is zero-filled, so four
    // digits with or without it give the same bytes.
    d.WriteBlock("", std::string("1234\0", 5), "");
    EXPECT_TRUE(d.drive->PasswordMatches("1234"));
    d.Submit("1234");
    EXPECT_EQ(d.PasswordState(), kStateLocked);

    // A password of the full 16 bytes has no terminator in its field.
    d.WriteBlock("1234", "0123456789abcdef", "h");
    // The new password's 16 bytes end where the hint begins at 32; a reader that went on to the
    // next zero would take in the 'h' as a seventeenth character.
    EXPECT_TRUE(d.drive->PasswordMatches("0123456789abcdef"));
}

struct LogoutCase {
    const char* name;
    int mode;
    bool logoutWithoutPassword;
    std::uint8_t stateAfter;
    std::uint8_t resultAfter;
};

class EmptyLogoutTest : public ::testing::TestWithParam<LogoutCase> {};

TEST_P(EmptyLogoutTest, EmptyPasswordBlockLocksOnlyWhereTheDriveAllowsIt) {
    const LogoutCase& c = GetParam();
    DriveConfig config = Config(c.mode);
    config.logoutWithoutPassword = c.logoutWithoutPassword;
    TestDrive t{config};
    // The 'f' mirrors the setting alone: mode 8 accepts the empty logout too, yet its byte stays
    // 0.
    EXPECT_EQ(t.ReadPage("RD")[302], c.logoutWithoutPassword ? 'f' : 0);
    t.WriteBlock("", "pw", "");
    t.Submit("");
    std::uint8_t result = 0;
    EXPECT_EQ(t.PasswordState(&result), c.stateAfter);
    EXPECT_EQ(result, c.resultAfter);
    // A locked drive never opens without its password.
    t.Submit("");
    // Where the first empty block was refused, the second must be too, so that drive stays open.
    EXPECT_EQ(t.PasswordState(), c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, EmptyLogoutTest,
    ::testing::Values(LogoutCase{"mode8", 8, false, kStateLocked, kResultOk},
                      LogoutCase{"mode7", 7, false, kStateOpen, kResultRefused},
                      LogoutCase{"mode7f", 7, true, kStateLocked, kResultOk},
                      LogoutCase{"mode21f", 21, true, kStateLocked, kResultOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordSequenceTest, ResetOfAModeSevenDriveAsTheHostRunsIt) {
    TestDrive t{Config(7)};
    t.WriteBlock("", "mine", "hint");
    // Leaves the drive locked, so the erase below runs in that state and without being given the
    // password.
    t.Submit("mine");
    t.WriteAttemptCount(6);
    // Erase, set the default password, remove it again.
    EXPECT_EQ(t.Erase()[0], kStateNoPassword);
    t.WriteBlock("", "1234", "");
    EXPECT_EQ(t.PasswordState(), kStateOpen);
    t.WriteBlock("1234", "", "");
    std::uint8_t result = 0xFF;
    EXPECT_EQ(t.PasswordState(&result), kStateNoPassword);
    EXPECT_EQ(result, kResultOk);
    // The count of 6 must be gone at the end, or the host would still see failed attempts on the
    // reset drive.
    EXPECT_EQ(t.ReadPage("")[174], 0);
}

TEST(PasswordSequenceTest, ModeEightResizeSwitchesTheOneUnitWithTheDefaultPassword) {
    TestDrive t{Config(8, 65536)};
    const std::uint64_t publicSize = t.drive->PartitionSectors("public");
    const std::uint64_t secureSize = t.drive->PartitionSectors("secure");
    // Mode 8 shows one unit: the public partition while no password is set or the drive is locked,
    // the secure one while it is open.
    ASSERT_EQ(t.Capacity(0), static_cast<std::int64_t>(publicSize));

    const std::string defaultPassword("1234\0", 5);
    t.WriteBlock("", defaultPassword, "");
    EXPECT_EQ(t.PasswordState(), kStateOpen);
    EXPECT_EQ(t.drive->Units()[0].partition, "secure");
    // Swapping the partition behind the slot counts as a medium change. It is reported once; the
    // next command passes.
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
    EXPECT_EQ(t.TestUnitReady(0).status, 0);
    EXPECT_EQ(t.Capacity(0), static_cast<std::int64_t>(secureSize));

    t.Submit(defaultPassword);  // now the public partition
    EXPECT_EQ(t.PasswordState(), kStateLocked);
    EXPECT_EQ(t.drive->Units()[0].partition, "public");
    t.Submit(defaultPassword);  // and back
    EXPECT_EQ(t.drive->Units()[0].partition, "secure");

    const std::uint32_t unit = t.state.config.unitSectors;
    // The two submits above left the drive open, which the resize needs: a locked drive refuses
    // it.
    EXPECT_EQ(t.SetPartitionSize(4 * unit)[1], kResultOk);
    EXPECT_EQ(t.drive->PartitionSectors("public"), 4 * unit);

    t.Submit(defaultPassword);
    ASSERT_EQ(t.PasswordState(), kStateLocked);
    // Removing the password while locked keeps the unit on the public partition, the one a mode 8
    // drive without a password shows.
    t.WriteBlock(defaultPassword, "", "");
    EXPECT_EQ(t.PasswordState(), kStateNoPassword);
    EXPECT_EQ(t.drive->Units()[0].partition, "public");
}

}  // namespace
}  // namespace emu::test
