// The drive-letter discovery places each unit at the slot its page 0 names;
// a slot outside the letter table is not written.
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "sdk/SdkInternal.h"

namespace {

class OneLetterPlatform : public FakePlatform {
public:
    std::uint32_t GetLogicalDrives() override { return 1u << ('E' - 'A'); }
    platform::DriveType GetDriveType(char letter) override {
        return letter == 'E' ? platform::kDriveRemovable : platform::kDriveNoRootDir;
    }
};

// Answers INQUIRY as one of our drives and every page with `slot` at byte 385.
FakePlatform::Responder DriveWithSlot(std::uint8_t slot) {
    return [slot](platform::ScsiPassThroughRequest& r) {
        std::vector<std::uint8_t> answer(528, 0);
        if (r.sptd.Cdb[0] == 0x12) {
            std::memcpy(answer.data() + 20, "PMAP1234", 8);
        } else {
            answer[16] = 1;
            answer[96] = 255;  // the longest descriptor a length byte can claim
            answer[385] = slot;
            answer[172] = 7;
        }
        return AnswerWith(answer)(r);
    };
}

TEST(DiscoveryBounds, SlotsOutsideTheLetterTableAreSkipped) {
    for (std::uint8_t slot : {0, 7, 8, 200, 255}) {
        auto fake = std::make_unique<OneLetterPlatform>();
        fake->respond = DriveWithSlot(slot);
        platform::Install(std::move(fake));
        CSCSIFunction cmd;
        auto table = std::make_unique<DeviceTable>();
        const int found = sva::DiscoverByLetter(cmd, *table, {});
        if (slot < 8) {
            ASSERT_EQ(found, 1) << +slot;
            EXPECT_EQ(table->entries[0].letters[slot], 'E');
            EXPECT_EQ(table->entries[0].mode, 7);
        } else {
            EXPECT_EQ(found, 0) << +slot;
        }
    }
}

}  // namespace
