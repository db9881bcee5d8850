// Password operations against the emulated drive's firmware.
#include <gtest/gtest.h>

#include "FatToolChecks.h"
#include "SdkFixture.h"
#include "emulator/DriveLayout.h"
#include "sdk/FatLayout.h"

namespace {

// Each case checks an operation from two sides: the code the SDK call returns, and what the drive
// itself holds or received, read through State() and the command trace. A return code alone would
// not show whether a refused call had still reached the drive.
class PasswordTest : public OnSimulatedAndLinux<SdkFixture> {
protected:
    // Opcodes sent after the last command with `opcode`.
    std::vector<std::string> TraceAfterLast(std::uint8_t opcode) {
        // Finds the last line holding "cdb XX" and returns what follows it. Searching with the
        // prefix keeps an equal byte later in a command from matching: for 0x0E the text is "cdb
        // 0E", six characters and a terminator, which fits the buffer of eight.
        const auto lines = Trace();
        char hex[8];
        std::snprintf(hex, sizeof hex, "cdb %02X", opcode);
        std::size_t last = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(hex) != std::string::npos) last = i;
        }
        // lines.size() stands for "not found", as no index can reach it. The result is then empty,
        // just as when the command was the last line, so a caller looping over it should also
        // check that the command was sent.
        if (last == lines.size()) return {};
        return {lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, lines.end()};
    }
};

TEST_P(PasswordTest, WrongPasswordsCountUpToTheMaximum) {
    AddDrive("PWD0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('E', "secret", 0xA1);
    // The drive's counter follows i from 1 to 6, and the sixth wrong login still answers
    // WRONG_PWD. The limit shows on the next call, where even the right password is refused.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(SVA_Login('E', "wrong", 5), SVA_ERR_WRONG_PWD) << i;
        EXPECT_EQ(State("PWD0007").attemptCounter, i);
    }
    // Setting the password and the six logins have left commands in the trace. Without clearing
    // it, the counts of 0Eh below would not speak for the refused calls alone.
    ClearTrace();
    EXPECT_EQ(SVA_Login('E', "secret", 6), SVA_ERR_MAX_ATTEMPTS);
    EXPECT_EQ(CountOpcode(0x0E), 0);  // no password was sent
    EXPECT_EQ(SVA_ChangePassword_Hint('E', "secret", 6, "other", 5, "", 0), SVA_ERR_MAX_ATTEMPTS);
    EXPECT_EQ(SVA_DisablePassword('E', "secret", 6), SVA_ERR_MAX_ATTEMPTS);
    EXPECT_EQ(CountOpcode(0x0E), 0);
    // Still locked with its password: the refused change and disable altered nothing.
    EXPECT_EQ(State("PWD0007").passwordState, 0xA1);
}

