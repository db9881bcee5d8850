/*
 * Checks the layout computed from a unit's sector count and the drive's hints, without writing a
 * disk. Fixed rows pin exact results, including those next to the sizes where FAT12 gives way to
 * FAT16 and FAT16 to FAT32. Sweeps across sizes then test the rules a layout must keep: aligned
 * data, cluster counts that fit the type, and a FAT long enough for its clusters. The rounding and
 * cluster-size helpers are also tested on their own.
 */
#include <gtest/gtest.h>

#include "sdk/FatLayout.h"

using sva::ComputeFatLayout;
using sva::Fat32Hints;
using sva::FatType;

namespace {

// Only unit is an input. The other fields are the expected layout, with spc in sectors per cluster
// and fat the length of one FAT copy.
struct LayoutCase {
    std::uint32_t unit;
    FatType type;
    std::uint32_t start;
    std::uint32_t heads;
    std::uint32_t spc;
    std::uint32_t fat;
    std::uint32_t reserved;
};
// GoogleTest finds this overload by argument lookup and uses it when it prints a row, which would
// otherwise appear as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.unit << " sectors";
}

class FatLayoutCases : public testing::TestWithParam<LayoutCase> {};

TEST_P(FatLayoutCases, MatchesTheWorkedNumbers) {
    const LayoutCase& c = GetParam();
    const auto l = ComputeFatLayout(c.unit, Fat32Hints{0, 8192});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->type, c.type);
    EXPECT_EQ(l->partitionStart, c.start);
    EXPECT_EQ(l->partitionSectors, c.unit - c.start);
    EXPECT_EQ(l->geometry.heads, c.heads);
    // Cylinders come from the whole unit, not the partition, and a partial one is dropped: 1000000
    // / 32 / 16 gives 1953.
    EXPECT_EQ(l->geometry.cylinders, c.unit / 32 / c.heads);
    EXPECT_EQ(l->sectorsPerCluster, c.spc);
    EXPECT_EQ(l->sectorsPerFat, c.fat);
    EXPECT_EQ(l->reservedSectors, c.reserved);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, FatLayoutCases,
    testing::Values(
        // FAT12 partition of 30000 sectors: r = 8, u = 3750, F = 11, reserved 9 - (55 mod 8).
        LayoutCase{30032, FatType::kFat12, 32, 2, 8, 11, 2},
        // The last FAT12 unit, and the first FAT16 one.
        LayoutCase{32679, FatType::kFat12, 32, 2, 8, 12, 8},
        LayoutCase{32680, FatType::kFat16, 8064, 2, 1, 256, 32},
        // FAT16 partition of 100000 sectors: F settles at 195, rounds to 196, then 256.
        LayoutCase{108064, FatType::kFat16, 8064, 16, 2, 256, 32},
        LayoutCase{1000000, FatType::kFat16, 8064, 16, 16, 256, 32},
        // The last FAT16 unit: F rounds to exactly 256, which takes the 512 step.
        LayoutCase{4194303, FatType::kFat16, 8064, 16, 64, 512, 32},
        // The first FAT32 unit: 32-sector clusters; cluster 3 at 8064 + 2 x 1024 rounded
        // up to the 8192-sector unit: reserved = 16384 - 10112 - 32.
        LayoutCase{4194304, FatType::kFat32, 8064, 16, 32, 1024, 6240}));

TEST(FatLayout, ReservedAreaAlignsTheDataArea) {
    for (std::uint32_t unit : {200u, 5000u, 30032u, 32679u}) {
        const auto l = ComputeFatLayout(unit, {});
        ASSERT_TRUE(l) << unit;
        // The sum is the reserved area, two FATs and a 32-sector root directory. For 30032 it is 2
        // + 22 + 32 = 56, a multiple of 8.
        EXPECT_EQ((l->reservedSectors + 2 * l->sectorsPerFat + 32) % 8, 0u) << unit;
    }
    for (std::uint32_t unit : {32680u, 65536u, 108064u, 2000000u, 4194303u}) {
        const auto l = ComputeFatLayout(unit, {});
        ASSERT_TRUE(l) << unit;
        // For 32680 the sum is 32 + 512 + 32 = 576 = 18 x 32. The partition start 8064 is 252 x
        // 32, so the data is also aligned from the unit's first sector.
        EXPECT_EQ((l->reservedSectors + 2 * l->sectorsPerFat + 32) % 32, 0u) << unit;
    }
}

// A size first rounds up to a multiple of 4, then climbs to a step. A rounded 256 or 512 moves on
// to the next step, so 252 gives 256 but 253 gives 512. 1024 stays, and above it only the first
// rounding is left.
TEST(FatLayout, Fat16FatSizesStepUp) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {96, 256},  {195, 256},  {252, 256},  {253, 512},   {256, 512},   {300, 512},
        {508, 512}, {509, 1024}, {512, 1024}, {1021, 1024}, {1024, 1024}, {1030, 1032}};
    for (auto [settled, expected] : cases) {
        EXPECT_EQ(sva::RoundFat16Sectors(settled), expected) << settled;
    }
}

