// The `sva` command line where only a Linux host can look: what a running sva
// shows of itself to other processes, and drives named by their device nodes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <sched.h>
#include <chrono>
#include <fstream>
#include <sstream>

#include "CliFixture.h"
#include "SecretSearch.h"
#include "ToolRun.h"
#include "UmockdevTestbed.h"
#include "platform/linux/LinuxPlatform.h"

extern char** environ;

namespace {

using clitest::CliLifeCycle;
using clitest::CliTest;

// sva started with a pipe for standard input, to be looked at from outside while
// it holds the passwords it has read. `prefix` puts it on the test's backend (as a
// shell command prefix); every program of it execs the next, so the process
// started is sva's in the end.
class LiveSva {
public:
    LiveSva(const std::string& prefix, const std::vector<std::string>& args,
            const std::filesystem::path& output) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec env " + prefix + " \"$0\" \"$@\"",
                                         SVA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                        Pointers(env).data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        in_ = fds[1];
    }
    ~LiveSva() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) Wait();
    }
    bool Started() const { return pid_ > 0 && in_ >= 0; }
    pid_t Pid() const { return pid_; }

    // Writes `text` and returns once sva has taken all of it from the pipe.
    bool Feed(const std::string& text) {
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int waiting = 1;
        while (::ioctl(in_, FIONREAD, &waiting) == 0 && waiting > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            sched_yield();
        }
        return waiting == 0;
    }
    // Ends the input and waits for sva; its exit status.
    int Finish() {
        ::close(in_);
        in_ = -1;
        return Wait();
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    int in_ = -1;
};

// A whole password life cycle with canary passwords, the debug log on and the trace
// written: neither password shows in any output, in the trace, in any file of the
// machine or (on the Linux backend) of the letter map, the testbed and the lock
// files, nor in the command line or environment of sva while it holds them; for an
// administrator and for a user whose every command goes out as HID reports.
TEST_P(CliLifeCycle, CanaryPasswordsLeaveNoTrace) {
    const std::string canary = "Canary-5e1f0d9b", next = "Canary-a47c22e8";
    const std::string trace = (root_ / "canary-trace.log").string();
    std::string said;
    const auto run = [&](const std::string& args, const std::string& input) {
        const ToolOutput out = Sva("--log --password-stdin --trace '" + trace + "' " + args, input);
        said += out.text;
        return out.status;
    };
    EXPECT_EQ(run("set-password E --hint h", canary + "\n" + canary + "\n"), 0);
    EXPECT_EQ(run("logout E", canary + "\n"), 0);
    EXPECT_EQ(run("login E", "Canary-wrong\n"), SVA_ERR_WRONG_PWD);
    EXPECT_EQ(run("login E", canary + "\n"), 0);
    {
        // Old and new password read, the repetition still to come.
        const auto output = root_ / "live-output";
        LiveSva live(ChildEnvironment(),
                     {"--log", "--password-stdin", "--trace", trace, "change-password", "E"},
                     output);
        ASSERT_TRUE(live.Started());
        ASSERT_TRUE(live.Feed(canary + "\n" + next + "\n"));
        const std::string face = secrets::ProcessFace(live.Pid());
        EXPECT_NE(face.find(SVA_CLI_PATH), std::string::npos) << face;
        EXPECT_FALSE(secrets::Holds(face, canary));
        EXPECT_FALSE(secrets::Holds(face, next));
        ASSERT_TRUE(live.Feed(next + "\n"));
        EXPECT_EQ(live.Finish(), 0);
        said += secrets::ReadFile(output);
    }
    EXPECT_EQ(run("disable-password E --yes", next + "\n"), 0);
    EXPECT_EQ(State("CLI0007").passwordState, emu::kStateNoPassword);

    if (!Administrator()) {
        EXPECT_NE(said.find("strcmp_NoCast"), std::string::npos) << "no log";
    }
    const std::string traced = ReadFile(trace);
    EXPECT_FALSE(traced.empty());
    const std::vector<std::string> secrets = {canary, next, "Canary-wrong"};
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(secrets::Holds(said, secret)) << said;
        EXPECT_FALSE(secrets::Holds(traced, secret));
    }
    // Everything of the test's folder: the machine with its drives' images, and on
    // the Linux backend the user's letter map. Standard input there goes through a
    // file, which is the test's own.
    std::filesystem::remove(root_ / "stdin");
    EXPECT_EQ(secrets::FilesHolding(root_, secrets), std::vector<std::string>{});
    if (OnLinux()) {
        // The testbed's sysfs and nodes, and the lock files every sva shares.
        EXPECT_EQ(secrets::FilesHolding(LinuxTestbed()->RootDir(), secrets),
                  std::vector<std::string>{});
        EXPECT_EQ(secrets::FilesHolding(platform::linux::MutexDirectory(), secrets),
                  std::vector<std::string>{});
    }
}

// On a Linux host a drive is also named by its nodes, a path on it or its serial,
// and `sva list` shows where each unit lives.
TEST_P(CliTest, LinuxNodesNameTheDriveAndListShowsThem) {
    SKIP_ON_LINUX_NOT("device nodes and the letter map exist only on a Linux host");
    const auto drive = LinuxTestbed()->Drive("CLI0007");
    ASSERT_TRUE(drive);
    const std::string& sg = drive->units[1].sgNode;
    const std::string& disk = drive->units[0].diskNode;

    const ToolOutput list = Sva("list");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.text.find("  E:  serial CLI0007  LUN 0  disk " + disk + "  sg " +
                             drive->units[0].sgNode + "  not mounted"),
              std::string::npos)
        << list.text;
    EXPECT_NE(list.text.find("  F:  serial CLI0007  LUN 1  disk " + drive->units[1].diskNode),
              std::string::npos)
        << list.text;
    const ToolOutput json = Sva("list --json");
    EXPECT_NE(json.text.find("\"sg\": \"" + sg + "\""), std::string::npos) << json.text;

    // The unit's sg node, a partition of it and its serial name all open unit 1, F:
    // the same answer as its letter gives.
    const ToolOutput byLetter = Sva("status F --json");
    EXPECT_EQ(byLetter.status, 0);
    EXPECT_NE(byLetter.text.find("\"letter\": \"F\""), std::string::npos) << byLetter.text;
    for (const std::string& name :
         {sg, drive->units[1].partitions[0], std::string("serial:CLI0007/1")}) {
        const ToolOutput byName = Sva("status " + name + " --json");
        EXPECT_EQ(byName.status, 0) << name;
        EXPECT_EQ(byName.text, byLetter.text) << name;
    }
    EXPECT_NE(Sva("status " + disk).text.find("E:"), std::string::npos);
    EXPECT_NE(Sva("status serial:CLI0008").text.find("G:"), std::string::npos);
    EXPECT_EQ(Sva("status /dev/null").status, SVA_ERR_PARAM);

    const ToolOutput letters = Sva("letters");
    EXPECT_NE(letters.text.find("G:  CLI0008/0"), std::string::npos) << letters.text;
    // Forgotten while plugged in, the drive is given the lowest free letter anew.
    EXPECT_EQ(Sva("letters forget CLI0008").status, 0);
    EXPECT_NE(Sva("letters --json").text.find("\"CLI0008/0\": \"D\""), std::string::npos);
    EXPECT_EQ(Sva("letters forget NOSUCH").status, SVA_ERR_PARAM);
}

}  // namespace
