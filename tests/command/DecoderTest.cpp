/*
 * Feeds hand-built 528-byte pages to CSCSIFunction and checks the sizes, capacities, flags and
 * hint it decodes from them, together with its result codes. The fixture installs a fake platform
 * whose responder answers from a PageDrive, so a test stages a page or a failure in the drive and
 * then calls the method. Tables of cases change a byte or two from a working page, which ties each
 * result to those bytes. The hidden and public size tests need no drive, as they decode a page
 * held in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakePlatform.h"
#include "PageDrive.h"
#include "sdk/command/CSCSIFunction.h"

namespace {

// Low byte first. The caller must size the page beforehand, since indexing does not grow it.
void Le16(std::vector<std::uint8_t>& p, int at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(std::vector<std::uint8_t>& p, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// High byte first, for the two size fields at 504 and 508 of the INFO page; the RD page fields in
// these tests are low byte first.
void Be32(std::vector<std::uint8_t>& p, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// An A5h page RD with the "SW" signature and version 2.
std::vector<std::uint8_t> A5Page(std::uint16_t unit) {
    auto p = PageDrive::Page();
    p[0] = 0xA5;
    Le16(p, 4, unit);
    p[16] = 'S';
    p[17] = 'W';
    p[18] = 2;
    return p;
}

// Zoned A5h page: zone k holds (k + 1) * 10 units at its offset.
std::vector<std::uint8_t> ZonedPage(std::uint8_t zones) {
    auto p = A5Page(8);
    p[13] = 0xDD;
    p[35] = zones;
    // The offsets run in steps of 4 but with gaps after the second and fifth zone (29 to 44, 52 to
    // 78), so they cannot be computed from the zone number.
    const int offsets[] = {25, 29, 44, 48, 52, 78, 82, 86, 90, 94, 98, 102, 106, 110, 114, 118};
    // All sixteen zones are filled whatever byte 35 says, so a decoder that sums one zone too many
    // or too few gives a wrong total.
    for (int k = 0; k < 16; ++k) Le16(p, offsets[k], static_cast<std::uint16_t>((k + 1) * 10));
    return p;
}

// The responder reads the drive on each request, so pages and failures can be changed between
// calls in the same test.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &FakePlatform::InstallNew();
        // An all-zero INFO page leaves byte 311 different from BCh, so the capacity override stays
        // off unless a test sets it.
        drive.pages["INFO"] = PageDrive::Page();
        fake->respond = drive.Responder();
        fn.SetDriveOrHandle('E', 0);
    }
    // Not owned: it points at the platform that InstallNew put in place.
    FakePlatform* fake = nullptr;
    PageDrive drive;
    CSCSIFunction fn;
};

TEST_F(DecoderTest, UnitSizeByLayout) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rd;
        int expected;
        std::uint32_t size;
    };
    auto b5 = PageDrive::Page();
    b5[0] = 0xB5;
    Le32(b5, 283, 0x00012345);
    auto a5High = A5Page(0x0100);
    // AAh at 192 says that bytes 193 and 194 hold the high word, low byte first: 0002h above 0100h
    // gives 00020100h. With any other mark, as in a5NoMark, the size is the word at offset 4
    // alone.
    a5High[192] = 0xAA;
    a5High[193] = 0x02;
    a5High[194] = 0x00;
    auto a5NoMark = a5High;
    a5NoMark[192] = 0xAB;
    auto unknown = PageDrive::Page();
    unknown[0] = 0xC5;
    const Case cases[] = {
        {"B5", b5, 0, 0x00012345},
        {"A5 with high word", a5High, 0, 0x00020100},
        {"A5 without mark", a5NoMark, 0, 0x0100},
        {"unknown tag", unknown, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.pages["RD"] = c.rd;
        std::uint32_t size = 0;
        std::vector<std::uint8_t> copy(528, 0xEE);
        EXPECT_EQ(fn.ReadUnitSize(&size, copy.data(), 528), c.expected);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(copy, c.rd);  // the copy is made whatever the layout
    }
    // A failed page read gives 2, distinct from the 3 of an unknown tag. The call also shows that
    // the copy is optional.
    drive.failPage["RD"] = 2;
    std::uint32_t size = 0;
    EXPECT_EQ(fn.ReadUnitSize(&size, nullptr, 0), 2);
}

TEST_F(DecoderTest, TotalCapacity) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rd;
        int expected;
        std::uint32_t sectors;
    };
    // Bytes 16 to 18 stay zero here: the B5h layout is decoded without the signature and version
    // that A5h needs.
    auto b5 = PageDrive::Page();
    b5[0] = 0xB5;
    Le32(b5, 276, 1000);
    Le32(b5, 283, 64);
    auto flat = A5Page(16);
    Le16(flat, 21, 300);
    flat[35] = 2;
    auto flatAd = flat;
    flatAd[13] = 0xAC;  // neither ADh nor DDh: not zoned
    auto zonedAd = ZonedPage(3);
    zonedAd[13] = 0xAD;
    auto noSw = A5Page(8);
    noSw[17] = 'X';
    auto version3 = A5Page(8);
    version3[18] = 3;
    auto unknown = PageDrive::Page();
    auto b5Huge = b5;
    // 10000h times 10000h is 2^32, one more than 32 bits can hold, so the call must fail with 0
    // sectors instead of a wrapped product.
    Le32(b5Huge, 276, 0x10000);
    Le32(b5Huge, 283, 0x10000);
    const Case cases[] = {
        {"B5 units times size", b5, 0, 64000},
        {"A5 flat: units x factor x unit size", flat, 0, 300 * 2 * 16},
        {"A5 flat, other byte 13", flatAd, 0, 300 * 2 * 16},
        {"zoned, one zone", ZonedPage(1), 0, 10 * 8},
        {"zoned, byte 35 = 0", ZonedPage(0), 0, 10 * 8},
        {"zoned, two zones", ZonedPage(2), 0, (10 + 20) * 8},
        {"zoned AD, three zones", zonedAd, 0, (10 + 20 + 30) * 8},
        {"zoned, four zones from 44 and 48", ZonedPage(4), 0, (10 + 20 + 30 + 40) * 8},
        {"zoned, seven zones reach 78 and 82", ZonedPage(7), 0,
         (10 + 20 + 30 + 40 + 50 + 60 + 70) * 8},
        {"zoned, sixteen zones", ZonedPage(16), 0, 1360 * 8},
        {"zoned, more than sixteen", ZonedPage(17), 3, 0},
        {"no SW", noSw, 3, 0},
        {"page version not 2", version3, 3, 0},
        {"unknown tag", unknown, 2, 0},
        {"B5 beyond 32 bits", b5Huge, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown tag gives 2 here but 3 from ReadUnitSize, so the two methods' codes cannot be
        // handled alike.
        drive.pages["RD"] = c.rd;
        std::uint32_t sectors = 0;
        EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), c.expected);
        EXPECT_EQ(sectors, c.sectors);
        // The same from a copy the caller already holds.
        std::uint32_t fromCopy = 0;
        EXPECT_EQ(fn.ReadTotalCapacity(&fromCopy, c.rd.data()), c.expected);
        EXPECT_EQ(fromCopy, c.sectors);
    }
}

TEST_F(DecoderTest, TotalCapacityTakesThePageInfoOverrideForA5Only) {
    // The reference stays valid when "RD" is inserted below, because std::map does not move its
    // elements. Later writes through it therefore reach the drive.
    auto& info = drive.pages["INFO"];
    info[311] = 0xBC;
    Le32(info, 312, 0x00ABCDEF);
    std::uint32_t sectors = 0;
    drive.pages["RD"] = ZonedPage(2);
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), 0);
    EXPECT_EQ(sectors, 0x00ABCDEFu);

    auto b5 = PageDrive::Page();
    b5[0] = 0xB5;
    Le32(b5, 276, 10);
    Le32(b5, 283, 10);
    // The override is still marked valid, yet the B5h page gives its own 10 * 10.
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, b5.data()), 0);
    EXPECT_EQ(sectors, 100u);

    info[311] = 0xBB;  // not marked valid
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), 0);
    EXPECT_EQ(sectors, 30u * 8);

    // The A5h page needs INFO to look for the override, so a failed INFO read fails the whole call
    // even though RD is readable.
    drive.failPage["INFO"] = 2;
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), 1);
    drive.failPage.clear();
    drive.failPage["RD"] = 2;
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), 1);
}

TEST_F(DecoderTest, CapacityBlocks) {
    struct Case {
        std::vector<std::uint8_t> answer;
        int expected;
        std::uint32_t blocks;
    };
    // The first four bytes are the last block address, high byte first, so the count is one more:
    // 3FFFh gives 4000h. An address of 0 is the exception and gives 0 blocks, not 1. The last four
    // bytes are the block length; 200h and 800h pass, 208h gives 4.
    const Case cases[] = {
        {{0x00, 0x00, 0x3F, 0xFF, 0x00, 0x00, 0x02, 0x00}, 0, 0x4000},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, 0, 0},
        {{0x00, 0x00, 0x3F, 0xFF, 0x00, 0x00, 0x08, 0x00}, 0, 0x4000},  // 2048-byte blocks
        {{0x00, 0x00, 0x3F, 0xFF, 0x00, 0x00, 0x02, 0x08}, 4, 0},       // 520
    };
    for (const Case& c : cases) {
        drive.capacity = c.answer;
        std::uint32_t blocks = 0, length = 0;
        EXPECT_EQ(fn.ReadCapacityBlocks(1, &blocks, &length), c.expected);
        EXPECT_EQ(blocks, c.blocks);
    }
    // A well-formed answer is staged, so the failure below comes from the kind and not from the
    // data.
    drive.capacity = {0, 0, 0, 9, 0, 0, 0x02, 0x00};
    fn.SetKind(DEV_NUMBER);
    std::uint32_t blocks = 0, length = 0;
    EXPECT_EQ(fn.ReadCapacityBlocks(1, &blocks, &length), 1);
}

TEST_F(DecoderTest, WriteProtectFlags) {
    // 9 is neither result, so a call that leaves the flag alone is noticed.
    std::uint8_t flag = 9;
    drive.modeSense = {0, 0, 0, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(fn.ReadWriteProtect(&flag, 1), 0);
    EXPECT_EQ(flag, 1);
    // Every bit but the top one is set, which shows that bit 7 of byte 3 alone decides. F7h does
    // the same for bit 3 of the RD page below.
    drive.modeSense[3] = 0x7F;
    EXPECT_EQ(fn.ReadWriteProtect(&flag, 1), 0);
    EXPECT_EQ(flag, 0);

    auto rd = PageDrive::Page();
    rd[11] = 0x08;
    drive.pages["RD"] = rd;
    EXPECT_EQ(fn.ReadPageWriteProtect(&flag), 0);
    EXPECT_EQ(flag, 1);
    drive.pages["RD"][11] = 0xF7;
    EXPECT_EQ(fn.ReadPageWriteProtect(&flag), 0);
    EXPECT_EQ(flag, 0);
    drive.failPage["RD"] = 2;
    EXPECT_EQ(fn.ReadPageWriteProtect(&flag), 1);
}

TEST_F(DecoderTest, HintIsAtMost32BytesFromOffset213) {
    auto page0 = PageDrive::Page();
    // Forty bytes are staged, more than the 32 that may be copied, so an overlong copy would show
    // up.
    for (int i = 0; i < 40; ++i) page0[213 + i] = static_cast<std::uint8_t>('a' + i % 26);
    drive.pages[""] = page0;
    char hint[40];
    std::memset(hint, '#', sizeof hint);
    EXPECT_EQ(fn.ReadHint(hint, sizeof hint), 0);
    EXPECT_EQ(std::string(hint, 32), std::string(reinterpret_cast<char*>(&page0[213]), 32));
    // No terminator is written after a full 32 bytes, so callers must end the text themselves.
    // Below, the fifth, zeroed element does that for a size of 4.
    EXPECT_EQ(hint[32], '#');
    char shortHint[5] = {};
    EXPECT_EQ(fn.ReadHint(shortHint, 4), 0);
    EXPECT_EQ(std::string(shortHint), "abcd");
    drive.failPage[""] = 2;
    EXPECT_EQ(fn.ReadHint(hint, sizeof hint), 2);
}

TEST(PageSizeTest, HiddenAndPublicSizesFromPageInfo) {
    auto info = PageDrive::Page();
    Be32(info, 504, 0x00012000);
    Be32(info, 508, 0x00345678);
    // Starts at 1 to prove that a missing mark stores 0 while the call still succeeds.
    std::uint32_t size = 1;
    EXPECT_EQ(CSCSIFunction::ReadHiddenSize(info.data(), &size), 0);
    EXPECT_EQ(size, 0u);  // no "PH" mark
    info[502] = 'P';
    info[503] = 'H';
    EXPECT_EQ(CSCSIFunction::ReadHiddenSize(info.data(), &size), 0);
    EXPECT_EQ(size, 0x00012000u);
    EXPECT_EQ(CSCSIFunction::ReadPublicSize(info.data(), &size), 0);
    EXPECT_EQ(size, 0x00345678u);
}

}  // namespace