TEST(FatLayout, ClusterCountsStayInsideEachType) {
    for (std::uint32_t unit = 128; unit <= 32679; unit += 997) {
        const auto l = ComputeFatLayout(unit, {});
        ASSERT_TRUE(l) << unit;
        // Readers tell the FAT type from the cluster count, so a count past the limit would make
        // them decode the table with the wrong entry width.
        EXPECT_LT(l->DataClusters(), 4085u) << unit;
        // Both sides count 4-bit units, three to a FAT12 entry; the 2 is for reserved entries 0
        // and 1. Unit 30032 has 3743 clusters: 11 x 1024 = 11264 covers 3745 x 3 = 11235.
        EXPECT_GE(l->sectorsPerFat * 512 * 2, (l->DataClusters() + 2) * 3) << unit;
    }
    for (std::uint32_t unit = 32680; unit <= 0x3FFFFF; unit += 65599) {
        const auto l = ComputeFatLayout(unit, {});
        ASSERT_TRUE(l) << unit;
        EXPECT_GE(l->DataClusters(), 4085u) << unit;
        EXPECT_LT(l->DataClusters(), 65525u) << unit;
        EXPECT_GE(l->sectorsPerFat * 256, l->DataClusters() + 2) << unit;
    }
    for (std::uint64_t unit = 0x400000; unit <= 0x8000000; unit = unit * 3 / 2) {
        for (std::uint8_t byte : {0x00, 0x08, 0x48, 0x81}) {
            const auto l = ComputeFatLayout(static_cast<std::uint32_t>(unit), {byte, 8192});
            ASSERT_TRUE(l) << unit;
            EXPECT_GE(l->DataClusters(), 65525u) << unit;
            // A sector holds 128 entries of 32 bits, against 256 of 16 bits in the FAT16 check
            // above.
            EXPECT_GE(l->sectorsPerFat * 128, l->DataClusters() + 2) << unit;
            EXPECT_EQ(l->sectorsPerFat % 8, 0u);
        }
    }
}

TEST(FatLayout, Fat32PutsClusterThreeOnAUnitBoundary) {
    const std::uint32_t units[] = {1, 64, 8192, 0x20100};
    for (std::uint32_t unit : units) {
        for (std::uint32_t size : {0x400000u, 0x1000000u, 0x7FFFFFFu}) {
            const auto l = ComputeFatLayout(size, {0x00, unit});
            ASSERT_TRUE(l);
            EXPECT_GE(l->reservedSectors, sva::kFat32MinReservedSectors);
            // The root directory is cluster 2, so one cluster further on is cluster 3.
            const std::uint32_t cluster3 = l->RootStart() + l->sectorsPerCluster;
            if (unit <= 0xFFFF) {
                EXPECT_EQ(cluster3 % unit, 0u) << "unit " << unit << " size " << size;
            } else {
                // No boundary within reach of the 16-bit reserved field.
                EXPECT_EQ(l->reservedSectors, sva::kFat32UnalignedReservedSectors);
            }
        }
    }
    // An alignment unit of 0 gives no boundary to aim at and takes the same fixed reserved size as
    // one out of reach.
    const auto unaligned = ComputeFatLayout(0x1000000, {0x00, 0});
    ASSERT_TRUE(unaligned);
    EXPECT_EQ(unaligned->reservedSectors, sva::kFat32UnalignedReservedSectors);
}

TEST(FatLayout, Fat32ClusterSizeFollowsTheDrivePreference) {
    // byte -> sectors per cluster the drive prefers
    const std::pair<std::uint8_t, std::uint32_t> prefs[] = {
        {0x00, 4},  {0x01, 8},  {0x08, 32}, {0x41, 32}, {0x4D, 128},
        {0x54, 32}, {0x68, 64}, {0x74, 64}, {0x82, 16}, {0x2C, 16}};
    for (auto [byte, spc] : prefs) EXPECT_EQ(sva::PreferredFat32ClusterSize(byte), spc) << +byte;

    // Below 32 GiB at least 32; above, at least the size table's value.
    EXPECT_EQ(ComputeFatLayout(0x1000000, {0x00, 8192})->sectorsPerCluster, 32u);
    // The minimum only raises a preference: at 8 GiB a preferred 4 becomes 32, while 128 is kept.
    EXPECT_EQ(ComputeFatLayout(0x1000000, {0x4D, 8192})->sectorsPerCluster, 128u);
    EXPECT_EQ(ComputeFatLayout(0x9000000, {0x00, 8192})->sectorsPerCluster, 128u);
    EXPECT_EQ(ComputeFatLayout(0x6000000, {0x00, 8192})->sectorsPerCluster, 64u);
}

TEST(FatLayout, RefusesUnitsTooSmallForAFileSystem) {
    EXPECT_FALSE(ComputeFatLayout(0, {}));
    EXPECT_FALSE(ComputeFatLayout(sva::kMinUnitSectors - 1, {}));
    EXPECT_TRUE(ComputeFatLayout(sva::kMinUnitSectors, {}));
}

}  // namespace
