// What the machine mounts on a drive letter: free space from the unit's FAT
// file system, the folder that holds its files, and the system tools.
#include <fstream>

#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// Puts one drive with a secure unit E: and a public unit F: on the machine. Tests change sectors
// through platform_ or drive state through machine_, then check what the platform reports for the
// letters.
class VolumeFileSystemTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        AddDrive("FS", 7, 262144, {'E', 'F'});  // 128 MiB: secure E:, public F:
        // Asked of the machine because the drive's 262144 sectors are not the size of F: alone.
        publicSectors_ = machine_->Drive("FS")->units[1].view.sectorCount;
    }

    // Formats F: with mkfs.fat and returns the clusters fsck.fat counts.
    std::uint32_t FormatPublic(const std::string& mkfsArgs, std::uint32_t at = 0) {
        std::uint32_t clusters = 0;
        // The image shrinks by `at` so that it still ends at the unit's last sector: with `at`
        // 2048 it is 2048 sectors shorter than the unit.
        const auto image = MakeFatImage(root_, publicSectors_ - at, mkfsArgs, &clusters);
        WriteImage(*platform_, 'F', at, image);
        return clusters;
    }

    void WriteFile(const fs::path& file, const std::string& text) {
        // A resolved path need not exist yet, so its folders are made first. The unnamed stream
        // closes at the end of its statement, so the text is in the file when this returns.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    std::uint64_t publicSectors_ = 0;
};

