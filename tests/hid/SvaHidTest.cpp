// sva for a user who may not open the drive's SCSI generic node: it finds the
// drive on the USB bus, switches it and does everything through HID reports.
// On the simulated machine that user is the machine's non-administrator; on
// Linux sva runs as an unprivileged user ("nobody") whom the testbed grants the
// HID, usbfs and disk nodes but not the sg nodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "HidMachine.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

class SvaHidTest : public OnSimulatedAndLinux<hidtest::HidMachine> {
protected:
    void SetUp() override {
        HidMachine::SetUp();
        if (HasFatalFailure()) return;
        DriveSide().SetCommandObserver([this](const std::string&, const emu::ReceivedCommand& c) {
            if (c.via == emu::Via::kHid) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++hid_;
            }
        });
    }
    void TearDown() override {
        DriveSide().SetCommandObserver(nullptr);
        HidMachine::TearDown();
    }
    // `args` split as a shell would; `input` is sva's standard input.
    ToolOutput Sva(const std::string& args, const std::string& input = "") {
        if (Native()) {
            const fs::path in = dir_ / "stdin";
            std::ofstream(in, std::ios::trunc) << input;
            fs::permissions(in, fs::perms::all, fs::perm_options::add);
            return RunTool(UnprivilegedChildPrefix() + " '" + SVA_CLI_PATH + "' " + args + " <'" +
                           in.string() + "' 2>&1");
        }
        return RunProgram(SVA_CLI_PATH, args, input,
                          {{"SVA_SIM", (dir_ / "machine").string()}, {"SVA_SIM_TIMESCALE", "0"}});
    }
    std::mutex mutex_;
    int hid_ = 0;
};

TEST_P(SvaHidTest, ListsLogsInAndOutAndResizesThroughHid) {
    auto config = Config("SVAHID007", 7);
    config.unitSectors = 2048;
    AddDrive(config, false, {'E', 'F'});
    if (Native()) OpenNodesToEveryUserButSg(true);

    const ToolOutput list = Sva("list");
    ASSERT_EQ(list.status, 0) << list.text;
    EXPECT_NE(list.text.find("SVAHID007"), std::string::npos) << list.text;
    EXPECT_TRUE(State("SVAHID007").hidIdentity);

    // A drive without password divides anew.
    const ToolOutput resize = Sva("resize E --public-mb 40 --yes");
    ASSERT_EQ(resize.status, 0) << resize.text;
    EXPECT_EQ(State("SVAHID007").publicSectors, 40u * 2048);

    ASSERT_EQ(Sva("set-password E --password-stdin", "Secret-1\nSecret-1\n").status, 0);
    ASSERT_EQ(Sva("logout E --password-stdin", "Secret-1\n").status, 0);
    EXPECT_EQ(State("SVAHID007").passwordState, emu::kStateLocked);
    EXPECT_NE(Sva("login E --password-stdin", "nope\n").status, 0);
    ASSERT_EQ(Sva("login E --password-stdin", "Secret-1\n").status, 0);
    EXPECT_EQ(State("SVAHID007").passwordState, emu::kStateOpen);

    if (Native()) {
        EXPECT_EQ(SgIoCount(), 0u);  // nothing went through pass-through
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_GT(hid_, 10);  // the sim's drive answers in the child's process
    }
}

// Without the udev rule the bus is closed too, and sva says which node and what
// grants it.
TEST_P(SvaHidTest, WithoutTheRuleSvaNamesTheNodeAndTheRule) {
    if (!Native()) GTEST_SKIP() << "node access is the Linux backend's own";
    AddDrive(Config("NORULE007"), false, {'E', 'F'});
    OpenNodesToEveryUserButSg(false);
    const ToolOutput list = Sva("list");
    EXPECT_NE(list.text.find("No access to /dev/sg"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("No access to /dev/bus/usb/001/"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("70-strongbox.rules"), std::string::npos) << list.text;
    EXPECT_FALSE(State("NORULE007").hidIdentity);
}

INSTANTIATE_ON_BACKENDS(SvaHidTest);

}  // namespace
