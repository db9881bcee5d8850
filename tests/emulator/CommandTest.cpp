// Media access, write protection and the partition boundary.
#include <gtest/gtest.h>

#include "DriveFixture.h"

namespace emu::test {
namespace {

// Byte i is seed + i * 7 cut to eight bits, so seed 1 starts 1, 8, 15. Since 512 * 7 is a multiple
// of 256, each sector starts at the seed again and holds the same bytes.
std::vector<std::uint8_t> Pattern(std::size_t sectors, std::uint8_t seed) {
    std::vector<std::uint8_t> data(sectors * 512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

TEST(MediaTest, WritesLandInTheUnitsPartitionAndReadBack) {
    TestDrive t{Config(7)};
    const auto data = Pattern(3, 1);
    const std::uint64_t publicSize = t.drive->PartitionSectors("public");
    // Starting three sectors before the end makes the transfer finish on the unit's last sector,
    // the highest address a write may touch. In mode 7 slot 1 is the public unit and slot 0 the
    // secure one.
    const CommandResult written = t.Write(1, static_cast<std::uint32_t>(publicSize - 3), data);
    ASSERT_EQ(written.status, 0);
    EXPECT_EQ(written.transferred, data.size());

    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(t.Read(1, static_cast<std::uint32_t>(publicSize - 3), back).status, 0);
    EXPECT_EQ(back, data);
    // Reading by partition bypasses the command path, so a write and a read that shared the same
    // wrong offset would still be caught here.
    ASSERT_TRUE(t.drive->ReadPartition("public", publicSize - 3, 3, back.data()));
    EXPECT_EQ(back, data);
    // The first sectors of the secure partition lie right behind it and stay clear.
    ASSERT_TRUE(t.drive->ReadPartition("secure", 0, 3, back.data()));
    EXPECT_EQ(back, std::vector<std::uint8_t>(data.size(), 0));

    // Over HID the selector in byte 11 picks the unit.
    ASSERT_EQ(t.Write(0, 5, data, Via::kHid).status, 0);
    ASSERT_TRUE(t.drive->ReadPartition("secure", 5, 3, back.data()));
    EXPECT_EQ(back, data);
}

TEST(MediaTest, WritePastTheUnitIsOutOfRange) {
    TestDrive t{Config(7)};
    const auto size = static_cast<std::uint32_t>(t.drive->PartitionSectors("public"));
    // The first sector still fits and the second does not; the command must fail as a whole.
    EXPECT_EQ(SenseOf(t.Write(1, size - 1, Pattern(2, 0))), kOutOfRange);
    EXPECT_EQ(SenseOf(t.Write(1, size, Pattern(1, 0))), kOutOfRange);
    // 0xFFFFFFFF plus one sector wraps to 0 in 32 bits, so this case fails if the bounds check
    // adds in that width.
    EXPECT_EQ(SenseOf(t.Write(1, 0xFFFFFFFF, Pattern(1, 0))), kOutOfRange);
    std::vector<std::uint8_t> back(512);
    ASSERT_TRUE(t.drive->ReadPartition("secure", 0, 1, back.data()));
    EXPECT_EQ(back, std::vector<std::uint8_t>(512, 0)) << "nothing spilled over";
}

TEST(MediaTest, WriteWithLessDataThanItsCountIsRefused) {
    TestDrive t{Config(7)};
    // Bytes 7 and 8 ask for two sectors, 1024 bytes, while the buffer brings 512. The 'P' and 'H'
    // markers are in place, so the count is what has to be refused.
    std::vector<std::uint8_t> data(512);
    const CommandResult result =
        t.Send(1, {0x2A, 0, 0, 0, 0, 0, 'P', 0, 2, 'H'}, 0, data.data(), 512);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(SenseOf(result)[0], 0x05);
}

// Over HID a write also needs 'S' in byte 10, as the Write helper sets it; here that byte is 0
// while byte 11 still selects unit 1.
TEST(MediaTest, HidWriteWithoutItsMarkersIsRefused) {
    TestDrive t{Config(7)};
    std::vector<std::uint8_t> data(512);
    const CommandResult result =
        t.Send(0, {0x2A, 0, 0, 0, 0, 0, 'P', 0, 1, 'H', 0, 1}, 0, data.data(), 512, Via::kHid);
    EXPECT_EQ(result.status, 2);
}

TEST(MediaTest, ProtectedUnitsReportItAndRefuseWrites) {
    DriveConfig config = Config(7);
    config.writeProtectSlot = 1;
    TestDrive t{config};
    std::uint8_t mode[8] = {};
    // MODE SENSE(10) returns its write-protect flag in bit 7 of header byte 3. Byte 4 of the
    // command names the unit, which lets the HID call below ask about unit 1 through slot 0.
    ASSERT_EQ(t.Send(1, {0x5A, 0, 0, 0, 1}, 1, mode, 8).status, 0);
    EXPECT_EQ(mode[3] & 0x80, 0x80);
    ASSERT_EQ(t.Send(0, {0x5A, 0, 0, 0, 0}, 1, mode, 8).status, 0);
    EXPECT_EQ(mode[3] & 0x80, 0);
    EXPECT_EQ(SenseOf(t.Write(1, 0, Pattern(1, 0))), kProtected);
    EXPECT_EQ(t.Write(0, 0, Pattern(1, 0)).status, 0);

    // The CD-ROM unit is read-only whatever the configuration says.
    TestDrive cd{Config(21, 65536, true)};
    ASSERT_EQ(cd.Send(0, {0x5A, 0, 0, 0, 1}, 1, mode, 8, Via::kHid).status, 0);
    EXPECT_EQ(mode[3] & 0x80, 0x80);
    EXPECT_EQ(SenseOf(cd.Write(1, 0, Pattern(1, 0))), kProtected);
}

TEST(MediaTest, FillClearsSectorsOfTheSelectedUnit) {
    TestDrive t{Config(7, 65536, true)};
    ASSERT_EQ(t.Write(1, 100, Pattern(4, 9), Via::kHid).status, 0);
    // 06h 86h: LBA 101 LE, two sectors LE, unit 1 in byte 10.
    EXPECT_EQ(t.Send(0, {0x06, 0x86, 101, 0, 0, 0, 2, 0, 0, 0, 1}, 2, nullptr, 0, Via::kHid).status,
              0);
    std::vector<std::uint8_t> back(4 * 512);
    ASSERT_TRUE(t.drive->ReadPartition("public", 100, 4, back.data()));
    const auto expected = Pattern(4, 9);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, expected.begin()));
    // Sectors 100 to 103 were written and the fill covers 101 and 102, which are bytes 512 to 1535
    // of the buffer. The neighbours on both sides must keep the pattern, which exposes a start or
    // count that is off by one.
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 512, back.begin() + 1536),
              std::vector<std::uint8_t>(1024, 0));
    EXPECT_TRUE(std::equal(back.begin() + 1536, back.end(), expected.begin() + 1536));
}

