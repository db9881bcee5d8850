// The SDK on a machine whose user is not an administrator: drives found on the
// USB bus, switched to their HID identity, and every command sent as HID reports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "FatToolChecks.h"
#include "HidMachine.h"
#include "TestHost.h"
#include "emulator/DriveLayout.h"
#include "platform/Platform.h"
#include "sdk/sva.h"

namespace {

using hidtest::Backend;

// Runs the SDK's public calls against emulated drives and compares both the returned codes and the
// drive state behind them. The base fixture installs an observer that counts each command as HID
// or pass-through, and several scenarios end by requiring a pass-through count of zero. A scenario
// attaches a drive, asks whether HID mode is ready, lists the tokens and then addresses the drive
// by one of its letters. Backend differences stay in the base machine, so one test body runs on
// the simulated machine and on Linux.
class HidSdkBase : public hidtest::HidMachine {
protected:
    void SetUp() override {
        HidMachine::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built machine.
        if (HasFatalFailure()) return;
        // The counters are locked because a command may be observed on a thread other than the
        // test's.
        DriveSide().SetCommandObserver([this](const std::string&, const emu::ReceivedCommand& c) {
            std::lock_guard<std::mutex> lock(mutex_);
            (c.via == emu::Via::kHid ? hid_ : passThrough_)++;
        });
        // Opened after the observer is in place, so a command sent during initialization would be
        // counted too.
        ASSERT_EQ(SVA_InitAPI(nullptr), SVA_OK);
    }
    void TearDown() override {
        // The API closes while the observer can still receive commands. The observer captures this
        // fixture, so it is removed before the base tears the machine down.
        SVA_CloseAPI();
        DriveSide().SetCommandObserver(nullptr);
        HidMachine::TearDown();
    }
    // Offers room for four records, each carrying its own size. The count goes in as the capacity
    // and comes back as the number found; when an error code is expected the result is empty,
    // whatever count holds.
    std::vector<TokenListInfo> List(int expectedResult = SVA_OK) {
        std::vector<TokenListInfo> tokens(4);
        for (auto& t : tokens) {
            std::memset(&t, 0, sizeof t);
            t.size = sizeof(TokenListInfo);
        }
        std::uint32_t count = static_cast<std::uint32_t>(tokens.size());
        EXPECT_EQ(SVA_ListTokens(tokens.data(), &count, nullptr, nullptr, 0), expectedResult);
        tokens.resize(expectedResult == SVA_OK ? count : 0);
        return tokens;
    }
    // The path depends only on serial and partition, so a second export of the same partition goes
    // to the same file. A caller that wants to compare must read the first one into memory before
    // exporting again.
    std::filesystem::path Export(const std::string& serial, const std::string& partition) {
        const auto file = dir_ / (serial + "-" + partition + ".img");
        std::string error;
        EXPECT_TRUE(machine_->ExportPartition(serial, partition, file, &error)) << error;
        return file;
    }
    // Computed from the drive's current state on each call, so after a resize it gives the new
    // size.
    std::uint32_t Sectors(const std::string& serial, const std::string& partition) {
        return static_cast<std::uint32_t>(
            emu::DriveLayout(State(serial)).Partition(partition).count);
    }
    // Guards both counters. The observer takes it for each command, so a test must not hold it
    // across an SDK call.
    std::mutex mutex_;
    int hid_ = 0, passThrough_ = 0;
};

class HidModeSdkTest : public OnSimulatedAndLinux<HidSdkBase> {};

TEST_P(HidModeSdkTest, ModeSevenDriveIsFoundSwitchedAndUsedThroughHid) {
    AddDrive(Config("ENDTOEND7"), false, {'E', 'F'});
    std::int32_t hid = 0;
    ASSERT_EQ(SVA_isHID(&hid), SVA_OK);
    EXPECT_EQ(hid, 1);
    std::int32_t ready = 0;
    ASSERT_EQ(SVA_isReady_HIDmode(&ready), SVA_OK);
    EXPECT_EQ(ready, 1);
    // The drive was attached with false, outside its HID identity, so the switch took place during
    // the calls above.
    EXPECT_TRUE(State("ENDTOEND7").hidIdentity);

    const auto tokens = List();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(+tokens[0].letterCount, 2);    // a copy: the record is packed
    EXPECT_EQ(tokens[0].publicLetter, 'F');  // mode 7 shows the secure unit first
    EXPECT_EQ(tokens[0].secureLetter, 'E');

    SVA_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    ASSERT_EQ(SVA_GetDeviceInfo('E', &info), SVA_OK);
    EXPECT_EQ(+info.mode, 7);  // a copy: the record is packed
    // The start-up queries of the program: write protection of either unit, the unit size.
    for (char unit : {'E', 'F'}) {
        // Starts at a value that is not expected, so a call that reports success without writing
        // the flag fails the next check.
        std::uint8_t protectedFlag = 9;
        ASSERT_EQ(SVA_GetWriteProtect(unit, &protectedFlag), SVA_OK) << unit;
        EXPECT_EQ(protectedFlag, 0) << unit;
    }
    std::uint32_t unitSize = 0;
    ASSERT_EQ(SVA_GetUnitSize('E', &unitSize), SVA_OK);
    EXPECT_GT(unitSize, 0u);

    ASSERT_EQ(SVA_SetPassword_Hint('E', "secret7", 7, "a hint", 6, 0, nullptr, 0), SVA_OK);
    EXPECT_EQ(State("ENDTOEND7").passwordState, emu::kStateOpen);
    ASSERT_EQ(SVA_Logout('E', "secret7", 7, 1), SVA_OK);
    EXPECT_EQ(State("ENDTOEND7").passwordState, emu::kStateLocked);
    // The wrong password has the same length as the right one, so only its content can cause the
    // refusal, and the drive counts one attempt.
    EXPECT_EQ(SVA_Login('E', "wrong77", 7), SVA_ERR_WRONG_PWD);
    EXPECT_EQ(State("ENDTOEND7").attemptCounter, 1);
    ASSERT_EQ(SVA_Login('E', "secret7", 7), SVA_OK);
    EXPECT_EQ(State("ENDTOEND7").passwordState, emu::kStateOpen);
    ASSERT_EQ(SVA_ChangePassword_Hint('E', "secret7", 7, "newer77", 7, "h2", 2), SVA_OK);
    ASSERT_EQ(SVA_DisablePassword('E', "newer77", 7), SVA_OK);
    // The mask drops the two lowest bits, so any state from 0xA0 to 0xA3 passes.
    EXPECT_EQ(State("ENDTOEND7").passwordState & 0xFC, 0xA0);

    // Taken after the last SDK call, since the observer needs the same lock for every command.
    std::lock_guard<std::mutex> lock(mutex_);
    // Shows that the observer really ran; otherwise the zero below would also hold with no command
    // observed at all.
    EXPECT_GT(hid_, 10);
    EXPECT_EQ(passThrough_, 0);
}

TEST_P(HidModeSdkTest, LayoutTwoModeEightDriveAlreadyInHidIdentity) {
    // Attached with true, already in HID identity, so readiness must be reported without a switch
    // being needed.
    AddDrive(Config("ENDTOEND8", 8, 2), true, {'G'});
    std::int32_t ready = 0;
    ASSERT_EQ(SVA_isReady_HIDmode(&ready), SVA_OK);
    EXPECT_EQ(ready, 1);
    const auto tokens = List();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].letters[0], 'G');
    SVA_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    ASSERT_EQ(SVA_GetDeviceInfo('G', &info), SVA_OK);
    EXPECT_EQ(+info.mode, 8);
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(passThrough_, 0);
}

