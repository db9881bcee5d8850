// `sva` where a POSIX terminal and shell are needed: closed standard
// descriptors, and a signal at the password prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "CliRobustnessFixture.h"
#include "emulator/PasswordVault.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class CliTerminalTest : public clitest::CliRobustnessTest {
protected:
    // Runs sva through the shell, its input empty, with `redirections` last.
    ToolOutput Shell(const std::string& args, const std::string& redirections) {
        const auto in = root_ / "stdin";
        std::ofstream(in, std::ios::binary | std::ios::trunc).flush();
        return RunTool("SVA_SIM='" + Machine().string() + "' SVA_SIM_TIMESCALE=0 '" + SVA_CLI_PATH +
                       "' " + args + " <'" + in.string() + "' " + redirections);
    }
};

// A closed descriptor 0 to 2 must not become the first file the program opens.
TEST_F(CliTerminalTest, ClosedStandardDescriptorsGetNothingOfTheMachine) {
    SetPassword('E', "secret", 0xA1);
    const auto before = Snapshot();
    const ToolOutput noInput = Shell("--password-stdin login E", "<&-");
    EXPECT_EQ(noInput.status, SVA_ERR_PARAM);
    EXPECT_NE(noInput.text.find("standard input ended"), std::string::npos) << noInput.text;
    EXPECT_EQ(State("ROBUST7").attemptCounter, 0);

    EXPECT_EQ(Shell("status Z", "2>&-").status, SVA_ERR_DEVICE);
    EXPECT_EQ(Shell("status E", ">&-").status, SVA_OK);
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

// Ctrl-C or a termination at the password prompt gives the terminal its echo back.
TEST_F(CliTerminalTest, ASignalAtThePasswordPromptRestoresTheEcho) {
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

// "no" at the confirmation prompt switches nothing off, after the right password.
TEST_F(CliTerminalTest, NoAtTheConfirmationPromptKeepsThePassword) {
    SetPassword('E', "secret", 0xA2);
    ASSERT_EQ(setenv("SVA_SIM", Machine().c_str(), 1), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    char* argv[] = {const_cast<char*>("sva"), const_cast<char*>("disable-password"),
                    const_cast<char*>("E"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SVA_CLI_PATH, &actions, nullptr, argv, environ), 0);
    close(errors[1]);
    std::string said;
    // Reads what sva says until `prompt` shows, then types `line`. The answer
    // waits for its prompt: turning the echo back on drops what was typed ahead.
    auto answer = [&](const std::string& prompt, const std::string& line) {
        char buffer[256];
        while (said.find(prompt) == std::string::npos) {
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        return write(master, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    EXPECT_TRUE(answer("Password: ", "secret\n")) << said;
    EXPECT_TRUE(answer("Type \"yes\" to go on: ", "no\n")) << said;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SVA_ERR_PARAM) << status;
    posix_spawn_file_actions_destroy(&actions);
    close(errors[0]);
    close(master);
    close(slave);
    unsetenv("SVA_SIM");

    const emu::DriveState s = State("ROBUST7");
    EXPECT_EQ(s.passwordState, emu::kStateOpen);
    EXPECT_TRUE(emu::PasswordMatches(s, "secret"));
    EXPECT_EQ(s.attemptCounter, 0);
}

}  // namespace
