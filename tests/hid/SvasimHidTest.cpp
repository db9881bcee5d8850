// Fault injection on the HID side from the svasim tool, as a person testing the
// program by hand would use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HidMachine.h"
#include "TestHost.h"
#include "ToolRun.h"
#include "transport/CDeviceIO.h"

namespace {

int Svasim(const std::string& args) {
    return RunProgram(SVASIM_PATH, args).status;
}

class SvasimHidTest : public OnSimulatedAndLinux<hidtest::HidMachine> {
protected:
    // Sends one 12-byte command without a data phase over the drive's HID path and hands back
    // SendCommand's result unchanged. Each call is one command, so each uses up one `--nth 1`
    // fault.
    int Refresh() {
        const std::string path = HidPath("TOOLFAULT");
        CDeviceIO io;
        io.SetHidPath(path.c_str(), path.size() + 1, 1);
        // The hid-no-answer fault makes a call run into this time-out, so its length decides how
        // long the test waits.
        io.SetHidTimeout(hidtest::kShortHidTimeoutMs);
        const std::uint8_t cdb[12] = {0x06, 0x30, 0};
        return io.SendCommand(cdb, kDirNone, nullptr, 0, 10);
    }
    std::string Dir() const { return (dir_ / "machine").string(); }
};

TEST_P(SvasimHidTest, FaultKindsReachTheHidChannel) {
    AddDrive(Config("TOOLFAULT"), true);
    ASSERT_EQ(Svasim("fault " + Dir() + " TOOLFAULT hid-no-answer --nth 1"), 0);
    EXPECT_EQ(Refresh(), 258);
    ASSERT_EQ(Svasim("fault " + Dir() + " TOOLFAULT hid-short-status --nth 1"), 0);
    EXPECT_EQ(Refresh(), 0x7FFFFFFA);
    ASSERT_EQ(Svasim("fault " + Dir() + " TOOLFAULT status --nth 1"), 0);
    EXPECT_EQ(Refresh(), -1);
    // No fault is armed any more: the same command succeeds, which shows that the three codes
    // above came from the faults and that none of them outlives its command.
    EXPECT_EQ(Refresh(), 0);
    EXPECT_NE(Svasim("hold-hid-mutex " + Dir() + " NOSUCHDRIVE 1"), 0);
}

TEST_P(SvasimHidTest, HeldMutexKeepsTheProgramAway) {
    if (Native()) {
        GTEST_SKIP() << "svasim holds the simulated machine's mutex; the Linux backend's is "
                        "held by another process in SimHidChannelTest";
    }
    AddDrive(Config("TOOLFAULT"), true);
    testhost::Child svasim =
        testhost::Child::Program({SVASIM_PATH, "hold-hid-mutex", Dir(), "TOOLFAULT", "60"});
    // Waits for the child's first byte of output; without it Refresh could run before the mutex is
    // held.
    ASSERT_EQ(svasim.Receive(), 'h');  // "holding ..."
    EXPECT_EQ(Refresh(), 2);
}

INSTANTIATE_ON_BACKENDS(SvasimHidTest);

}  // namespace
