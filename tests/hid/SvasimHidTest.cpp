// Fault injection on the HID side from the svasim tool, as a person testing the
// program by hand would use it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "HidMachine.h"
#include "transport/CDeviceIO.h"

namespace {

int Svasim(const std::string& args) {
    const std::string command = std::string(SVASIM_PATH) + " " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SvasimHidTest : public hidtest::HidScenario {
protected:
    int Refresh() {
        const std::string path = HidPath("TOOLFAULT");
        CDeviceIO io;
        io.SetHidPath(path.c_str(), path.size() + 1, 1);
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
    EXPECT_EQ(Refresh(), 0);
    EXPECT_NE(Svasim("hold-hid-mutex " + Dir() + " NOSUCHDRIVE 1"), 0);
}

TEST_P(SvasimHidTest, HeldMutexKeepsTheProgramAway) {
    if (Native()) {
        GTEST_SKIP() << "svasim holds the simulated machine's mutex; the Linux backend's is "
                        "held by another process in SimHidChannelTest";
    }
    AddDrive(Config("TOOLFAULT"), true);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(SVASIM_PATH, SVASIM_PATH, "hold-hid-mutex", Dir().c_str(), "TOOLFAULT", "60",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char line[16] = {};
    ASSERT_GT(::read(out[0], line, sizeof line - 1), 0);  // "holding ..."
    EXPECT_EQ(std::string(line).rfind("holding", 0), 0u);
    EXPECT_EQ(Refresh(), 2);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
}

INSTANTIATE_TEST_SUITE_P(Backends, SvasimHidTest, hidtest::kBackends, hidtest::BackendNames());

}  // namespace
