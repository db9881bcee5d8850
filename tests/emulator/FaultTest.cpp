// Injected faults and the observer that sees every command.
#include <gtest/gtest.h>

#include "DriveFixture.h"

namespace emu::test {
namespace {

class FaultTest : public ::testing::Test {
protected:
    TestDrive t{Config(7)};
    std::vector<ReceivedCommand> seen;

    void SetUp() override {
        t.drive->SetObserver([this](const ReceivedCommand& c) { seen.push_back(c); });
    }
    // Stores a copy in the state the drive works from, so later changes to the caller's Fault do
    // not reach it and a used-up fault needs arming again.
    void Arm(Fault fault) { t.state.faults.push_back(fault); }
};

TEST_F(FaultTest, NthCommandFailsOnceWithTheChosenSense) {
    Fault fault;
    // The second command fails: the first just counts down, the hit uses the fault up, and the
    // third passes again.
    fault.nthCommand = 2;
    fault.sense = {0x03, 0x11, 0x00};
    Arm(fault);
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
    const CommandResult hit = t.TestUnitReady(1);
    EXPECT_EQ(hit.status, 2);
    EXPECT_EQ(SenseOf(hit), (std::array<std::uint8_t, 3>{0x03, 0x11, 0x00}));
    EXPECT_TRUE(t.state.faults.empty());
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
    ASSERT_EQ(seen.size(), 3u) << "the observer saw the failed command too";
}

TEST_F(FaultTest, OpcodeFaultHitsEveryCommandWithThatOpcodeAndLeavesTheRest) {
    Fault fault;
    fault.kind = Fault::Kind::kTransportError;
    fault.opcode = 0x0E;
    fault.platformError = 1117;
    Arm(fault);
    std::uint8_t block[512] = {'p', 'w'};
    const Cdb writeBlock = {0x0E, 0, 0x01, 0x55, 0xAA};
    const CommandResult first = t.Send(0, writeBlock, 0, block, 512);
    EXPECT_EQ(first.platformError, 1117u);
    EXPECT_EQ(t.Send(0, writeBlock, 0, block, 512).platformError, 1117u);
    // The state query has opcode 0x0D, so the fault on 0x0E lets it through, and it is the third
    // entry the observer sees. Without a count the fault stays armed.
    EXPECT_EQ(t.PasswordState(), kStateNoPassword) << "the command never reached the drive";
    EXPECT_EQ(t.state.faults.size(), 1u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cdb, writeBlock);
    EXPECT_EQ(seen[0].length, 512u);
    EXPECT_EQ(seen[0].direction, 0);
}

TEST_F(FaultTest, NthOfAnOpcodeCountsOnlyThatOpcode) {
    Fault fault;
    fault.opcode = 0x00;
    fault.nthCommand = 2;
    Arm(fault);
    t.ReadPage("");
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
    t.ReadPage("");
    // This is the fourth command but the second with opcode 0x00; the page reads, opcode 0x06,
    // must not count.
    EXPECT_EQ(t.TestUnitReady(1).status, 2);
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
}

TEST_F(FaultTest, HardwareFaultAnswersC0hAndChangesNothing) {
    t.WriteBlock("", "pw", "");
    Fault fault;
    fault.kind = Fault::Kind::kHardware;
    fault.nthCommand = 1;
    Arm(fault);
    // After a completed erase the state would be kStateNoPassword; staying open with the password
    // intact shows the command had no effect.
    const auto erased = t.Erase();
    EXPECT_EQ(erased[0], kStateOpen);
    EXPECT_EQ(erased[1], kResultHardware);
    EXPECT_TRUE(t.drive->PasswordMatches("pw"));

    // Hitting a password command, the verdict shows in the next state answer.
    fault.nthCommand = 1;
    Arm(fault);
    t.Submit("pw");
    std::uint8_t result = 0;
    // The correct password would have locked the open drive; the fault kept the toggle from
    // happening.
    EXPECT_EQ(t.PasswordState(&result), kStateOpen);
    EXPECT_EQ(result, kResultHardware);
}

TEST_F(FaultTest, UnplugAtTheNthCommandLeavesTheBus) {
    Fault fault;
    fault.kind = Fault::Kind::kUnplug;
    fault.nthCommand = 2;
    Arm(fault);
    EXPECT_FALSE(t.TestUnitReady(1).unplugged);
    const CommandResult gone = t.TestUnitReady(1);
    EXPECT_TRUE(gone.unplugged);
    EXPECT_NE(gone.platformError, 0u);
    EXPECT_TRUE(t.state.unplugged);
    const CommandResult after = t.TestUnitReady(1);
    EXPECT_TRUE(after.unplugged);
    EXPECT_EQ(after.platformError, kErrorDeviceNotConnected);

    // Unplugging is kept in the state, so later commands fail too until the power cycle clears it.
    PowerCycle(t.state);
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
}

TEST_F(FaultTest, StateChangeIsReportedOnlyWhenSomethingBesidesTheCountChanged) {
    std::uint8_t page[528];
    EXPECT_FALSE(t.Send(0, {0x06, 0x05}, 1, page, 528).stateChanged);
    EXPECT_FALSE(t.TestUnitReady(1).stateChanged);
    std::uint8_t block[512] = {4};
    EXPECT_TRUE(t.Send(0, {0x06, 0x06}, 0, block, 512).stateChanged);
    // Writing the same counter value a second time alters nothing, so no change is reported.
    EXPECT_FALSE(t.Send(0, {0x06, 0x06}, 0, block, 512).stateChanged);
    Fault fault;
    // A harmless command takes this count from 3 to 2, and since the fault list is part of the
    // state, that must be reported.
    fault.nthCommand = 3;
    Arm(fault);
    EXPECT_TRUE(t.TestUnitReady(1).stateChanged) << "the fault counted down";
}

}  // namespace
}  // namespace emu::test
