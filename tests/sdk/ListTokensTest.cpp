// The device list over the simulated machine.
#include <gtest/gtest.h>

#include <cstring>

#include "SdkFixture.h"
#include "sdk/SdkGlobals.h"

namespace {

// Lists simulated drives and checks the result on both sides: the array and count the caller gets
// back, and the device table the SDK keeps. Drives are mounted first, then listed; units sharing a
// serial become one token whose letters sit in role slots. The count goes in as the array's
// capacity and comes out as the number of tokens. Listings alternate between two tables, so a
// pointer to the current table does not stay current.
class ListTokensTest : public OnSimulatedAndLinux<SdkFixture> {};

TEST_P(ListTokensTest, ModeSevenAndModeEightDrives) {
    AddDrive("LIST0007", 7, {'E', 'F'});
    AddDrive("LIST0008", 8, {'G'});
    std::vector<TokenListInfo> tokens;
    ASSERT_EQ(List(&tokens), SVA_OK);
    ASSERT_EQ(tokens.size(), 2u);
    // Mode 7: secure unit in slot 0, public in slot 1.
    EXPECT_EQ(+tokens[0].letterCount, 2);
    // The length is given because letters cannot be relied on to end in a zero: slots past
    // letterCount are left unwritten.
    EXPECT_EQ(std::string(tokens[0].letters, 2), "EF");
    EXPECT_EQ(+tokens[0].secureLetter, 'E');
    EXPECT_EQ(+tokens[0].publicLetter, 'F');
    EXPECT_EQ(+tokens[0].extraLetter, 0);
    // Mode 8: one letter for both roles; the extra letter is left as it was.
    EXPECT_EQ(+tokens[1].letterCount, 1);
    EXPECT_EQ(tokens[1].letters[0], 'G');
    EXPECT_EQ(+tokens[1].publicLetter, 'G');
    EXPECT_EQ(+tokens[1].secureLetter, 'G');
    EXPECT_EQ(+tokens[1].extraLetter, 0);
}

TEST_P(ListTokensTest, UnitsOfOneDriveMergeBySerialIntoTheirSlots) {
    // Letters out of slot order: the public unit (slot 1) comes first.
    AddDrive("LISTMERGE", 7, {'K', 'H'});
    std::vector<TokenListInfo> tokens;
    ASSERT_EQ(List(&tokens), SVA_OK);
    ASSERT_EQ(tokens.size(), 1u);
    // H is met first, yet it lands in slot 1: the slot follows the unit, not the order of the
    // letters.
    EXPECT_EQ(tokens[0].letters[0], 'K');
    EXPECT_EQ(tokens[0].letters[1], 'H');
    const DeviceTable& table = *sva::Sdk().current;
    EXPECT_EQ(table.count, 1);
    EXPECT_STREQ(table.entries[0].serial, "LISTMERGE");
    EXPECT_NE(table.entries[0].rdPage[0], 0);  // page RD cached by the listing
}

TEST_P(ListTokensTest, CallerElementsKeepWhatTheListingDoesNotWrite) {
    AddDrive("LIST0008", 8, {'G'});
    TokenListInfo tokens[2];
    for (auto& t : tokens) {
        // A nonzero pattern makes later writes visible; the size has to be put back afterwards or
        // the call would refuse the element.
        std::memset(&t, 0x5A, sizeof t);
        t.size = sizeof t;
    }
    std::uint32_t count = 2;
    ASSERT_EQ(SVA_ListTokens(tokens, &count, nullptr, nullptr, 0), SVA_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tokens[0].letters[0], 'G');
    EXPECT_EQ(tokens[0].letters[1], 0x5A);
    EXPECT_EQ(+tokens[0].extraLetter, 0x5A);
    for (std::size_t i = 4; i < sizeof tokens[1]; ++i) {
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&tokens[1])[i], 0x5A);
    }
}

