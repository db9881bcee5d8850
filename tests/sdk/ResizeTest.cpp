// Moving the boundary between the public and the secure partition.
#include <gtest/gtest.h>

#include <fstream>

#include "FatToolChecks.h"
#include "SdkFixture.h"
#include "emulator/DriveLayout.h"

namespace {

// In sectors: 2048 of 512 bytes are 1 MiB, so a size written as 40 * 2048 is 40 MiB and a whole
// number of units.
constexpr std::uint32_t kUnit = 2048;

// The cases move the boundary through the SDK and then look at the drive's stored public size, the
// partitions' contents and the writes in the trace. A refused resize is expected to show no write
// at all.
class ResizeTest : public OnSimulatedAndLinux<SdkFixture> {
protected:
    // Attaches the drive and lists it, so a case can use its letters at once. A failed ASSERT
    // leaves just this helper, not the calling test.
    void AddResizable(const std::string& serial, int mode, const std::vector<char>& letters,
                      std::uint64_t hidden = 0) {
        emu::DriveConfig config;
        config.serial = serial;
        config.mode = mode;
        config.capacitySectors = 1u << 18;  // 128 MiB
        config.unitSectors = kUnit;
        config.hiddenSectors = hidden;
        AddDrive(config, letters);
        ASSERT_EQ(List(), SVA_OK);
    }
    std::uint32_t Sectors(const std::string& serial, const std::string& partition) {
        return static_cast<std::uint32_t>(
            emu::DriveLayout(State(serial)).Partition(partition).count);
    }
    // The space the limit is measured against; the largest accepted public size is one unit less.
    std::uint64_t Usable(const std::string& serial) {
        return emu::DriveLayout(State(serial)).Usable();
    }
};

TEST_P(ResizeTest, ModeSevenGetsTwoCleanFileSystems) {
    AddResizable("SIZE0007", 7, {'E', 'F'});
    char text[3] = {};
    // Nothing is formatted yet, so a clean file system found later must come from the resize.
    EXPECT_EQ(SVA_CheckMounted('F', text), SVA_ERR_NO_MEDIA);
    // 40 MiB and one sector rounds up to the next unit.
    ASSERT_EQ(SVA_ResizePublicPartition('E', 40 * 2048 + 1, "PUBLIC", "SECURE", 1), SVA_OK);
    // 81921 sectors are 40 units and one sector, so the boundary lands at 41 units, 83968 sectors.
    EXPECT_EQ(State("SIZE0007").publicSectors, 40u * 2048 + kUnit);
    EXPECT_EQ(HeldLocks(), 0);
    ExpectCleanUnit(Export("SIZE0007", "public"), "PUBLIC", Sectors("SIZE0007", "public"));
    ExpectCleanUnit(Export("SIZE0007", "secure"), "SECURE", Sectors("SIZE0007", "secure"));
}

TEST_P(ResizeTest, ModeSevenMountsItsNewFileSystems) {
    SKIP_ON_LINUX(
        "mounting the new file systems is the desktop's automounter's work, and the "
        "testbed has none");
    AddResizable("SIZEMNT7", 7, {'E', 'F'});
    ASSERT_EQ(SVA_ResizePublicPartition('E', 40 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
    char text[3] = {};
    EXPECT_EQ(SVA_CheckMounted('F', text), SVA_OK);
    EXPECT_STREQ(text, "F:");
    EXPECT_EQ(SVA_CheckMounted('E', text), SVA_OK);
}

TEST_P(ResizeTest, ModeEightSwitchesItsOneUnitAndEndsWithoutPassword) {
    AddResizable("SIZE0008", 8, {'G'});
    // One letter stands for both partitions here, yet both must end up formatted. The size is a
    // whole number of units, so it is stored as given.
    ASSERT_EQ(SVA_ResizePublicPartition('G', 30 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
    const auto state = State("SIZE0008");
    EXPECT_EQ(state.publicSectors, 30u * 2048);
    // Mode 8 has a default password set on the way to the sizes, so a finished resize must have
    // taken it off again.
    EXPECT_TRUE(state.passwordState == 0xA0 || state.passwordState == 0xA3);
    EXPECT_EQ(HeldLocks(), 0);
    ExpectCleanUnit(Export("SIZE0008", "public"), "PUBLIC", Sectors("SIZE0008", "public"));
    ExpectCleanUnit(Export("SIZE0008", "secure"), "SECURE", Sectors("SIZE0008", "secure"));
}

TEST_P(ResizeTest, SizesAtTheLimit) {
    // A hidden area of half a unit: the usable space is no whole number of units.
    AddResizable("SIZELIMIT", 7, {'E', 'F'}, kUnit / 2);
    // One unit must remain for the secure partition. As an example, with 100.5 units usable the
    // limit is 99.5 units, or 203776 sectors.
    const std::uint64_t limit = Usable("SIZELIMIT") - kUnit;
    ClearTrace();
    // One sector more than the limit is refused outright instead of being lowered to fit.
    EXPECT_EQ(SVA_ResizePublicPartition('E', static_cast<std::uint32_t>(limit + 1), "P", "S", 1),
              SVA_ERR_PARAM);
    EXPECT_EQ(CountOpcode(0x2A), 0);  // nothing written
    // The limit itself rounds up past it, and is lowered by one unit.
    ASSERT_EQ(SVA_ResizePublicPartition('E', static_cast<std::uint32_t>(limit), "P", "S", 1),
              SVA_OK);
    // Integer division drops the half unit. In the example, 99.5 units would round up to 100,
    // which is past the limit, so the drive gets 99 units, 202752 sectors.
    EXPECT_EQ(State("SIZELIMIT").publicSectors, (limit / kUnit) * kUnit);
    EXPECT_LE(State("SIZELIMIT").publicSectors, limit);
}

TEST_P(ResizeTest, RefusedDrives) {
    AddResizable("SIZEPWD", 7, {'E', 'F'});
    AddDrive("SIZE0021", 21, {'G', 'H'});
    // AddResizable listed the drives before the second one was attached, so they have to be listed
    // again.
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('E', "secret", 0xA2);
    ClearTrace();
    EXPECT_EQ(SVA_ResizePublicPartition('E', 20 * 2048, "P", "S", 1), SVA_ERR_PWD_EXISTS);
    // The same refusal is checked in both states, first open and then locked: what counts is that
    // a password exists, not whether the user is logged in.
    ASSERT_EQ(SVA_Logout('E', "secret", 6, 1), SVA_OK);
    EXPECT_EQ(SVA_ResizePublicPartition('E', 20 * 2048, "P", "S", 1), SVA_ERR_PWD_EXISTS);
    EXPECT_EQ(CountOpcode(0x2A), 0);
    // This drive has no password; it is refused for its mode, with a different code.
    EXPECT_EQ(SVA_ResizePublicPartition('G', 20 * 2048, "P", "S", 1), SVA_ERR_DEVICE);
}

TEST_P(ResizeTest, FormatKindZeroOnlyZeroesThePublicStart) {
    AddResizable("SIZEZERO", 7, {'E', 'F'});
    // The first resize formats the public partition, so its start holds data. Otherwise the zeros
    // found at the end would prove nothing about the second call.
    ASSERT_EQ(SVA_ResizePublicPartition('F', 40 * 2048, "P", "S", 1), SVA_OK);
    ClearTrace();
    ASSERT_EQ(SVA_ResizePublicPartition('F', 20 * 2048, "P", "S", 0), SVA_OK);
    // After the boundary moved (vendor 0Dh with operation 2): one 128-sector write.
    const auto lines = Trace();
    // Keeps the last match, with lines.size() meaning none. Writes before the boundary moved are
    // left out, since they say nothing about the new partition.
    std::size_t moved = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("cdb 0D 00 00 00 00 02") != std::string::npos) moved = i;
    }
    ASSERT_LT(moved, lines.size());
    int writes = 0;
    for (std::size_t i = moved; i < lines.size(); ++i) {
        if (lines[i].find("cdb 2A") == std::string::npos) continue;
        ++writes;
        // In a WRITE(10) command the four bytes after the flags are the start sector, here 0, and
        // the two before the control byte are the length: 00 80 is 128 sectors.
        EXPECT_NE(lines[i].find("cdb 2A 00 00 00 00 00 50 00 80 48"), std::string::npos)
            << lines[i];
    }
    EXPECT_EQ(writes, 1);
    std::ifstream in(Export("SIZEZERO", "public"), std::ios::binary);
    std::vector<char> start(128 * 512);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // ASSERT stops at the first byte that is not zero; EXPECT could report up to 65536 failures.
    for (char b : start) ASSERT_EQ(b, 0);
}

TEST_P(ResizeTest, ModeEightEndsWithoutPasswordEvenWhenFormatsFail) {
    AddResizable("SIZEFAIL8", 8, {'G'});
    emu::Fault fault;
    fault.kind = emu::Fault::Kind::kStatus;
    // No command number is given, so the fault is tied to the opcode and not to one place in the
    // sequence.
    fault.opcode = 0x2A;  // every write fails
    Modify("SIZEFAIL8", [&](emu::DriveState& s) { s.faults.push_back(fault); });
    EXPECT_EQ(SVA_ResizePublicPartition('G', 30 * 2048, "PUBLIC", "SECURE", 1), SVA_ERR_ERASE);
    const auto state = State("SIZEFAIL8");
    // The default password must come off on the failure path too, or the user would be left with a
    // locked drive and a password never chosen.
    EXPECT_TRUE(state.passwordState == 0xA0 || state.passwordState == 0xA3);
    EXPECT_EQ(state.publicSectors, 30u * 2048);  // the boundary still moved
    EXPECT_EQ(HeldLocks(), 0);
}

TEST_P(ResizeTest, EarlyFailureTakesTheDefaultPasswordOffAgain) {
    AddResizable("SIZEEARLY8", 8, {'G'});
    ClearTrace();
    // Too large: refused after the default password was set to reach the sizes.
    const auto limit = static_cast<std::uint32_t>(Usable("SIZEEARLY8") - kUnit);
    EXPECT_EQ(SVA_ResizePublicPartition('G', limit + 1, "P", "S", 1), SVA_ERR_PARAM);
    const auto state = State("SIZEEARLY8");
    EXPECT_TRUE(state.passwordState == 0xA0 || state.passwordState == 0xA3);
    EXPECT_EQ(CountOpcode(0x2A), 0);
}

TEST_P(ResizeTest, BusyVolumesAreReportedAsBusy) {
    SKIP_ON_LINUX(
        "a refused volume lock is the simulated machine's; the testbed's disk nodes "
        "cannot be kept busy by a mount");
    AddResizable("SIZEBUSY", 7, {'E', 'F'});
    // Set after the drive is listed, so it is the resize that meets the refused lock.
    Modify("SIZEBUSY", [](emu::DriveState& s) { s.volumeLocksRefused = true; });
    EXPECT_EQ(SVA_ResizePublicPartition('E', 20 * 2048, "P", "S", 1), SVA_ERR_DEVICE_BUSY);
    // Giving up on a busy volume must not leave another volume locked.
    EXPECT_EQ(HeldLocks(), 0);
}

INSTANTIATE_ON_BACKENDS(ResizeTest);

}  // namespace