TEST_P(HidModeSdkTest, NoDriveOnTheBusIsNotReadyAndListsNothing) {
    // Starts at 1 so that the 0 below can only come from the call.
    std::int32_t ready = 1;
    ASSERT_EQ(SVA_isReady_HIDmode(&ready), SVA_OK);
    EXPECT_EQ(ready, 0);
    List(SVA_ERR_NO_DRIVE);
}

INSTANTIATE_ON_BACKENDS(HidModeSdkTest);

}  // namespace

namespace {

// Reset and resize rewrite partitions through marked writes over HID; the file
// systems they leave are clean by the tools' standards.
struct RewriteCase {
    int mode;
    int layout;
    std::vector<char> letters;
    // The letter that addresses the drive in every call. The mode 7 case uses 'E', which the first
    // test finds to be the secure letter.
    char letter;
};

class HidRewriteTest : public OnSimulatedAndLinux<HidSdkBase, RewriteCase> {};

TEST_P(HidRewriteTest, ResizeAndResetLeaveCleanFileSystems) {
    const RewriteCase& c = std::get<1>(GetParam());
    auto config = Config("REWRITE" + std::to_string(c.mode), c.mode, c.layout);
    // The new public size below is a whole number of units: 40 * 2048 = 81920 sectors, or 40 units
    // of 2048.
    config.unitSectors = 2048;
    const std::string serial = config.serial;
    AddDrive(config, false, c.letters);
    std::int32_t ready = 0;
    ASSERT_EQ(SVA_isReady_HIDmode(&ready), SVA_OK);
    ASSERT_EQ(ready, 1);
    ASSERT_EQ(List().size(), 1u);

    ASSERT_EQ(SVA_ResizePublicPartition(c.letter, 40 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
    EXPECT_EQ(State(serial).publicSectors, 40u * 2048);
    // The expected sector count is read after the resize, so it is the size of the rewritten
    // partition.
    ExpectCleanUnit(Export(serial, "public"), "PUBLIC", Sectors(serial, "public"));
    ExpectCleanUnit(Export(serial, "secure"), "SECURE", Sectors(serial, "secure"));

    ASSERT_EQ(List().size(), 1u);
    ASSERT_EQ(SVA_SetPassword_Hint(c.letter, "secret", 6, "h", 1, 0, nullptr, 0), SVA_OK);
    // Puts the drive straight into the locked state with six attempts counted, without sending
    // wrong logins. A password is set first because a reset on a drive without one can be refused,
    // as the last check of the next test shows.
    Modify(serial, [](emu::DriveState& s) {
        s.passwordState = emu::kStateLocked;
        s.attemptCounter = 6;
    });
    ASSERT_EQ(SVA_ResetPassword(c.letter, "SECURE", 1), SVA_OK);
    const auto state = State(serial);
    // Either end state is accepted. The unary plus makes the byte print as a number instead of a
    // character.
    EXPECT_TRUE(state.passwordState == 0xA0 || state.passwordState == 0xA3)
        << std::hex << +state.passwordState;
    EXPECT_EQ(state.attemptCounter, 0);
    ExpectCleanUnit(Export(serial, "secure"), "SECURE", Sectors(serial, "secure"));

    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(passThrough_, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HidRewriteTest,
                         ::testing::Combine(BackendsOf<HidRewriteTest>(),
                                            ::testing::Values(RewriteCase{7, 1, {'E', 'F'}, 'E'},
                                                              RewriteCase{8, 2, {'G'}, 'G'})),
                         [](const auto& info) {
                             // Names end in the mode, as in "_Mode7". They stay unique only while
                             // no two cases share a mode, and GoogleTest rejects duplicate names.
                             return hidtest::BackendName(std::get<0>(info.param)) + "_Mode" +
                                    std::to_string(std::get<1>(info.param).mode);
                         });

}  // namespace

namespace {

// Over HID too a reset cut short after its erase (here at the default password
// that follows it) is finished by the next one, and the public partition stays
// as it was.
class HidResetFinishTest : public OnSimulatedAndLinux<HidSdkBase> {};

TEST_P(HidResetFinishTest, AResetCutShortIsFinishedByTheNextOne) {
    struct Drive {
        int mode;
        std::vector<char> letters;
    };
    // The first drive is still attached when the second is added, so their letters must not
    // overlap.
    for (const Drive& d : {Drive{7, {'E', 'F'}}, Drive{8, {'G'}}}) {
        SCOPED_TRACE(d.mode);
        auto config = Config("FINISH" + std::to_string(d.mode), d.mode);
        config.unitSectors = 2048;
        AddDrive(config, false, d.letters);
        std::int32_t ready = 0;
        ASSERT_EQ(SVA_isReady_HIDmode(&ready), SVA_OK);
        List();
        const char letter = d.letters.front();
        ASSERT_EQ(SVA_ResizePublicPartition(letter, 20 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
        ASSERT_EQ(SVA_SetPassword_Hint(letter, "secret", 6, "h", 1, 0, nullptr, 0), SVA_OK);
        const auto publicBefore = Export(config.serial, "public");
        // Read into memory now, because the later export of the public partition uses the same
        // path.
        const std::string publicBytes = testhost::ReadWholeFile(publicBefore);
        // Replaces the fault list with a single one that breaks the first command with opcode
        // 0x0E, so the reset fails at that step.
        Modify(config.serial, [](emu::DriveState& s) {
            emu::Fault fault;
            fault.kind = emu::Fault::Kind::kTransportError;
            fault.opcode = 0x0E;
            fault.nthCommand = 1;
            s.faults = {fault};
        });
        EXPECT_NE(SVA_ResetPassword(letter, "SECURE", 1), SVA_OK);
        // The failed reset already leaves the drive in the no-password state, so that state alone
        // cannot tell a finished reset from an unfinished one. The next call must still do the
        // work and succeed.
        ASSERT_EQ(State(config.serial).passwordState, emu::kStateNoPassword);

        EXPECT_EQ(SVA_ResetPassword(letter, "SECURE", 1), SVA_OK);
        EXPECT_EQ(State(config.serial).passwordState, emu::kStateNoPassword);
        ExpectCleanUnit(Export(config.serial, "secure"), "SECURE",
                        Sectors(config.serial, "secure"));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole partition
        // images.
        EXPECT_TRUE(testhost::ReadWholeFile(Export(config.serial, "public")) == publicBytes);
        // Same password state as before the second call, but nothing is left to finish, so now the
        // reset is refused.
        EXPECT_EQ(SVA_ResetPassword(letter, "SECURE", 1), SVA_ERR_NO_PWD);
    }
}

INSTANTIATE_ON_BACKENDS(HidResetFinishTest);

}  // namespace
