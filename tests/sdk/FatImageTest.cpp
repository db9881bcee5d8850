// Formatted partitions must be clean for the system's own FAT tools.
#include <gtest/gtest.h>

#include "FatToolChecks.h"
#include "PartitionImageWriter.h"
#include "ToolRun.h"
#include "sdk/FatWriter.h"

namespace {

// One size to format: unit is the sector count handed to the layout computation, deviceFill goes
// unchanged to the image writer.
struct ImageCase {
    std::uint32_t unit;
    bool deviceFill;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in failure
// messages.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.unit << (c.deviceFill ? " sectors, device fill" : " sectors");
}

// Test names may hold only letters, digits and underscores and must be unique; {200, false} gives
// "200_sent".
std::string Name(const testing::TestParamInfo<ImageCase>& info) {
    return std::to_string(info.param.unit) + (info.param.deviceFill ? "_fill" : "_sent");
}

class FatImage : public testing::TestWithParam<ImageCase> {};

TEST_P(FatImage, IsCleanForTheSystemTools) {
    if (!FatToolsAvailable()) GTEST_SKIP() << "dosfstools, blkid or mtools missing";
    const auto& c = GetParam();
    TempDir dir("sva-fat-image");
    const auto layout = sva::ComputeFatLayout(c.unit, {0x00, 8192});
    // Stops here when no layout fits the size, since the lines below dereference it.
    ASSERT_TRUE(layout);
    const auto image = dir.path() / "partition.img";
    PartitionImageWriter w(image, layout->partitionStart, layout->partitionSectors, c.deviceFill);
    ASSERT_EQ(sva::WriteFatVolume(w, *layout, "SECURE", {1, 2, 3, 4}), 0);
    ExpectCleanFat(image, "SECURE", *layout);
}

// With 512-byte sectors, 2 * 1024 * 1024 of them make 1 GiB; 64 * kGiB - 1 is 134217727, well
// within 32 bits.
constexpr std::uint32_t kGiB = 2 * 1024 * 1024;  // sectors

// Neighbouring sizes such as 32679 and 32680, or 4194303 and 4194304 (2 GiB), catch a layout that
// changes between them.
INSTANTIATE_TEST_SUITE_P(UnitSweep, FatImage,
                         testing::Values(ImageCase{200, false}, ImageCase{5000, true},
                                         ImageCase{30032, false}, ImageCase{32679, true},
                                         ImageCase{32680, false}, ImageCase{108064, true},
                                         ImageCase{1000000, false}, ImageCase{4194303, true},
                                         ImageCase{4194304, false}, ImageCase{16 * kGiB, true},
                                         ImageCase{64 * kGiB - 1, false}),
                         Name);

TEST(FatImage, LabelFieldsTellTheToolsApart) {
    if (!FatToolsAvailable()) GTEST_SKIP() << "dosfstools, blkid or mtools missing";
    // Without a label entry the tools see no label at all, and still no damage.
    TempDir dir("sva-fat-image");
    // A size the sweep also formats, here with default layout options and an empty label.
    const auto layout = sva::ComputeFatLayout(108064, {});
    const auto image = dir.path() / "partition.img";
    PartitionImageWriter w(image, layout->partitionStart, layout->partitionSectors, false);
    ASSERT_EQ(sva::WriteFatVolume(w, *layout, "", {1, 2, 3, 4}), 0);
    ExpectCleanFat(image, "", *layout);
}

}  // namespace
