// Formatting through a drive: what the drive's pages decide before anything is written.
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/CSCSIFunction.h"

namespace {

// Runs the format call against a fake platform whose replies are all 528 zero bytes, varying only
// whether the read of page RD fails. Each case is judged twice: by the return code, and by the
// data-out requests the fake recorded, which tell a refusal before writing from one halfway
// through.
constexpr std::uint32_t kFat32Unit = 4194304;  // the smallest unit formatted as FAT32

bool IsRdPageRead(const platform::ScsiPassThroughRequest& r) {
    const std::uint8_t* cdb = r.sptd.Cdb;
    return cdb[0] == 0x06 && cdb[1] == 0x05 && cdb[2] == 'R' && cdb[3] == 'D';
}

int WritesSent(const FakePlatform& fake) {
    int n = 0;
    for (const auto& p : fake.passThroughs) n += p.sptd.DataIn == platform::kDataOut ? 1 : 0;
    return n;
}

struct RdCase {
    const char* name;
    bool readable;  // page RD arrives (all zeros: a layout tag the formatter does not know)
    bool formats;
};

class FormatVolumeRdPage : public ::testing::TestWithParam<RdCase> {};

TEST_P(FormatVolumeRdPage, UnreadablePageEndsTheFormatUnknownLayoutDoesNot) {
    const RdCase& c = GetParam();
    FakePlatform& fake = FakePlatform::InstallNew();
    fake.respond = [&c](platform::ScsiPassThroughRequest& r) {
        // Only this one read is failed, so a nonzero result can be put down to page RD and not to
        // another request.
        const bool fail = !c.readable && IsRdPageRead(r);
        return AnswerWith(std::vector<std::uint8_t>(528, 0), fail ? 2 : 0)(r);
    };
    CSCSIFunction cmd;
    cmd.SetDriveOrHandle('E', 0);
    const int rc = sva::FormatVolume(cmd, 0, kFat32Unit, 0, 15, "LABEL");
    if (c.formats) {
        EXPECT_EQ(rc, 0);
        EXPECT_GT(WritesSent(fake), 0);
    } else {
        EXPECT_NE(rc, 0);
        // A count of zero shows that the page read comes before the first data-out request.
        EXPECT_EQ(WritesSent(fake), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FormatVolume, FormatVolumeRdPage,
                         ::testing::Values(RdCase{"unknown_layout", true, true},
                                           RdCase{"unreadable", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
