// The svasim tool, run as the user runs it.
#include <nlohmann/json.hpp>

#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SvasimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svasim-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = (root_ / "machine").string();
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(root_, ec);
    }
    // Runs svasim with these arguments; standard error joins standard output.
    CommandOutput Svasim(const std::string& args) {
        return RunShell(std::string(SVASIM_PATH) + " " + args + " 2>&1");
    }
    fs::path root_;
    std::string dir_;
};

TEST_F(SvasimTest, ShowDescribesDrivesOfEveryMode) {
    ASSERT_EQ(Svasim("init " + dir_ + " --os xp").status, 0);
    for (const char* add : {"--serial S7 --mode 7 --capacity 512M --letters E,F",
                            "--serial S8 --mode 8 --capacity 131072s --letters G",
                            "--serial S21 --mode 21 --capacity 256M --letters H,I",
                            "--serial S3 --mode 3 --capacity 64M --write-protect 0"}) {
        const auto r = Svasim("add-drive " + dir_ + " " + add);
        ASSERT_EQ(r.status, 0) << add << ": " << r.out;
    }
    ASSERT_EQ(Svasim("window " + dir_ + " add " + Quote("Removable Disk (F:)")).status, 0);
    ASSERT_EQ(Svasim("fault " + dir_ + " S7 status --opcode 28 --sense 3,11,0").status, 0);
    ASSERT_EQ(Svasim("unplug " + dir_ + " S8").status, 0);

    const auto shown = Svasim("show " + dir_ + " --json");
    ASSERT_EQ(shown.status, 0) << shown.out;
    const json report = json::parse(shown.out);
    EXPECT_EQ(report["machine"]["os"], "xp");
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
        EXPECT_EQ(d["plugged"], expected[i].plugged);
        EXPECT_EQ(d["passwordState"], "none");
        std::vector<std::string> units;
        for (const auto& u : d["units"]) {
            units.push_back(u["letter"].get<std::string>() + " " + u["kind"].get<std::string>() +
                            " " + u["partition"].get<std::string>());
        }
        EXPECT_EQ(units, expected[i].units);
    }
    EXPECT_EQ(report["drives"][0]["faults"][0]["opcode"], 0x28);
    EXPECT_EQ(report["drives"][3]["units"][0]["writeProtected"], true);
    EXPECT_EQ(report["windows"][0]["title"], "Removable Disk (F:)");

    const auto text = Svasim("show " + dir_);
    ASSERT_EQ(text.status, 0);
    for (const char* part : {"Drive S7 (plugged), mode 7", "Drive S8 (unplugged)",
                             "unit 0  H:  cdrom", "\"Removable Disk (F:)\"  close requests: 0",
                             "on opcode 28h", "usb: native identity, HID layout 1"}) {
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    }
    EXPECT_EQ(text.out.find("passwordHash"), std::string::npos);
}

TEST_F(SvasimTest, ExportedPartitionIsWhatFsckChecks) {
    ASSERT_EQ(Svasim("init " + dir_).status, 0);
    ASSERT_EQ(
        Svasim("add-drive " + dir_ + " --serial EX --mode 7 --capacity 128M --letters E,F").status,
        0);
    sim::SimPlatform platform(dir_);
    auto machine = sim::Machine::Open(dir_, nullptr);
    std::uint32_t clusters = 0;
    const auto image = MakeFatImage(root_, machine->Drive("EX")->units[1].view.sectorCount,
                                    "-F 16 -n PUBLIC", &clusters);
    WriteImage(platform, 'F', 0, image);

    const std::string file = (root_ / "public.img").string();
    ASSERT_EQ(Svasim("export " + dir_ + " EX public " + file).status, 0);
    const auto fsck = RunShell("fsck.fat -n " + Quote(file) + " 2>&1");
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_EQ(fs::file_size(file), image.size());
    const auto label = RunShell("mlabel -i " + Quote(file) + " -s :: 2>&1");
    EXPECT_NE(label.out.find("PUBLIC"), std::string::npos) << label.out;
}

TEST_F(SvasimTest, ErrorsAreOneLineAndEverySubcommandHasHelp) {
    ASSERT_EQ(Svasim("init " + dir_).status, 0);
    for (const char* bad :
         {"add-drive DIR --serial X --mode 7 --capacity 12Q",
          "add-drive DIR --serial ../x --mode 7 --capacity 64M",
          "add-drive DIR --serial X --mode 7 --capacity 64M --letters C", "plug DIR NOSUCH",
          "show /nonexistent", "init DIR", "fault DIR NOSUCH clear",
          "export DIR NOSUCH public /dev/null", "fault DIR X status", "frobnicate"}) {
        std::string args = bad;
        if (auto at = args.find("DIR"); at != std::string::npos) args.replace(at, 3, dir_);
        const auto r = Svasim(args);
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << bad << ":\n" << r.out;
    }
    for (const char* sub :
         {"init", "add-drive", "show", "unplug", "plug", "window", "export", "fault"}) {
        const auto r = Svasim(std::string(sub) + " --help");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << sub;
    }
}

}  // namespace
}  // namespace simtest