// Compares the reported geometry with the mkfs.fat arguments and the cluster count with
// fsck.fat's, so the expected values do not come from the code under test.
TEST_F(VolumeFileSystemTest, FreeSpaceComesFromTheUnitsFatBootSector) {
    SKIP_WITHOUT_LINUX_TOOLS();
    Drives& drives = platform_->drives();
    DiskFreeSpace space;
    EXPECT_EQ(drives.GetDiskFreeSpace('F', &space), kErrorNotReady);  // no file system yet

    struct Case {
        const char* args;
        std::uint32_t bytesPerSector, sectorsPerCluster;
    };
    // The last case has 1024-byte sectors on a unit addressed in 512-byte ones, so the sector size
    // must come from the boot sector and not from the device.
    for (const Case c :
         {Case{"-F 12 -s 64 -i 1111", 512, 64}, Case{"-F 16 -s 4 -i 2222", 512, 4},
          Case{"-F 32 -s 1 -i 3333", 512, 1}, Case{"-F 16 -S 1024 -s 2 -i 4444", 1024, 2}}) {
        SCOPED_TRACE(c.args);
        const std::uint32_t clusters = FormatPublic(c.args);
        // Asked with a small letter here and a capital above: both must name the same volume.
        ASSERT_EQ(drives.GetDiskFreeSpace('f', &space), 0u);
        EXPECT_EQ(space.bytesPerSector, c.bytesPerSector);
        EXPECT_EQ(space.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(space.totalClusters, clusters);
        EXPECT_EQ(space.freeClusters, clusters);
    }
}

// Puts the file system at sector 2048 and a partition table in sector 0. The cluster count can
// only match if the start sector in the table is followed.
TEST_F(VolumeFileSystemTest, FreeSpaceFollowsAPartitionTableToItsFirstPartition) {
    SKIP_WITHOUT_LINUX_TOOLS();
    const std::uint32_t start = 2048;
    const std::uint32_t clusters = FormatPublic("-F 16 -i 5555", start);
    // The first table entry begins at byte 446, with its type at +4, start at +8 and length at
    // +12. Both numbers are stored low byte first, so 2048 (0x800) becomes 00 08 00 00. The bytes
    // 55 AA at the end mark the sector as a partition table.
    std::vector<std::uint8_t> mbr(512);
    mbr[446] = 0x00;
    mbr[446 + 4] = 0x06;
    for (int i = 0; i < 4; ++i) mbr[446 + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    const auto size = static_cast<std::uint32_t>(publicSectors_ - start);
    for (int i = 0; i < 4; ++i) mbr[446 + 12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_EQ(WriteSectors(*platform_, 'F', 0, 1, mbr.data()).status, 0);

    DiskFreeSpace space;
    ASSERT_EQ(platform_->drives().GetDiskFreeSpace('F', &space), 0u);
    EXPECT_EQ(space.totalClusters, clusters);
}

// Tells two failures apart: a locked unit keeps its letter but is not ready, while K:, which no
// drive has, is not found. C: answers although no test attaches it.
TEST_F(VolumeFileSystemTest, LockedOrAbsentVolumesAreNotReady) {
    Drives& drives = platform_->drives();
    ASSERT_TRUE(machine_->ModifyDrive(
        "FS", [](emu::DriveState& s) { s.passwordState = emu::kStateLocked; }, nullptr));
    // Confirms that the password state really took the secure unit away, so that the errors below
    // are due to the lock.
    ASSERT_FALSE(machine_->Drive("FS")->units[0].view.ready);
    DiskFreeSpace space;
    EXPECT_EQ(drives.GetDiskFreeSpace('E', &space), kErrorNotReady);
    EXPECT_FALSE(drives.ResolveDrivePath("E:/app.exe"));
    EXPECT_EQ(drives.GetDiskFreeSpace('K', &space), kErrorFileNotFound);
    ASSERT_EQ(drives.GetDiskFreeSpace('C', &space), 0u);
    EXPECT_GE(space.totalClusters, 2u);
}

TEST_F(VolumeFileSystemTest, DrivePathsStayInsideTheirVolume) {
    SKIP_WITHOUT_LINUX_TOOLS();
    Drives& drives = platform_->drives();
    FormatPublic("-F 16 -i 6666");
    const auto file = drives.ResolveDrivePath("F:\\dir\\app.exe");
    ASSERT_TRUE(file);
    // A small letter, forward slashes and a `.` component must lead to the same host path. The
    // file is never created, so resolving does not depend on its existence.
    EXPECT_EQ(drives.ResolveDrivePath("f:/dir/./app.exe"), file);
    EXPECT_EQ(drives.DriveLetterOfPath(*file), 'F');
    const auto root = drives.ResolveDrivePath("F:");
    ASSERT_TRUE(root);
    EXPECT_EQ(file->parent_path().parent_path(), *root);

    // Covers `..` in both slash styles, a host path without a letter and a colon inside a name. In
    // F:/dir/../../x one step down and two up end one level above the volume's root.
    for (const char* escape : {"F:/../FS/secure/x", "F:\\..\\..\\machine.json", "F:/dir/../../x",
                               "F:/..", "/etc/passwd", "F:/a:b"}) {
        EXPECT_FALSE(drives.ResolveDrivePath(escape)) << escape;
    }
    // This folder belongs to the machine but lies in no volume, so it has no letter.
    EXPECT_FALSE(drives.DriveLetterOfPath(dir_ / "drives"));
    const auto system = drives.ResolveDrivePath("C:/Users/me/AppData/app.exe");
    ASSERT_TRUE(system);
    EXPECT_EQ(drives.DriveLetterOfPath(*system), 'C');
}

// The two formats differ only in the volume ID given with -i, 7777 and then 8888, and that must be
// enough to count as a new file system.
TEST_F(VolumeFileSystemTest, ReformattingEmptiesTheVolumesFiles) {
    SKIP_WITHOUT_LINUX_TOOLS();
    Drives& drives = platform_->drives();
    FormatPublic("-F 16 -i 7777");
    const auto file = drives.ResolveDrivePath("F:/kept.txt");
    ASSERT_TRUE(file);
    WriteFile(*file, "data");
    ASSERT_EQ(drives.ResolveDrivePath("F:/kept.txt"), file);  // same file system: kept
    EXPECT_TRUE(fs::exists(*file));

    FormatPublic("-F 16 -i 8888");  // a new file system on the unit
    // The format above only wrote sectors of the unit. The path is resolved again before the host
    // file is looked for, so that the platform has met the new file system by then.
    ASSERT_TRUE(drives.ResolveDrivePath("F:/kept.txt"));
    EXPECT_FALSE(fs::exists(*file));
}

TEST_F(VolumeFileSystemTest, FormatToolEmptiesTheVolumeAndConvertKeepsIt) {
    SKIP_WITHOUT_LINUX_TOOLS();
    Drives& drives = platform_->drives();
    FormatPublic("-F 32 -i 9999");
    const auto file = *drives.ResolveDrivePath("F:/app.exe");
    WriteFile(file, "program");

    Desktop& desktop = platform_->desktop();
    const ToolRun convert = desktop.ConvertToNtfs('F');
    EXPECT_EQ(convert.error, 0u);
    EXPECT_EQ(convert.exitCode, 0u);
    EXPECT_TRUE(fs::exists(file));

    const ToolRun format = desktop.FormatNtfs('F', "PUBLIC");
    EXPECT_EQ(format.exitCode, 0u);
    // Checked without resolving the path first, unlike in the reformatting test: the tool itself
    // must have emptied the folder by the time it returns.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(drives.ResolveDrivePath("F:/app.exe"), file);  // mounted again, still empty

    EXPECT_EQ(desktop.FormatNtfs('Q', "PUBLIC").exitCode, 1u);
    EXPECT_EQ(desktop.ConvertToNtfs('Q').exitCode, 1u);
    const auto runs = machine_->ToolRuns();
    // The count includes the two runs on Q:, which has no volume. A tool that fails with exit code
    // 1 is still recorded, in the order of the calls.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].commandLine, "convert F: /X /FS:NTFS");
    EXPECT_EQ(runs[1].commandLine, "format F: /v:PUBLIC /X /Q /A:64K /FS:NTFS /backup");
}

}  // namespace
}  // namespace simtest
