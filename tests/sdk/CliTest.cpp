// The `sva` command line on a simulated machine, as a script would run it.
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

#include "SdkFixture.h"
#include "SecretSearch.h"
#include "ToolRun.h"
#include "UmockdevTestbed.h"

extern char** environ;

namespace {

class CliBase : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        AddDrive("CLI0007", 7, {'E', 'F'}, 1u << 18);
        AddDrive("CLI0008", 8, {'G'}, 1u << 18);
    }
    // Runs sva with `args`, feeding `input` on standard input.
    ToolOutput Sva(const std::string& args, const std::string& input = "") {
        const auto in = root_ / "stdin";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
        return RunTool(ChildEnvironment() + " '" + SVA_CLI_PATH + "' " + args + " <'" +
                       in.string() + "'");
    }
    std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

class CliTest : public CliBase, public ::testing::WithParamInterface<Backend> {
protected:
    Backend UsedBackend() const override { return GetParam(); }
};

// The same life cycle for an administrator (pass-through) and for a user without the
// rights (HID reports): the answers on standard output are the same.
class CliLifeCycle : public CliBase,
                     public ::testing::WithParamInterface<std::tuple<Backend, bool>> {
protected:
    Backend UsedBackend() const override { return std::get<0>(GetParam()); }
};

// The answers on standard output are the same for both.
TEST_P(CliLifeCycle, PasswordLifeCycleOnModesSevenAndEight) {
    const bool administrator = std::get<1>(GetParam());
    if (!administrator) {
        SKIP_ON_LINUX(
            "a user without pass-through rights takes the HID path, which the Linux "
            "backend does not offer yet");
        sim::MachineSettings user;
        user.administrator = false;
        user.os = sim::Os::kWin10;
        ASSERT_TRUE(machine_->SetSettings(user));
    }
    const std::string trace = (root_ / "cli-trace.log").string();
    for (const char* letter : {"E", "G"}) {
        SCOPED_TRACE(letter);
        const std::string l = letter;
        EXPECT_EQ(Sva("set-password " + l + " --hint 'the hint' --password-stdin --trace " + trace,
                      "Secret-1\nSecret-1\n")
                      .status,
                  0);
        EXPECT_NE(Sva("status " + l).text.find("open"), std::string::npos);
        EXPECT_EQ(Sva("logout " + l + " --password-stdin", "Secret-1\n").status, 0);
        EXPECT_NE(Sva("status " + l).text.find("locked"), std::string::npos);
        const ToolOutput wrong = Sva("login " + l + " --password-stdin", "nope\n");
        EXPECT_EQ(wrong.status, SVA_ERR_WRONG_PWD);
        EXPECT_NE(wrong.text.find("Wrong password (1 of 6 attempts used)"), std::string::npos)
            << wrong.text;
        EXPECT_EQ(Sva("login " + l + " --password-stdin", "Secret-1\n").status, 0);
        EXPECT_EQ(Sva("hint " + l).text, "the hint\n");
        EXPECT_EQ(
            Sva("change-password " + l + " --password-stdin", "Secret-1\nSecret-2\nSecret-2\n")
                .status,
            0);
        EXPECT_EQ(Sva("hint " + l).text, "the hint\n");  // kept without --hint
        EXPECT_EQ(Sva("disable-password " + l + " --password-stdin --yes", "Secret-2\n").status, 0);
        const ToolOutput status = Sva("status " + l + " --json");
        EXPECT_NE(status.text.find("\"state\": \"no password\""), std::string::npos) << status.text;
    }
    // Passwords reach neither the trace nor any output.
    const std::string traced = ReadFile(trace);
    EXPECT_FALSE(traced.empty());
    EXPECT_EQ(traced.find("Secret"), std::string::npos);
    EXPECT_EQ(traced.find("hid "), administrator ? std::string::npos : 0u);
    if (!administrator) {
        // The USB scan logs at length: only on request, and never mixed into the answer.
        EXPECT_EQ(Sva("list").text.find("strcmp_NoCast"), std::string::npos);
        EXPECT_NE(Sva("--log list").text.find("strcmp_NoCast"), std::string::npos);
    }
}

