// `sva` and `svasim` against what a careless user or a broken machine gives
// them: machine files of the wrong shape, input and settings that cannot be used.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CliRobustnessFixture.h"

namespace {

using clitest::Bytes;
using clitest::CliRobustnessTest;
namespace fs = std::filesystem;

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
        const fs::path file = (Machine() / c.file).make_preferred();
        const std::string good = Bytes(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;

        const ToolOutput show = Svasim("show '" + Machine().string() + "'");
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
        RunProgram(SVA_CLI_PATH, "list", "", {{"SVA_SIM", root_.string()}});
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
}

// Without its lock the machine would not order its processes: nothing runs.
TEST_F(CliRobustnessTest, WithoutItsLockTheMachineRunsNothing) {
    std::error_code moved;
    fs::rename(Machine() / "lock", root_ / "lock-aside", moved);
    if (moved) {
        GTEST_SKIP() << "this host moves no file that is open for writing, and the test's own "
                        "machine holds the lock: "
                     << moved.message();
    }
    fs::create_directories(Machine() / "lock");
    const ToolOutput unlocked = Sva("status E");
    EXPECT_EQ(unlocked.status, SVA_ERR_NOT_INIT);
    EXPECT_NE(unlocked.text.find("lock cannot be opened"), std::string::npos) << unlocked.text;
    fs::remove(Machine() / "lock");
    fs::rename(root_ / "lock-aside", Machine() / "lock");
}

}  // namespace
