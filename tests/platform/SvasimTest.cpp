// The svasim tool, run as the user runs it.
#include <nlohmann/json.hpp>
#include <sstream>

#include "TestHost.h"
#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets a temporary folder and the path of a machine inside it. The machine does not
// exist until the test runs `init DIR`.
class SvasimTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testhost::MakeTempDir("svasim-test-");
        ASSERT_FALSE(root_.empty());
        dir_ = (root_ / "machine").string();
    }
    void TearDown() override {
        std::error_code ec;
        // The folder stays behind after a failure so that the machine can be examined. The
        // error_code overload keeps a failed removal from throwing out of TearDown.
        if (!HasFailure()) fs::remove_all(root_, ec);
    }
    // Runs svasim with these space-separated arguments, DIR standing for the
    // machine's folder, then `more` as they are; standard error joins standard output.
    testhost::RunResult Svasim(const std::string& args, const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv{SVASIM_PATH};
        std::istringstream words(args);
        // Only a word that is exactly DIR is replaced. Arguments with spaces in them, such as a
        // window title, have to come through `more`, because `args` is split at white space.
        for (std::string word; words >> word;) argv.push_back(word == "DIR" ? dir_ : word);
        argv.insert(argv.end(), more.begin(), more.end());
        return testhost::Run(argv);
    }
    fs::path root_;
    std::string dir_;
};

// Each command is a process of its own, so what `show` reports at the end can only have reached it
// through the machine's folder. The JSON form is compared field by field, the text form by a few
// fragments.
TEST_F(SvasimTest, ShowDescribesDrivesOfEveryMode) {
    ASSERT_EQ(Svasim("init DIR --os xp").status, 0);
    for (const char* add : {"--serial S7 --mode 7 --capacity 512M --letters E,F",
                            "--serial S8 --mode 8 --capacity 131072s --letters G",
                            "--serial S21 --mode 21 --capacity 256M --letters H,I",
                            "--serial S3 --mode 3 --capacity 64M --write-protect 0"}) {
        const auto r = Svasim(std::string("add-drive DIR ") + add);
        ASSERT_EQ(r.status, 0) << add << ": " << r.output;
    }
    ASSERT_EQ(Svasim("window DIR add", {"Removable Disk (F:)"}).status, 0);
    ASSERT_EQ(Svasim("fault DIR S7 status --opcode 28 --sense 3,11,0").status, 0);
    ASSERT_EQ(Svasim("unplug DIR S8").status, 0);

    const auto shown = Svasim("show DIR --json");
    ASSERT_EQ(shown.status, 0) << shown.output;
    const json report = json::parse(shown.output);
    EXPECT_EQ(report["machine"]["os"], "xp");
    // Fatal, because the loop below indexes four drives. They are expected in the order in which
    // they were added.
    ASSERT_EQ(report["drives"].size(), 4u);

    struct Expected {
        const char* serial;
        int mode;
        bool plugged;
        std::vector<std::string> units;  // letter kind partition
    };
    const Expected expected[] = {
        {"S7", 7, true, {"E disk secure", "F disk public"}},
        {"S8", 8, false, {"G disk public"}},
        {"S21", 21, true, {"H cdrom extra", "I disk secure"}},
        {"S3", 3, true, {"D disk public"}},  // no letters asked: the first free one
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& d = report["drives"][i];
        SCOPED_TRACE(expected[i].serial);
        EXPECT_EQ(d["serial"], expected[i].serial);
        EXPECT_EQ(d["mode"], expected[i].mode);
        // S8 was unplugged above, yet its unit and letter G must still be listed.
        EXPECT_EQ(d["plugged"], expected[i].plugged);
        EXPECT_EQ(d["passwordState"], "none");
        std::vector<std::string> units;
        for (const auto& u : d["units"]) {
            // Joining the three fields, as in "E disk secure", lets one vector comparison check
            // the number of units, their order and their content.
            units.push_back(u["letter"].get<std::string>() + " " + u["kind"].get<std::string>() +
                            " " + u["partition"].get<std::string>());
        }
        EXPECT_EQ(units, expected[i].units);
    }
    // The 28 on the command line is read as hexadecimal: the JSON number is 0x28, which is 40, and
    // the text form prints it as 28h.
    EXPECT_EQ(report["drives"][0]["faults"][0]["opcode"], 0x28);
    // The 0 in `--write-protect 0` picks unit 0 and does not mean off, so that unit has to report
    // true.
    EXPECT_EQ(report["drives"][3]["units"][0]["writeProtected"], true);
    EXPECT_EQ(report["windows"][0]["title"], "Removable Disk (F:)");

    const auto text = Svasim("show DIR");
    ASSERT_EQ(text.status, 0);
    for (const char* part : {"Drive S7 (plugged), mode 7", "Drive S8 (unplugged)",
                             "unit 0  H:  cdrom", "\"Removable Disk (F:)\"  close requests: 0",
                             "on opcode 28h", "usb: native identity, HID layout 1"}) {
        EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n" << text.output;
    }
    // The key of the stored password hash must not turn up in the text a user sees.
    EXPECT_EQ(text.output.find("passwordHash"), std::string::npos);
}