// sva started with a pipe for standard input, to be looked at from outside while
// it holds the passwords it has read.
class LiveSva {
public:
    LiveSva(const std::filesystem::path& machine, const std::vector<std::string>& args,
            const std::filesystem::path& output) {
        std::vector<std::string> env = {"SVA_SIM=" + machine.string(), "SVA_SIM_TIMESCALE=0"};
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<std::string> argv = {SVA_CLI_PATH};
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
        if (posix_spawn(&pid_, SVA_CLI_PATH, &actions, nullptr, Pointers(argv).data(),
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
// machine, nor in the command line or environment of sva while it holds them; for
// an administrator and for a user whose every command goes out as HID reports.
TEST_P(CliLifeCycle, CanaryPasswordsLeaveNoTrace) {
    SKIP_ON_LINUX(
        "the live sva here runs on the simulated machine, whose files are searched; the "
        "Linux backend's own cycle is PasswordLifeCycleOnModesSevenAndEight");
    const bool administrator = std::get<1>(GetParam());
    if (!administrator) {
        sim::MachineSettings user;
        user.administrator = false;
        user.os = sim::Os::kWin10;
        ASSERT_TRUE(machine_->SetSettings(user));
    }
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
        LiveSva live(root_ / "machine",
                     {"--log", "--password-stdin", "--trace", trace, "change-password", "E"},
                     output);
        ASSERT_TRUE(live.Started());
        ASSERT_TRUE(live.Feed(canary + "\n" + next + "\n"));
        const std::string face = secrets::ProcessFace(live.Pid());
        EXPECT_FALSE(face.empty());
        EXPECT_FALSE(secrets::Holds(face, canary));
        EXPECT_FALSE(secrets::Holds(face, next));
        ASSERT_TRUE(live.Feed(next + "\n"));
        EXPECT_EQ(live.Finish(), 0);
        said += secrets::ReadFile(output);
    }
    EXPECT_EQ(run("disable-password E --yes", next + "\n"), 0);
    EXPECT_EQ(State("CLI0007").passwordState, emu::kStateNoPassword);

    if (!administrator) {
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
    EXPECT_EQ(secrets::FilesHolding(root_ / "machine", secrets), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CliTest, CliLifeCycle,
                         ::testing::Combine(BothBackends(), ::testing::Values(true, false)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param) ? "Administrator"
                                                                        : "User") +
                                    BackendName(std::get<0>(info.param));
                         });

TEST_P(CliTest, ResizeAndResetAskFirst) {
    const ToolOutput asked = Sva("resize E --public-mb 50");
    EXPECT_EQ(asked.status, SVA_ERR_PARAM);
    EXPECT_NE(asked.text.find("--yes"), std::string::npos);
    EXPECT_EQ(State("CLI0007").publicSectors, (1u << 17));  // untouched

    EXPECT_EQ(Sva("resize E --public-mb 50 --yes").status, 0);
    EXPECT_EQ(State("CLI0007").publicSectors, 50u * 2048);
    const ToolOutput info = Sva("info F --json");
    EXPECT_NE(info.text.find("\"mib\": 50.0"), std::string::npos) << info.text;

    EXPECT_EQ(Sva("set-password G --password-stdin", "pw8\npw8\n").status, 0);
    EXPECT_EQ(Sva("reset G").status, SVA_ERR_PARAM);
    EXPECT_EQ(Sva("reset G --yes").status, 0);
    EXPECT_NE(Sva("status G").text.find("no password"), std::string::npos);
}

// Logging out a locked drive says so, as logging in an open one does, on a drive
// that needs the password to lock and on one that locks without it; no password
// is asked for.
TEST_P(CliTest, LogoutOfALockedDriveSaysItIsLocked) {
    for (const char* letter : {"E", "G"}) {
        SCOPED_TRACE(letter);
        const std::string l = letter;
        ASSERT_EQ(Sva("set-password " + l + " --password-stdin", "pw-1\npw-1\n").status, 0);
        ASSERT_EQ(Sva("logout " + l + " --password-stdin", "pw-1\n").status, 0);
        const ToolOutput again = Sva("logout " + l);
        EXPECT_EQ(again.status, SVA_ERR_ALREADY_LOGOUT);
        EXPECT_NE(again.text.find("Partition is already logout"), std::string::npos) << again.text;
        const ToolOutput open = Sva("login " + l + " --password-stdin", "pw-1\n");
        ASSERT_EQ(open.status, 0);
        EXPECT_EQ(Sva("login " + l + " --password-stdin", "pw-1\n").status, SVA_ERR_ALREADY_LOGIN);
    }
}

TEST_P(CliTest, FailuresGiveTheResultCodeAndItsText) {
    const ToolOutput nodrive = Sva("status Q");
    EXPECT_EQ(nodrive.status, SVA_ERR_DEVICE);
    EXPECT_NE(nodrive.text.find("Device Error"), std::string::npos);
    EXPECT_EQ(Sva("login E --password-stdin", "x\n").status, SVA_ERR_NO_PWD);
    EXPECT_EQ(Sva("logout E").status, SVA_ERR_NO_PWD);
    EXPECT_EQ(Sva("set-password E --password-stdin", "one\ntwo\n").status, SVA_ERR_PARAM);
    // Without a terminal and without --password-stdin no password can be typed.
    const ToolOutput noTerminal = Sva("set-password E", "one\none\n");
    EXPECT_EQ(noTerminal.status, SVA_ERR_PARAM);
    EXPECT_NE(noTerminal.text.find("--password-stdin"), std::string::npos);
    EXPECT_EQ(Sva("status").status, SVA_ERR_PARAM);
    EXPECT_EQ(Sva("status 5").status, SVA_ERR_PARAM);
    EXPECT_EQ(Sva("--help").status, 0);
    EXPECT_EQ(Sva("resize --help").status, 0);
    const ToolOutput list = Sva("list --json");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.text.find("CLI0008"), std::string::npos);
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

    for (const std::string& name :
         {sg, drive->units[1].partitions[0], std::string("serial:CLI0007/1")})
        EXPECT_EQ(Sva("status " + name + " --json").text.find("\"letter\": \"F\""),
                  Sva("status F --json").text.find("\"letter\": \"F\""))
            << name;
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

INSTANTIATE_ON_BOTH_BACKENDS(CliTest);

}  // namespace
