// The `sva` command line on a simulated machine, as a script would run it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliFixture.h"
#include "emulator/PasswordVault.h"

namespace {

using clitest::CliLifeCycle;
using clitest::CliTest;

// The answers on standard output are the same for both.
TEST_P(CliLifeCycle, PasswordLifeCycleOnModesSevenAndEight) {
    const bool administrator = Administrator();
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

INSTANTIATE_TEST_SUITE_P(CliTest, CliLifeCycle,
                         ::testing::Combine(BackendsOf<CliLifeCycle>(),
                                            ::testing::Values(true, false)),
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

// What a command refuses or fails to do leaves the password, its hint and the
// drive's state as they were; only a wrong password counts an attempt.
TEST_P(CliTest, RefusalsAndFailuresLeaveThePasswordAsItWas) {
    ASSERT_EQ(Sva("set-password E --hint 'the hint' --password-stdin", "secret\nsecret\n").status,
              0);
    // One line of `info` in text form.
    auto field = [](const std::string& key, const std::string& value) {
        return "\n" + key + std::string(17 - key.size(), ' ') + value + "\n";
    };
    struct Case {
        std::string args, input;
        int status;
        std::vector<std::string> says;
        int attempts;
    };
    const Case cases[] = {
        {"change-password E --password-stdin",
         "wrong\nnew-1\nnew-1\n",
         SVA_ERR_WRONG_PWD,
         {"Wrong password (1 of 6 attempts used)"},
         1},
        {"change-password E --password-stdin --hint other",
         "secret\nnew-1\nnew-2\n",
         SVA_ERR_PARAM,
         {"the two new passwords differ"},
         0},
        {"disable-password E --password-stdin",
         "secret\n",
         SVA_ERR_PARAM,
         {"Switch the password of E: off? Confirmation needed: run on a terminal or pass --yes"},
         0},
        {"disable-password E --password-stdin --yes",
         "wrong\n",
         SVA_ERR_WRONG_PWD,
         {"Wrong password (1 of 6 attempts used)"},
         1},
        {"hint Q", "", SVA_ERR_DEVICE, {"no drive has the letter Q"}, 0},
        {"info E",
         "",
         SVA_OK,
         {field("serial", "CLI0007"), field("mode", "7"), field("state", "open"),
          field("havePassword", "true"), field("attempts", "0"), field("maxAttempts", "6"),
          field("publicSize", "131072 sectors (64.0 MiB)"), field("firmwareVersion", "02.00.09")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolOutput out = Sva(c.args, c.input);
        EXPECT_EQ(out.status, c.status);
        for (const std::string& says : c.says) {
            EXPECT_NE(("\n" + out.text).find(says), std::string::npos) << says << "\n" << out.text;
        }
        const emu::DriveState s = State("CLI0007");
        EXPECT_EQ(s.passwordState, emu::kStateOpen);
        EXPECT_TRUE(emu::PasswordMatches(s, "secret"));
        EXPECT_EQ(s.hint, "the hint");
        EXPECT_EQ(s.attemptCounter, c.attempts);
        Modify("CLI0007", [](emu::DriveState& d) { d.attemptCounter = 0; });
    }
}

// The hint of a drive whose page cannot be read is not made up: the failure's
// code comes back and nothing is printed for a hint.
TEST_P(CliTest, HintFailsWhenTheDriveCannotBeRead) {
    ASSERT_EQ(Sva("set-password E --hint 'the hint' --password-stdin", "secret\nsecret\n").status,
              0);
    const std::string trace = (root_ / "hint-trace.log").string();
    ASSERT_EQ(Sva("hint E --trace " + trace).text, "the hint\n");
    // The hint's own read is the last command the drive gets: it fails, whatever
    // came before. The trace also holds commands to other disks, so the last
    // index the drive sees is found from the top.
    int sent = 0;
    for (char ch : ReadFile(trace)) sent += ch == '\n' ? 1 : 0;
    ASSERT_GT(sent, 0);
    ToolOutput failed;
    for (int k = sent; k > 0; --k) {
        Modify("CLI0007", [&](emu::DriveState& d) {
            emu::Fault fault;
            fault.kind = emu::Fault::Kind::kTransportError;
            fault.nthCommand = k;
            d.faults = {fault};
        });
        failed = Sva("hint E");
        if (State("CLI0007").faults.empty()) break;
    }
    ASSERT_TRUE(State("CLI0007").faults.empty()) << "the fault was never reached";
    EXPECT_NE(failed.status, SVA_OK);
    EXPECT_EQ(failed.text.find("the hint"), std::string::npos) << failed.text;
    EXPECT_EQ(failed.text.rfind("sva: ", 0), 0u) << failed.text;
    EXPECT_EQ(Sva("hint E").text, "the hint\n");
}

INSTANTIATE_ON_BACKENDS(CliTest);

}  // namespace
