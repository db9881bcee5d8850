// `sva` and `svasim` against what a careless user or a broken machine gives
// them: closed standard descriptors, machine files of the wrong shape, a
// signal at the password prompt, input and settings that cannot be used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "SdkFixture.h"
#include "ToolRun.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliRobustnessTest : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        AddDrive("ROBUST7", 7, {'E', 'F'});
        ASSERT_EQ(List(), SVA_OK);
    }
    fs::path Machine() const { return root_ / "machine"; }
    // Runs sva with `args` and `input` on standard input; `redirections` go last.
    ToolOutput Sva(const std::string& args, const std::string& input = "",
                   const std::string& redirections = "") {
        const auto in = root_ / "stdin";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
        return RunTool("SVA_SIM='" + Machine().string() + "' SVA_SIM_TIMESCALE=0 '" + SVA_CLI_PATH +
                       "' " + args + " <'" + in.string() + "' " + redirections);
    }
    ToolOutput Svasim(const std::string& args) {
        return RunTool(std::string("'") + SVASIM_PATH + "' " + args);
    }
    // Every file of the machine with its content.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Machine())) {
            if (entry.is_regular_file()) files[entry.path().string()] = Bytes(entry.path());
        }
        return files;
    }
    static int Lines(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// A closed descriptor 0 to 2 must not become the first file the program opens.
TEST_F(CliRobustnessTest, ClosedStandardDescriptorsGetNothingOfTheMachine) {
    SetPassword('E', "secret", 0xA1);
    const auto before = Snapshot();
    const ToolOutput noInput = Sva("--password-stdin login E", "", "<&-");
    EXPECT_EQ(noInput.status, SVA_ERR_PARAM);
    EXPECT_NE(noInput.text.find("standard input ended"), std::string::npos) << noInput.text;
    EXPECT_EQ(State("ROBUST7").attemptCounter, 0);

    EXPECT_EQ(Sva("status Z", "", "2>&-").status, SVA_ERR_DEVICE);
    EXPECT_EQ(Sva("status E", "", ">&-").status, SVA_OK);
    // The machine's own records change (the lock's change counter, the count of
    // failed volume opens); nothing else may, and no file may hold an answer.
    for (const auto& [file, content] : Snapshot()) {
        EXPECT_EQ(content.find("sva"), std::string::npos) << file;
        const fs::path name = fs::path(file).filename();
        if (name == "lock") {
            EXPECT_EQ(content.size(), sizeof(std::uint64_t)) << file;
        } else if (name != "counters.json") {
            const auto was = before.find(file);
            EXPECT_TRUE(was != before.end() && was->second == content) << file;
        }
    }
}

// A machine file that cannot be read is one line naming it, from both tools,
// and no tool writes over it.
TEST_F(CliRobustnessTest, UnreadableMachineFilesAreNamedAndKept) {
    struct Case {
        const char* file;
        const char* content;
    };
    const Case cases[] = {
        {"machine.json", "{\"administrator\": \"yes\", \"os\": 7}\n"},
        {"machine.json", "{\"os\": \"win95\"}\n"},
        {"drives.json", "{\"generation\": 3, \"drives\": [{\"serial\": \"ROB"},
        {"drives.json",
         "{\"generation\": 2e77, \"nextDiskNumber\": 1, \"nextCdromNumber\": 0, "
         "\"drives\": []}"},
        {"drives/ROBUST7/state.json", "{\"passwordState\": 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        const fs::path file = Machine() / c.file;
        const std::string good = Bytes(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;

        const ToolOutput show = Svasim("show '" + Machine().string() + "' 2>&1");
        EXPECT_EQ(show.status, 1);
        EXPECT_EQ(Lines(show.text), 1) << show.text;
        EXPECT_NE(show.text.find(file.string()), std::string::npos) << show.text;
        const ToolOutput add =
            Svasim("add-drive '" + Machine().string() + "' --serial NEW1 --mode 7 --capacity 64M");
        EXPECT_NE(add.status, 0);
        EXPECT_NE(add.text.find(file.string()), std::string::npos) << add.text;
        const ToolOutput list = Sva("list");
        EXPECT_EQ(list.status, SVA_ERR_NOT_INIT);
        EXPECT_EQ(Lines(list.text), 1) << list.text;
        EXPECT_NE(list.text.find(file.string()), std::string::npos) << list.text;
        EXPECT_EQ(Bytes(file), c.content);

        std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    }
    EXPECT_EQ(Svasim("show '" + Machine().string() + "'").status, 0);
}

// Ctrl-C or a termination at the password prompt gives the terminal its echo back.
TEST_F(CliRobustnessTest, ASignalAtThePasswordPromptRestoresTheEcho) {
    ASSERT_EQ(setenv("SVA_SIM", Machine().c_str(), 1), 0);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, 0);
        posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        char* argv[] = {const_cast<char*>("sva"), const_cast<char*>("login"),
                        const_cast<char*>("E"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, SVA_CLI_PATH, &actions, &attributes, argv, environ), 0);
        close(errors[1]);
        std::string prompt;
        char buffer[256];
        while (prompt.find("Password: ") == std::string::npos) {
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n <= 0) break;
            prompt.append(buffer, static_cast<std::size_t>(n));
        }
        ASSERT_NE(prompt.find("Password: "), std::string::npos) << prompt;
        termios mode{};
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        EXPECT_EQ(mode.c_lflag & ECHO, 0u);

        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        EXPECT_NE(mode.c_lflag & ECHO, 0u);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(errors[0]);
        close(master);
        close(slave);
    }
    unsetenv("SVA_SIM");
}