// Sends a file system into the public unit by SCSI writes from this process, has a separate svasim
// process export it, and lets the FAT tools judge the result. The two processes share only the
// machine's folder.
TEST_F(SvasimTest, ExportedPartitionIsWhatFsckChecks) {
    SKIP_WITHOUT_LINUX_TOOLS();
    ASSERT_EQ(Svasim("init DIR").status, 0);
    ASSERT_EQ(Svasim("add-drive DIR --serial EX --mode 7 --capacity 128M --letters E,F").status, 0);
    platform::sim::SimPlatform platform(dir_);
    auto machine = platform::sim::Machine::Open(dir_, nullptr);
    std::uint32_t clusters = 0;
    // Unit 1 is the public partition, F:. Making the image exactly as long as the unit is what
    // allows the exported file's size to be compared with the image's below.
    const auto image = MakeFatImage(root_, machine->Drive("EX")->units[1].view.sectorCount,
                                    "-F 16 -n PUBLIC", &clusters);
    // Sector 0 of the unit takes the boot sector itself, so there is no partition table in front
    // and fsck.fat can read the export directly.
    WriteImage(platform, 'F', 0, image);

    const std::string file = (root_ / "public.img").string();
    ASSERT_EQ(Svasim("export DIR EX public", {file}).status, 0);
    const auto fsck = testhost::Run({"fsck.fat", "-n", file});
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_EQ(fs::file_size(file), image.size());
    // mlabel with -s only shows the label, and `::` stands for the image given with -i. Finding
    // PUBLIC, set by mkfs.fat's -n, shows that the content came through and not just a valid empty
    // file system.
    const auto label = testhost::Run({"mlabel", "-i", file, "-s", "::"});
    EXPECT_NE(label.output.find("PUBLIC"), std::string::npos) << label.output;
}

TEST_F(SvasimTest, ErrorsAreOneLineAndEverySubcommandHasHelp) {
    ASSERT_EQ(Svasim("init DIR").status, 0);
    // The cases share the machine made above, which is why a second `init DIR` is among the
    // failures.
    for (const char* bad :
         {"add-drive DIR --serial X --mode 7 --capacity 12Q",
          "add-drive DIR --serial ../x --mode 7 --capacity 64M",
          "add-drive DIR --serial X --mode 7 --capacity 64M --letters C", "plug DIR NOSUCH",
          "show /nonexistent", "init DIR", "fault DIR NOSUCH clear",
          "export DIR NOSUCH public /dev/null", "fault DIR X status", "frobnicate"}) {
        const auto r = Svasim(bad);
        EXPECT_NE(r.status, 0) << bad;
        // Standard error is part of the output, so exactly one line break rules out both a silent
        // failure and a usage text printed after the message.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << bad << ":\n"
                                                                         << r.output;
    }
    for (const char* sub :
         {"init", "add-drive", "show", "unplug", "plug", "window", "export", "fault"}) {
        // Help is asked for without a machine folder or other arguments, so it has to be answered
        // before required arguments are checked.
        const auto r = Svasim(std::string(sub) + " --help");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.output.find("Usage"), std::string::npos) << sub;
    }
}

}  // namespace
}  // namespace simtest