TEST_P(PasswordTest, LoginAndLogout) {
    AddDrive("PWD0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    // Without a password, login and logout both answer NO_PWD, before there is any question of
    // whether the given one is right.
    EXPECT_EQ(SVA_Login('E', "secret", 6), SVA_ERR_NO_PWD);
    EXPECT_EQ(SVA_Logout('E', "secret", 6, 1), SVA_ERR_NO_PWD);
    // A2h is open with a password set, the state that setting one leaves behind. That is why the
    // login below is already done and a second SetPassword finds one existing.
    SetPassword('E', "secret", 0xA2);
    EXPECT_EQ(SVA_SetPassword_Hint('E', "again", 5, "", 0, 0, nullptr, 0), SVA_ERR_PWD_EXISTS);
    EXPECT_EQ(SVA_Login('E', "secret", 6), SVA_ERR_ALREADY_LOGIN);
    // As long as the right password, so it is the content that gets refused. A wrong password at
    // logout counts as an attempt just as one at login does.
    EXPECT_EQ(SVA_Logout('E', "wrong!", 6, 0), SVA_ERR_WRONG_PWD);
    EXPECT_EQ(State("PWD0007").attemptCounter, 1);
    EXPECT_EQ(SVA_Logout('E', "secret", 6, 0), SVA_OK);
    EXPECT_EQ(State("PWD0007").passwordState, 0xA1);
    EXPECT_EQ(SVA_Logout('E', "secret", 6, 0), SVA_ERR_ALREADY_LOGOUT);
    EXPECT_EQ(SVA_Login('E', "secret", 6), SVA_OK);
    EXPECT_EQ(State("PWD0007").passwordState, 0xA2);
    EXPECT_EQ(HeldLocks(), 0);
}

TEST_P(PasswordTest, ModeEightLogsOutWithoutPassword) {
    AddDrive("PWD0008", 8, {'G'});
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('G', "secret", 0xA2);
    ClearTrace();
    // No password at all, a null pointer with length 0, is accepted here, whereas the mode 7 drive
    // in LoginAndLogout refuses a logout with a wrong one.
    ASSERT_EQ(SVA_Logout('G', nullptr, 0, 1), SVA_OK);
    // The drive took the 16 zero bytes as a logout; nothing asked the state afterwards.
    EXPECT_EQ(State("PWD0008").passwordState, 0xA1);
    EXPECT_EQ(CountOpcode(0x0E), 1);
    // An empty list would pass this loop unchecked; the count of one 0Eh just above shows that
    // there was a command to start from.
    for (const std::string& line : TraceAfterLast(0x0E)) {
        EXPECT_EQ(line.find("cdb 0D"), std::string::npos) << line;
    }
    // A password longer than its 16-byte field is refused, not read past.
    ASSERT_EQ(SVA_Login('G', "secret", 6), SVA_OK);
    const std::string longer(40, 'x');
    EXPECT_EQ(SVA_Logout('G', longer.data(), 40, 1), SVA_ERR_PARAM);
    // Mode 8 locks its one unit's volume around the login.
    ASSERT_EQ(SVA_Logout('G', nullptr, 0, 0), SVA_OK);
    EXPECT_EQ(HeldLocks(), 0);
}

TEST_P(PasswordTest, DrivesBuiltForItLogOutWithoutPassword) {
    emu::DriveConfig config;
    config.serial = "PWDNOPW";
    config.mode = 7;
    config.capacitySectors = 1u << 17;
    // This setting, not the mode, makes the difference: the drive is otherwise a mode 7 one of 1
    // << 17 sectors, 64 MiB.
    config.logoutWithoutPassword = true;
    AddDrive(config, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    // Starts at the opposite of the expected answer, so the 1 must come from the call.
    std::uint8_t supported = 0;
    ASSERT_EQ(SVA_Support_Logout_NonPW('E', &supported), SVA_OK);
    EXPECT_EQ(supported, 1);
    SetPassword('E', "secret", 0xA2);
    // Whatever password comes with it is not sent.
    EXPECT_EQ(SVA_Logout('E', "whatever", 8, 1), SVA_OK);
    EXPECT_EQ(State("PWDNOPW").passwordState, 0xA1);
}

TEST_P(PasswordTest, ChangeAndDisable) {
    AddDrive("PWD0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    EXPECT_EQ(SVA_ChangePassword_Hint('E', "old", 3, "new", 3, "", 0), SVA_ERR_NO_PWD);
    EXPECT_EQ(SVA_DisablePassword('E', "old", 3), SVA_ERR_NO_PWD);
    SetPassword('E', "secret", 0xA1);
    // The old password is checked before the change, and a wrong one costs an attempt.
    EXPECT_EQ(SVA_ChangePassword_Hint('E', "wrong", 5, "new", 3, "", 0), SVA_ERR_WRONG_PWD);
    EXPECT_EQ(State("PWD0007").attemptCounter, 1);
    // Exactly 32 characters, passed with their length: the hint must come back whole, with no
    // place lost to a terminator.
    const std::string hint32(32, 'h');
    ASSERT_EQ(SVA_ChangePassword_Hint('E', "secret", 6, "newpw", 5, hint32.data(), 32), SVA_OK);
    EXPECT_EQ(State("PWD0007").hint, hint32);
    // The old password has to fail and the new one to work; either check alone would miss a change
    // that left both or neither valid.
    EXPECT_EQ(SVA_Login('E', "secret", 6), SVA_ERR_WRONG_PWD);
    EXPECT_EQ(SVA_Login('E', "newpw", 5), SVA_OK);
    // Being logged in is not enough to remove the password; the right one must still be given.
    EXPECT_EQ(SVA_DisablePassword('E', "wrong", 5), SVA_ERR_WRONG_PWD);
    ASSERT_EQ(SVA_DisablePassword('E', "newpw", 5), SVA_OK);
    EXPECT_EQ(State("PWD0007").passwordState, 0xA0);
}

TEST_P(PasswordTest, SetWithEraseFormatsTheSecurePartition) {
    emu::DriveConfig config;
    config.serial = "PWDERASE";
    config.mode = 7;
    config.capacitySectors = 1u << 17;
    AddDrive(config, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    // The 1 after the hint asks for the erase, and "VAULT" is the label of the new file system.
    // SdkFixture::SetPassword passes 0 and no label there, so it does not format.
    ASSERT_EQ(SVA_SetPassword_Hint('E', "secret", 6, "hint", 4, 1, "VAULT", 1), SVA_OK);
    EXPECT_EQ(State("PWDERASE").passwordState, 0xA2);
    // The expected size is worked out from the drive's state after the call, so the file system is
    // measured against the partition as it now stands.
    const auto state = State("PWDERASE");
    const auto sectors = emu::DriveLayout(state).Partition("secure").count;
    ExpectCleanUnit(Export("PWDERASE", "secure"), "VAULT", static_cast<std::uint32_t>(sectors));
    EXPECT_EQ(HeldLocks(), 0);
}

TEST_P(PasswordTest, SetWithEraseLeavesTheNewFileSystemMounted) {
    SKIP_ON_LINUX(
        "mounting the new file system is the desktop's automounter's work, and the "
        "testbed has none");
    AddDrive("PWDMOUNT", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    ASSERT_EQ(SVA_SetPassword_Hint('E', "secret", 6, "hint", 4, 1, "VAULT", 1), SVA_OK);
    // Room for a letter, a colon and the terminator, which "E:" fills exactly.
    char text[3] = {};
    EXPECT_EQ(SVA_CheckMounted('E', text), SVA_OK);
    EXPECT_STREQ(text, "E:");
}

TEST_P(PasswordTest, SetWithEraseOnAWriteProtectedUnit) {
    emu::DriveConfig config;
    config.serial = "PWDWP";
    config.mode = 7;
    config.capacitySectors = 1u << 17;
    // Slots follow the order of the letters, so slot 0 is the unit at E, the one to be erased.
    config.writeProtectSlot = 0;
    AddDrive(config, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    EXPECT_EQ(SVA_SetPassword_Hint('E', "secret", 6, "", 0, 1, "VAULT", 1), SVA_ERR_WRITE_PROTECT);
    // The failed erase must not leave a password behind: the drive is still at A0h, without one.
    EXPECT_EQ(State("PWDWP").passwordState, 0xA0);
}

// One drive to reset: its mode, a letter for each unit in slot order, and the letter handed to the
// SDK calls. Mode 21 is addressed through its second letter, mode 7 through its first.
struct ResetCase {
    int mode;
    std::vector<char> letters;
    char letter;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResetCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

class ResetTest : public OnSimulatedAndLinux<SdkFixture, ResetCase> {};

TEST_P(ResetTest, LeavesNoPasswordAndAFreshSecurePartition) {
    // The parameter is a pair: the backend at index 0 and the case at index 1.
    const ResetCase& c = std::get<1>(GetParam());
    const std::string serial = "RESET" + std::to_string(c.mode);
    AddDrive(serial, c.mode, c.letters, 1u << 18);
    ASSERT_EQ(List(), SVA_OK);
    SetPassword(c.letter, "secret", 0xA1);
    // Puts the counter at the maximum, where the right password is refused too. A reset has to
    // work from there and bring the counter back to 0.
    Modify(serial, [](emu::DriveState& s) { s.attemptCounter = 6; });
    ASSERT_EQ(SVA_ResetPassword(c.letter, "SECURE", 1), SVA_OK);
    const auto state = State(serial);
    // Both values mean that no password is set, and either may follow a reset. The unary plus
    // prints the byte as a number instead of a character.
    EXPECT_TRUE(state.passwordState == 0xA0 || state.passwordState == 0xA3)
        << std::hex << +state.passwordState;
    EXPECT_EQ(state.attemptCounter, 0);
    EXPECT_EQ(HeldLocks(), 0);
    const auto sectors = emu::DriveLayout(state).Partition("secure").count;
    ExpectCleanUnit(Export(serial, "secure"), "SECURE", static_cast<std::uint32_t>(sectors));
}

// Combine runs each mode on each backend. Test names must be unique within the suite, so the name
// carries both.
INSTANTIATE_TEST_SUITE_P(Modes, ResetTest,
                         testing::Combine(BackendsOf<ResetTest>(),
                                          testing::Values(ResetCase{7, {'E', 'F'}, 'E'},
                                                          ResetCase{8, {'G'}, 'G'},
                                                          ResetCase{21, {'E', 'F'}, 'F'})),
                         [](const auto& info) {
                             return "Mode" + std::to_string(std::get<1>(info.param).mode) +
                                    BackendName(std::get<0>(info.param));
                         });

TEST_P(PasswordTest, ResetOfAnOpenDriveAndWithoutFormat) {
    AddDrive("RESETOPEN", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    EXPECT_EQ(SVA_ResetPassword('E', "SECURE", 1), SVA_ERR_NO_PWD);
    SetPassword('E', "secret", 0xA2);
    // With 0 as the last argument the password goes without a format, so no file system is checked
    // afterwards.
    ASSERT_EQ(SVA_ResetPassword('E', "SECURE", 0), SVA_OK);
    EXPECT_EQ(State("RESETOPEN").passwordState, 0xA0);
    EXPECT_EQ(HeldLocks(), 0);
}

INSTANTIATE_ON_BACKENDS(PasswordTest);

}  // namespace
