/*
 * Judges a formatted image with independent Linux tools and compares what they print with the
 * expected layout and label. The whole-unit check verifies the partition table, copies the
 * partition into a file of its own and hands that to the partition check, which runs fsck.fat,
 * blkid and mtools in turn. The partition check does not look for the tools itself, so a caller
 * must ask for their availability first, as the whole-unit check does.
 */
#include "FatToolChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "TestHost.h"
#include "ToolRun.h"

namespace {

// Relies on the enumerators having the FAT width as their value, so that kFat16 gives "FAT16", the
// form blkid reports as VERSION.
std::string TypeName(sva::FatType type) {
    return "FAT" + std::to_string(static_cast<int>(type));
}

// fsck.fat's remarks that the layout causes on purpose: the boot sector's label
// field holds the type name, and FAT32's free-cluster count is left unknown.
// Any other line is damage.
bool ExpectedFsckLine(const std::string& line) {
    static const std::regex allowed[] = {
        std::regex(R"(fsck\.fat \S+ \(.*\))"),
        std::regex(
            R"(Volume label '.*' stored in root directory and label 'FAT(12|16|32)' stored in boot sector and different\.)"),
        std::regex(R"(  Auto-copying volume label from root directory to boot sector\.)"),
        std::regex(
            R"(Label in boot sector is 'FAT(12|16|32)', but there is no volume label in root directory\.)"),
        std::regex(R"(  Auto-removing label from boot sector\.)"),
        std::regex(R"(Free cluster summary uninitialized \(should be \d+\))"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(R"(.*: \d+ files, \d+/\d+ clusters)"),
        std::regex(""),
    };
    for (const std::regex& r : allowed) {
        // The whole line must match, so an allowed remark with anything added to it still counts
        // as damage.
        if (std::regex_match(line, r)) return true;
    }
    return false;
}

}  // namespace

bool FatToolsAvailable() {
    // A host without Linux tools is ruled out before the CI test below, so there the checks are
    // skipped even in CI.
    if (testhost::NoLinuxTools()) return false;
    // These are the programs ExpectCleanFat runs; one added there belongs here too.
    for (const char* tool : {"fsck.fat", "blkid", "minfo", "mlabel", "mdir"}) {
        if (ToolAvailable(tool)) continue;
        // A developer without the tools may skip these checks; CI, which installs
        // them, must not pass on checks that looked at nothing.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            ADD_FAILURE() << tool << " is not on PATH (scripts/tools.list names its package)";
        // ADD_FAILURE does not return, so in CI the test stays failed even though the caller then
        // skips.
        return false;
    }
    return true;
}

void ExpectCleanFat(const std::filesystem::path& image, const std::string& label,
                    const sva::FatLayout& layout) {
    const std::string img = "'" + image.string() + "'";

    const ToolOutput fsck = RunTool("fsck.fat -n " + img);
    // With -n nothing is repaired. Status 1 means fsck.fat found something to correct, which the
    // intended remarks can cause, so the line filter below decides.
    EXPECT_TRUE(fsck.status == 0 || fsck.status == 1) << fsck.text;
    std::istringstream lines(fsck.text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(ExpectedFsckLine(line)) << "fsck.fat: " << line;
    }
    // fsck.fat counts the volume label's root entry as a file.
    const std::string files = label.empty() ? "0 files" : "1 files";
    // The slash ties the number to the total, not to the used clusters printed before it.
    const std::string clusters = "/" + std::to_string(layout.DataClusters()) + " clusters";
    EXPECT_NE(fsck.text.find(files), std::string::npos) << fsck.text;
    EXPECT_NE(fsck.text.find(clusters), std::string::npos) << fsck.text;

    // Option -p probes the image itself and bypasses blkid's cache.
    const ToolOutput blkid = RunTool("blkid -p " + img);
    EXPECT_EQ(blkid.status, 0) << blkid.text;
    EXPECT_NE(blkid.text.find("TYPE=\"vfat\""), std::string::npos) << blkid.text;
    EXPECT_NE(blkid.text.find("VERSION=\"" + TypeName(layout.type) + "\""), std::string::npos)
        << blkid.text;
    if (!label.empty()) {
        // The leading space makes LABEL a whole key, so a key that merely ends in LABEL does not
        // match.
        EXPECT_NE(blkid.text.find(" LABEL=\"" + label + "\""), std::string::npos) << blkid.text;
    } else {
        EXPECT_EQ(blkid.text.find(" LABEL="), std::string::npos) << blkid.text;
    }

    // mtools checks the geometry against the partition size unless told not to;
    // the drive's units are not whole cylinders.
    const std::string mt = "MTOOLS_SKIP_CHECK=1 ";
    const ToolOutput minfo = RunTool(mt + "minfo -i " + img + " ::");
    EXPECT_EQ(minfo.status, 0) << minfo.text;
    const ToolOutput mlabel = RunTool(mt + "mlabel -i " + img + " -s ::");
    EXPECT_EQ(mlabel.status, 0) << mlabel.text;
    const std::string said = label.empty() ? "Volume has no label" : "Volume label is " + label;
    EXPECT_NE(mlabel.text.find(said), std::string::npos) << mlabel.text;
    const ToolOutput mdir = RunTool(mt + "mdir -i " + img + " ::");
    EXPECT_EQ(mdir.status, 0) << mdir.text;
    EXPECT_NE(mdir.text.find("No files"), std::string::npos) << mdir.text;
}

void ExpectCleanUnit(const std::filesystem::path& unitImage, const std::string& label,
                     std::uint32_t unitSectors) {
    // GTEST_SKIP returns from this function only; the calling test carries on after the call.
    if (!FatToolsAvailable()) GTEST_SKIP() << "dosfstools, blkid or mtools missing";
    // With alignment unit 0 a FAT32 layout gets the fixed unaligned reserved size. An image
    // formatted with other hints can therefore differ in its cluster count.
    const auto layout = sva::ComputeFatLayout(unitSectors, {0x00, 0});
    ASSERT_TRUE(layout);
    std::ifstream in(unitImage, std::ios::binary);
    std::vector<char> table(512);
    in.read(table.data(), 512);
    // A missing file or one shorter than a sector stops here, before the table bytes are used.
    ASSERT_TRUE(in) << unitImage;
    EXPECT_EQ(static_cast<std::uint8_t>(table[510]), 0x55);
    EXPECT_EQ(static_cast<std::uint8_t>(table[511]), 0xAA);
    std::uint32_t start = 0;
    // Reads the little-endian start from its highest byte down: 80 1F 00 00 becomes 0x1F80 = 8064.
    // The cast keeps a byte such as 0x80 from being sign-extended.
    for (int i = 3; i >= 0; --i) start = start << 8 | static_cast<std::uint8_t>(table[454 + i]);
    EXPECT_EQ(start, layout->partitionStart);

    // The partition alone, for the tools that read a file system from its first byte.
    const auto partition = unitImage.string() + ".partition";
    // Seeks to the start the table names. The product is 64-bit because from sector 8388608 on the
    // byte offset no longer fits 32 bits.
    in.seekg(static_cast<std::streamoff>(std::uint64_t{start} * 512));
    std::ofstream out(partition, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the copy, so the tools see all of it.
    out.close();
    sva::FatLayout read = *layout;
    ExpectCleanFat(partition, label, read);
    // ExpectCleanFat uses no fatal assertions, so this cleanup is reached even when its checks
    // fail.
    std::filesystem::remove(partition);
}