// Each message names what really went wrong.
TEST_F(CliRobustnessTest, MessagesNameTheRealCause) {
    SetPassword('E', "secret", 0xA1);
    struct Case {
        std::string args, input;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"status Z", "", SVA_ERR_DEVICE, "no drive has the letter Z"},
        {"--password-stdin login E", std::string(129, 'x') + "\n", SVA_ERR_PARAM,
         "longer than 128 bytes"},
        {"--password-stdin login E", "sec\rret\n", SVA_ERR_PARAM, "carriage return"},
        {"resize F --yes --public-mb 4294967295", "", SVA_ERR_PARAM, "4294967295 is more than"},
        {"resize F --yes --public-mb 0", "", SVA_ERR_PARAM, "above 0"},
        {"--trace '" + (root_ / "no-such-dir" / "trace").string() + "' status E", "", SVA_ERR_PARAM,
         "cannot write the trace file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolOutput out = Sva(c.args, c.input);
        EXPECT_EQ(out.status, c.status);
        EXPECT_NE(out.text.find(c.says), std::string::npos) << out.text;
    }
    EXPECT_EQ(State("ROBUST7").attemptCounter, 0);
    // A line end of a carriage return and a line feed is a line end.
    EXPECT_EQ(Sva("--password-stdin login E", "secret\r\n").status, SVA_OK);

    const ToolOutput notMachine =
        RunTool("SVA_SIM='" + root_.string() + "' '" + SVA_CLI_PATH + "' list");
    EXPECT_EQ(notMachine.status, SVA_ERR_NOT_INIT);
    EXPECT_NE(notMachine.text.find("is not a simulated machine"), std::string::npos)
        << notMachine.text;

    // The machine cannot keep the drive's state: the failure names the file.
    const fs::path side = Machine() / "drives" / "ROBUST7" / "state.json.new";
    fs::create_directories(side);
    std::ofstream(side / "keep") << "x";
    const ToolOutput unkept = Sva("--password-stdin logout E", "secret\n");
    EXPECT_NE(unkept.status, SVA_OK);
    EXPECT_NE(unkept.text.find("state.json cannot be written"), std::string::npos) << unkept.text;
    fs::remove_all(side);

    // Without its lock the machine would not order its processes: nothing runs.
    fs::rename(Machine() / "lock", root_ / "lock-aside");
    fs::create_directories(Machine() / "lock");
    const ToolOutput unlocked = Sva("status E");
    EXPECT_EQ(unlocked.status, SVA_ERR_NOT_INIT);
    EXPECT_NE(unlocked.text.find("lock cannot be opened"), std::string::npos) << unlocked.text;
    fs::remove(Machine() / "lock");
    fs::rename(root_ / "lock-aside", Machine() / "lock");
}

}  // namespace
