/*
 * Checks how identity data is decoded from page 0 and how the device table behaves when copied and
 * cleared. Page0 and Descriptor build the 528-byte page, and the decoders turn it into texts,
 * numbers and yes/no answers that are compared with the staged bytes. Output buffers are filled
 * with junk first where the decoder must write the zeros itself. The table test then works on two
 * DeviceTable objects and shows that they share no entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/command/CSCSIFunction.h"
#include "sdk/command/DeviceEntry.h"
#include "sdk/command/DeviceIdentity.h"
#include "sdk/command/PageDecoders.h"

namespace {

// Writes a USB string descriptor (length, type 3, UTF-16LE text).
void Descriptor(std::vector<std::uint8_t>& page, int at, const std::u16string& text) {
    // The length counts the two header bytes and two bytes per unit: the nine letters of
    // "Strongbox" give 20.
    page[at] = static_cast<std::uint8_t>(2 + 2 * text.size());
    page[at + 1] = 3;
    for (std::size_t i = 0; i < text.size(); ++i) {
        page[at + 2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        page[at + 3 + 2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

// Values differ from byte to byte within a field, so a swapped byte order or a shifted offset
// changes the decoded result.
std::vector<std::uint8_t> Page0() {
    std::vector<std::uint8_t> p(528, 0);
    p[8] = 0x34;  // vendor 1234h, low byte first
    p[9] = 0x12;
    p[10] = 0x78;
    p[11] = 0x56;
    p[16] = 1;
    Descriptor(p, 44, u"Strongbox");
    // These 37 units run from 70 to 145, across the serial descriptor at 96, so the serial must be
    // written afterwards. The 24 product bytes that the decoder may take, 72 to 95, remain intact.
    Descriptor(p, 70, u"Secure Drive With A Long Product Name");
    Descriptor(p, 96, u"SB0123456789");
    p[148] = 0x02;
    p[149] = 0x00;
    p[150] = 0x1A;
    for (int i = 0; i < 16; ++i) p[156 + i] = static_cast<std::uint8_t>(0xC0 + i);
    for (int i = 0; i < 12; ++i) p[176 + i] = static_cast<std::uint8_t>(0x10 + i);
    // High byte first, unlike the vendor and product ids: 22h, 30h decode to 2230h.
    p[382] = 0x22;
    p[383] = 0x30;
    return p;
}

TEST(IdentityTest, DecodeIdentityFillsEveryField) {
    const auto p = Page0();
    CSCSIFunction fn;
    // The junk shows that the zero after the copied text comes from the decoder and was not there
    // before.
    std::memset(&fn.identity.manufacturer, 'z', sizeof fn.identity.manufacturer);
    fn.DecodeIdentity(p.data());
    const DeviceIdentity& id = fn.identity;
    EXPECT_EQ(id.identityA, 0x13121110u);
    EXPECT_EQ(id.identityB, 0x17161514u);
    EXPECT_EQ(id.identityC, 0x1B1A1918u);
    EXPECT_EQ(0, std::memcmp(id.identityBytes, &p[156], 16));
    // Descriptor text is copied as raw UTF-16 bytes: n = (length - 2) / 2 of them.
    const char manufacturer[] = {'S', 0, 't', 0, 'r', 0, 'o', 0, 'n', 0};
    // The length of 20 gives n = 9 bytes, which reach only as far as the low byte of the fifth
    // letter.
    EXPECT_EQ(0, std::memcmp(id.manufacturer, manufacturer, 9));
    EXPECT_EQ(id.manufacturer[9], 0);
    EXPECT_EQ(id.product[0], 'S');
    EXPECT_EQ(id.product[1], 0);
    EXPECT_EQ(0, std::memcmp(id.product, &p[72], 24));  // 24 bytes at most
    EXPECT_EQ(id.product[24], 0);
    EXPECT_STREQ(id.firmwareVersion, "02.00.1A");
    EXPECT_STREQ(id.vendorIdText, "1234");
    EXPECT_STREQ(id.productIdText, "5678");
    EXPECT_EQ(id.controllerCode, 0x2230u);
}

// Twelve units: the low bytes, then the high bytes; from the 25th character on
// the bytes are taken as they lie.
TEST(IdentityTest, SerialDecoding) {
    struct Case {
        const char* name;
        std::u16string descriptor;
        std::uint8_t valid;
        std::string expected;
    };
    // Fourteen units give fourteen output bytes: twelve low bytes "A" to "L", then the high bytes
    // of the first two units, 'B' and 0. The letters M and N never appear.
    std::u16string wide = u"ABCDEFGHIJKLMN";
    wide[0] = u'\u4241';  // high byte 'B'
    const Case cases[] = {
        {"short ASCII", u"SB01", 1, std::string("SB01\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
        {"high bytes after the low ones", wide, 1, std::string("ABCDEFGHIJKLB\0", 14)},
        {"not valid", u"SB01", 0, std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> p(528, 0);
        p[16] = c.valid;
        Descriptor(p, 96, c.descriptor);
        char out[128];
        std::memset(out, 'x', sizeof out);
        DecodeSerial(p.data(), out);
        EXPECT_EQ(std::string(out, c.expected.size()), c.expected);
        // The rest of the 128 bytes must be zero, so the decoder has to clear the whole buffer,
        // also when the serial is not valid.
        for (std::size_t i = c.expected.size(); i < 128; ++i) ASSERT_EQ(out[i], 0) << i;
    }

    // Forty units: output 24 onward is page0[98 + i], and at most 50 characters.
    std::vector<std::uint8_t> p(528, 0);
    p[16] = 1;
    // A length of 122 stands for 60 units, above the limit of 50 characters.
    p[96] = 2 + 2 * 60;
    for (int i = 0; i < 120; ++i) p[98 + i] = static_cast<std::uint8_t>(i + 1);
    char out[128];
    DecodeSerial(p.data(), out);
    for (int i = 0; i < 50; ++i) {
        // For i = 13 this is 1 + 2 * 1 = 3, the high byte of the second unit, which holds 4. For i
        // = 30 it is simply 30, which holds 31.
        const int offset = i < 24 ? i / 12 + 2 * (i % 12) : i;
        EXPECT_EQ(static_cast<std::uint8_t>(out[i]), offset + 1) << i;
    }
    EXPECT_EQ(out[50], 0);

    // The identity keeps the same text.
    auto page0 = Page0();
    DeviceIdentity id;
    DecodeIdentity(page0.data(), id);
    EXPECT_STREQ(id.serial, "SB0123456789");
}

TEST(IdentityTest, NewGenerationTests) {
    struct Case {
        std::uint8_t b382, b383, b397;
        // The first is the answer when the second argument is false: 22h, 30h at 382 or 0Bh at 397
        // will do. The second is the answer for true, where byte 397 alone counts.
        bool both, byte397Only;
    };
    const Case cases[] = {
        {0x22, 0x30, 0x00, true, false},  {0x22, 0x31, 0x00, false, false},
        {0x00, 0x00, 0x0B, true, true},   {0x22, 0x30, 0x0B, true, true},
        {0x30, 0x22, 0x0A, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> p(528, 0);
        p[382] = c.b382;
        p[383] = c.b383;
        p[397] = c.b397;
        EXPECT_EQ(IsNewGeneration(p.data(), false), c.both);
        EXPECT_EQ(IsNewGeneration(p.data(), true), c.byte397Only);
    }
    auto p = Page0();
    p[154] = 0xFF;
    p[155] = 0x0E;
    EXPECT_EQ(ReadOemCode(p.data()), 0xFF0E);
}

TEST(DeviceTableTest, ClearAndCopyKeepTheTableConsistent) {
    static_assert(sizeof(DeviceEntry::letters) == 8 && sizeof(DeviceEntry::serial) == 128 &&
                  sizeof(DeviceEntry::hidPath) == 2048 && sizeof(DeviceEntry::rdPage) == 528 &&
                  sizeof(DeviceEntry::typeCode) == 16);
    // Each entry holds at least 2728 bytes in the arrays checked above, so static storage keeps
    // two 32-entry tables off the stack.
    static DeviceTable a(1);
    EXPECT_EQ(a.role, 1);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.first, a.entries);
    a.entries[5].letters[0] = 'E';
    a.entries[5].rdPage[0] = 0xA5;
    a.count = 6;
    static DeviceTable b(0);
    b = a;
    // The copy's pointer must lead to its own entries; one taken over unchanged would still point
    // into the source table.
    EXPECT_EQ(b.first, b.entries);
    EXPECT_EQ(b.entries[5].letters[0], 'E');
    EXPECT_EQ(b.count, 6);
    a.Clear();
    EXPECT_EQ(a.count, 0);
    // Clearing empties the entries and the count but keeps the role.
    EXPECT_EQ(a.role, 1);
    EXPECT_EQ(a.entries[5].letters[0], 0);
    EXPECT_EQ(a.entries[5].rdPage[0], 0);
    EXPECT_EQ(b.entries[5].rdPage[0], 0xA5);
}

}  // namespace