struct BoundaryCase {
    const char* name;
    int units;  // requested public size in units; -1: one sector more than 4 units
    bool lockFirst;
    std::uint8_t confirm;
    bool accepted;
};

class BoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, SetPartitionSizeAcceptsWholeUnitsLeavingTheSecureSideOne) {
    const BoundaryCase& c = GetParam();
    DriveConfig config = Config(7, 65536);
    config.unitSectors = 1024;
    config.hiddenSectors = 1024;  // 63 usable units
    TestDrive t{config};
    if (c.lockFirst) {
        t.WriteBlock("", "pw", "");
        t.Submit("pw");
    }
    const std::uint64_t before = t.state.publicSectors;
    const std::uint32_t size = c.units < 0 ? 4 * 1024 + 1 : c.units * 1024;
    const auto answer = t.SetPartitionSize(size, c.confirm);
    EXPECT_EQ(answer[1], c.accepted ? kResultOk : kResultRefused);
    EXPECT_EQ(t.state.publicSectors, c.accepted ? size : before);
    EXPECT_EQ(Be32(&t.ReadPage("INFO")[508]), t.state.publicSectors);
    if (c.accepted) {
        EXPECT_EQ(t.drive->PartitionSectors("public"), size);
        // What the public side does not take goes to the secure side: with four units, 64512 -
        // 4096 leaves 60416 sectors.
        EXPECT_EQ(t.drive->PartitionSectors("secure"), 63u * 1024 - size);
        // The resize changes both units, so each owes an attention report. The INFO page read
        // above went through slot 0 and must not have used it up.
        EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
        EXPECT_EQ(SenseOf(t.TestUnitReady(1)), kAttention);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoundaryTest,
                         ::testing::Values(BoundaryCase{"fourUnits", 4, false, 0xA5, true},
                                           BoundaryCase{"allButOne", 62, false, 0xA5, true},
                                           BoundaryCase{"secureEmpty", 63, false, 0xA5, false},
                                           BoundaryCase{"zero", 0, false, 0xA5, false},
                                           BoundaryCase{"notWholeUnits", -1, false, 0xA5, false},
                                           BoundaryCase{"unconfirmed", 4, false, 0x00, false},
                                           BoundaryCase{"locked", 4, true, 0xA5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
