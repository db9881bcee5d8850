// The `sva` command line on a simulated machine, as a script would run it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SdkFixture.h"
#include "ToolRun.h"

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

TEST_P(CliTest, FailuresGiveTheResultCodeAndItsText) {
    const ToolOutput nodrive = Sva("status Q");
    EXPECT_EQ(nodrive.status, SVA_ERR_DEVICE);
    EXPECT_NE(nodrive.text.find("Device Error"), std::string::npos);
    EXPECT_EQ(Sva("login E --password-stdin", "x\n").status, SVA_ERR_NO_PWD);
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
    const auto drive = TestbedDrive("CLI0007");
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