TEST_P(ListTokensTest, WrongSizeFieldLeavesTheTablesAlone) {
    AddDrive("LIST0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    const DeviceTable* before = sva::Sdk().current;
    const std::int32_t role = sva::Sdk().currentRole;
    std::vector<TokenListInfo> tokens(16, TokenListInfo{sizeof(TokenListInfo), {}, 0, 0, 0, 0});
    // The bad size sits in element 3 although one drive would fill only element 0, so sizes are
    // checked beyond the tokens actually found, and before the table is swapped.
    tokens[3].size = 18;
    std::uint32_t count = 16;
    EXPECT_EQ(SVA_ListTokens(tokens.data(), &count, nullptr, nullptr, 0), SVA_ERR_PARAM);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(sva::Sdk().current, before);
    EXPECT_EQ(sva::Sdk().currentRole, role);
    EXPECT_EQ(+tokens[0].letterCount, 0);
}

TEST_P(ListTokensTest, NeverWritesPastTheCallersArray) {
    AddDrive("LISTA", 7, {'E', 'F'});
    AddDrive("LISTB", 7, {'G', 'H'});
    AddDrive("LISTC", 8, {'I'});
    struct Guarded {
        TokenListInfo tokens[2];
        // The fence lies straight after the array; the third of the three drives would be written
        // here if the capacity of 2 were ignored.
        std::uint8_t fence[64];
    } g;
    std::memset(&g, 0xA5, sizeof g);
    for (auto& t : g.tokens) t.size = sizeof t;
    std::uint32_t count = 2;
    EXPECT_EQ(SVA_ListTokens(g.tokens, &count, nullptr, nullptr, 0), SVA_ERR_PARAM);
    for (std::uint8_t b : g.fence) ASSERT_EQ(b, 0xA5);
    count = 0;
    EXPECT_EQ(SVA_ListTokens(g.tokens, &count, nullptr, nullptr, 0), SVA_ERR_PARAM);
}

TEST_P(ListTokensTest, EachListingSwapsTheTable) {
    AddDrive("LIST0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    const DeviceTable* first = sva::Sdk().current;
    ASSERT_EQ(List(), SVA_OK);
    EXPECT_NE(sva::Sdk().current, first);
    EXPECT_EQ(sva::Sdk().currentRole, sva::Sdk().current->role);
    ASSERT_EQ(List(), SVA_OK);
    // The third listing is back at the first table, so an address held from the first listing now
    // shows newer contents.
    EXPECT_EQ(sva::Sdk().current, first);
}

TEST_P(ListTokensTest, RejectedModeIsRetriedThreeTimes) {
    emu::DriveConfig config;
    config.serial = "LIST0012";
    config.mode = 12;  // an older-generation mode
    // The flag is what makes mode 12 unacceptable; with it off, DeviceRoles accepts the mode with
    // secure in slot 0 and public in slot 1.
    config.newGeneration = true;
    config.capacitySectors = 1u << 17;
    AddDrive(config, {'E'});
    ClearTrace();
    std::vector<TokenListInfo> tokens;
    EXPECT_EQ(List(&tokens), SVA_ERR_DEVICE);
    EXPECT_EQ(CountOpcode(0x12), 3 * 2);  // INQUIRY to C: and E: in each enumeration
    // A failed listing leaves an empty current table, down to the serial of its first entry, so
    // nothing of the rejected drive stays behind there.
    EXPECT_EQ(sva::Sdk().current->count, 0);
    EXPECT_EQ(sva::Sdk().current->entries[0].serial[0], 0);
}

TEST_P(ListTokensTest, NoDriveIsNoDrive) {
    std::vector<TokenListInfo> tokens;
    EXPECT_EQ(List(&tokens), SVA_ERR_NO_DRIVE);
    EXPECT_EQ(sva::Sdk().current->count, 0);
}

TEST_P(ListTokensTest, InquiryVariantsAndForeignDrives) {
    const std::pair<emu::InquiryVariant, bool> variants[] = {
        {emu::InquiryVariant::kPmap, true},  {emu::InquiryVariant::kBnand, true},
        {emu::InquiryVariant::kFfap, true},  {emu::InquiryVariant::kPmapShort, true},
        {emu::InquiryVariant::kNone, false},
    };
    char letter = 'D';
    for (const auto& [variant, accepted] : variants) {
        emu::DriveConfig config;
        // std::to_string turns the letter into its number and runs before the increment: the third
        // drive gets INQ70 from F but is mounted at G.
        config.serial = "INQ" + std::to_string(letter);
        config.mode = 8;
        config.capacitySectors = 1u << 17;
        config.inquiry = variant;
        AddDrive(config, {++letter});
    }
    std::vector<TokenListInfo> tokens;
    ASSERT_EQ(List(&tokens), SVA_OK);
    ASSERT_EQ(tokens.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tokens[i].letters[0], 'E' + i);
    // The FFAP drive was switched to its vendor mode before its pages were read.
    EXPECT_TRUE(State("INQ" + std::to_string('F')).modeAwSent);
}

TEST_P(ListTokensTest, IdentifierPairsFilterWhenGiven) {
    emu::DriveConfig config;
    config.serial = "LISTVID";
    config.mode = 8;
    config.capacitySectors = 1u << 17;
    config.vendorId = 0x1111;
    config.productId = 0x2222;
    AddDrive(config, {'E'});
    AddDrive("LISTOTHER", 8, {'F'});
    TokenListInfo tokens[4];
    for (auto& t : tokens) t = TokenListInfo{sizeof t, {}, 0, 0, 0, 0};
    const std::int32_t vids[] = {0x9999, 0x1111};
    // Pairs are matched index by index; the drive fits only the second, so the search goes on past
    // a pair that fails.
    const std::int32_t pids[] = {0x9999, 0x2222};
    std::uint32_t count = 4;
    ASSERT_EQ(SVA_ListTokens(tokens, &count, vids, pids, 2), SVA_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(tokens[0].letters[0], 'E');
}

TEST_P(ListTokensTest, MoreIdentifierPairsThanTheFilterHoldsAreRefused) {
    AddDrive("LISTMANY", 8, {'E'});
    std::vector<std::int32_t> vids(257, 0x1234), pids(257, 0x5678);
    TokenListInfo tokens[4];
    for (auto& t : tokens) t = TokenListInfo{sizeof t, {}, 0, 0, 0, 0};
    std::uint32_t count = 4;
    ClearTrace();
    // 257 is one past the limit of 256, and the refusal comes before any command is sent and
    // leaves count as it was.
    EXPECT_EQ(SVA_ListTokens(tokens, &count, vids.data(), pids.data(), 257), SVA_ERR_PARAM);
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(SVA_ListTokens(tokens, &count, vids.data(), pids.data(), 256), SVA_OK);
}

INSTANTIATE_ON_BACKENDS(ListTokensTest);

}  // namespace
