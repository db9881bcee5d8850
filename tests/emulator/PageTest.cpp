// The information pages, decoded back with the host's rules.
#include <gtest/gtest.h>

#include "DriveFixture.h"

namespace emu::test {
namespace {

class SerialTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SerialTest, HostDecodingGivesBackTheSerial) {
    DriveConfig config = Config(7);
    config.serial = GetParam();
    TestDrive t{config};
    const Page page0 = t.ReadPage("");
    EXPECT_EQ(DecodeSerial(page0), GetParam());
    // Two header bytes plus two per character, as in a USB string descriptor: 12 characters give
    // 26, and 0x03 is the descriptor type.
    EXPECT_EQ(page0[96], 2 + 2 * GetParam().size());
    EXPECT_EQ(page0[97], 0x03);
    // Fields that follow the serial stay intact.
    EXPECT_EQ(page0[148], 2);
    EXPECT_EQ(page0[154], 0xFF);
    EXPECT_EQ(page0[155], 0x01);
}

// Lengths 1, 12, 13, 24, 25 and 50 sit at the edges of the layout: 12 fills the even bytes, 24
// closes the interleaved part, the 25th character lands on byte 122, and 50 ends right before the
// firmware at 148.
INSTANTIATE_TEST_SUITE_P(Lengths, SerialTest,
                         ::testing::Values("A", "ABCDEFGHIJKL", "ABCDEFGHIJKLM",
                                           "0123456789abcdefghijklmn", "0123456789abcdefghijklmnO",
                                           std::string("Z123456789") + "abcdefghij" + "KLMNOPQRST" +
                                               "uvwxyz0123" + "456789-_AB"));

TEST(PageTest, PageZeroCarriesIdentityCounterHintAndController) {
    DriveConfig config = Config(7, 65536, true);
    config.vendorId = 0xABCD;
    config.productId = 0x1201;
    config.oemCode = 0xFFD1;
    config.firmware = {0x12, 0x34, 0x56};
    config.manufacturer = "Maker";
    TestDrive t{config};
    // The explicit length keeps the zero inside the hint, which a plain literal would cut short;
    // the page must carry the bytes after it as well.
    t.WriteBlock("", "pw", std::string("h\0nt", 4));
    t.WriteAttemptCount(2);

    const Page p = t.ReadPage("", 1);
    EXPECT_EQ(Le16(&p[8]), 0xABCD);
    EXPECT_EQ(Le16(&p[10]), 0x1201);
    EXPECT_EQ(p[16], 1);
    // Five characters take 2 + 2 * 5 bytes, each stored low byte first, so 'M' is at 46 with a
    // zero at 47, and 'k' is at 50.
    EXPECT_EQ(p[44], 2 + 2 * 5);
    EXPECT_EQ(p[45], 0x03);
    EXPECT_EQ(p[46], 'M');
    EXPECT_EQ(p[47], 0);
    EXPECT_EQ(p[50], 'k');
    EXPECT_EQ(p[70], 2 + 2 * 12);
    EXPECT_EQ(p[72], 'S');
    EXPECT_EQ((std::array<std::uint8_t, 3>{p[148], p[149], p[150]}), config.firmware);
    // The OEM code is stored high byte first, unlike the vendor and product ids at 8 and 10.
    EXPECT_EQ(p[154], 0xFF);
    EXPECT_EQ(p[155], 0xD1);
    EXPECT_EQ(p[174], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[213]), 5), std::string("h\0nt\0", 5));
    EXPECT_EQ(p[382], 0x22);
    EXPECT_EQ(p[383], 0x30);
    EXPECT_EQ(p[385], 1);
    EXPECT_EQ(p[397], 0x0B);

    // Identity bytes differ between drives and stay the same for one drive.
    config.serial = "EMU0002";
    TestDrive other{config};
    const Page q = other.ReadPage("");
    // Just the serial differs between the two configurations; the 32 bytes from 156 to 187 are
    // compared.
    EXPECT_NE(std::vector<std::uint8_t>(&p[156], &p[188]),
              std::vector<std::uint8_t>(&q[156], &q[188]));
    EXPECT_EQ(t.ReadPage("", 1), p);

    // An older controller passes neither generation test.
    TestDrive old{Config(7, 65536, false)};
    const Page o = old.ReadPage("");
    EXPECT_FALSE(o[382] == 0x22 && o[383] == 0x30);
    EXPECT_NE(o[397], 0x0B);
}

TEST(PageTest, InfoPageCarriesModeAndSizes) {
    DriveConfig config = Config(21, 65536);
    config.hiddenSectors = 3000;
    TestDrive t{config};
    const Page info = t.ReadPage("INFO");
    EXPECT_EQ(info[172], 21);
    EXPECT_EQ(info[502], 'P');
    EXPECT_EQ(info[503], 'H');
    EXPECT_EQ(Be32(&info[504]), 3000u);
    EXPECT_EQ(Be32(&info[508]), t.state.publicSectors);
    // In mode 21 the partition whose size publicSectors holds goes by the name "extra".
    EXPECT_EQ(Be32(&info[508]), t.drive->PartitionSectors("extra"));

    std::uint8_t reserved[4] = {};
    // The same size comes back low byte first here but high byte first in INFO at 504.
    ASSERT_EQ(t.Send(0, {0x06, 0x0C}, 1, reserved, 4).transferred, 4u);
    EXPECT_EQ(Le32(reserved), 3000u);

    TestDrive plain{Config(7)};
    EXPECT_EQ(plain.ReadPage("INFO")[502], 0) << "no hidden area, no \"PH\"";
}

struct CapacityCase {
    const char* name;
    RdLayout layout;
    std::uint64_t capacity;
    std::uint32_t unit;  // 0: chosen
    std::uint64_t expectedTotal;
    // Set where the RD fields cannot give the exact total and INFO has to carry it.
    bool infoOverride;
};

class CapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityTest, HostComputesTheCapacityTheUnitsAddUpTo) {
    const CapacityCase& c = GetParam();
    DriveConfig config = Config(7, c.capacity);
    config.rdLayout = c.layout;
    config.unitSectors = c.unit;
    config.hiddenSectors = 2048;
    // A configuration the emulator rejects would make the checks below meaningless, so the test
    // stops first.
    ASSERT_FALSE(ConfigError(config).has_value());
    TestDrive t{config};
    const Page rd = t.ReadPage("RD");
    const Page info = t.ReadPage("INFO");
    EXPECT_EQ(rd[0], c.layout == RdLayout::kB5 ? 0xB5 : 0xA5);
    EXPECT_EQ(DecodeUnitSize(rd), t.state.config.unitSectors);
    if (c.unit) {
        EXPECT_EQ(DecodeUnitSize(rd), c.unit);
    }
    EXPECT_EQ(info[311] == 0xBC, c.infoOverride);
    EXPECT_EQ(DecodeTotal(rd, info), c.expectedTotal);
    EXPECT_EQ(DriveLayout(t.state).Total(), c.expectedTotal);
    // In mode 7 the two units and the 2048 hidden sectors share out the whole drive, so page,
    // layout and reported capacities must agree on one total.
    EXPECT_EQ(std::uint64_t(t.Capacity(0) + t.Capacity(1)) + 2048, c.expectedTotal);
    EXPECT_EQ(t.state.publicSectors % t.state.config.unitSectors, 0u);
}

// Counted in 512-byte sectors, 2097152 of them.
constexpr std::uint64_t kGiB = 2 * 1024 * 1024;

// The partial cases add 100 or 7 sectors that whole units cannot hold, so INFO carries the total;
// the B5 case expects no override and drops its 100. A unit of 0x20100 needs the high word, which
// the zoned sum does not use, hence the override there.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CapacityTest,
    ::testing::Values(CapacityCase{"a5Whole", RdLayout::kA5, 65536, 1024, 65536, false},
                      CapacityCase{"a5Partial", RdLayout::kA5, 65536 + 100, 1024, 65636, true},
                      CapacityCase{"a5Big", RdLayout::kA5, 64 * kGiB, 2048, 64 * kGiB, false},
                      CapacityCase{"a5HighWord", RdLayout::kA5, 0x20100 * 64, 0x20100, 0x20100 * 64,
                                   false},
                      CapacityCase{"zoned", RdLayout::kA5Zoned, 64 * kGiB, 1024, 64 * kGiB, false},
                      CapacityCase{"zonedPartial", RdLayout::kA5Zoned, 65536 + 7, 512, 65543, true},
                      CapacityCase{"zonedHighWord", RdLayout::kA5Zoned, 0x20100 * 64, 0x20100,
                                   0x20100 * 64, true},
                      CapacityCase{"b5", RdLayout::kB5, 64 * kGiB, 0, 64 * kGiB, false},
                      CapacityCase{"b5RoundsDown", RdLayout::kB5, 65536 + 100, 1024, 65536, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageTest, ZonedPageSpreadsUnitsOverZones) {
    DriveConfig config = Config(7, 64 * kGiB);
    config.rdLayout = RdLayout::kA5Zoned;
    config.unitSectors = 256;  // 524288 units: nine zones of at most 65535
    TestDrive t{config};
    const Page rd = t.ReadPage("RD");
    EXPECT_EQ(rd[13], 0xAD);
    EXPECT_EQ(rd[16], 'S');
    EXPECT_EQ(rd[18], 2);
    // A zone's count has 16 bits. Eight full zones hold 8 * 65535 = 524280 units, eight short of
    // 524288, so a ninth is needed.
    EXPECT_EQ(rd[35], 9);
    EXPECT_GT(Le16(&rd[78]), 0) << "zone 5 sits at 78";
    EXPECT_GT(Le16(&rd[78 + 4 * 3]), 0) << "zone 8 sits at 90";
    EXPECT_EQ(DecodeTotal(rd, t.ReadPage("INFO")), 64 * kGiB);
}

TEST(PageTest, RdCarriesWriteProtectionAndLogoutWithoutPassword) {
    DriveConfig config = Config(7);
    EXPECT_EQ(TestDrive{config}.ReadPage("RD")[11] & 0x08, 0);
    config.writeProtectSlot = 0;
    config.logoutWithoutPassword = true;
    TestDrive t{config};
    const Page rd = t.ReadPage("RD");
    EXPECT_EQ(rd[11] & 0x08, 0x08);
    EXPECT_EQ(rd[302], 'f');
}

TEST(PageTest, UnknownTagIsRefused) {
    TestDrive t{Config(7)};
    Page page{};
    const CommandResult result = t.Send(0, {0x06, 0x05, 'X', 'Y', 0, 0}, 1, page.data(), 528);
    // Sense key 5 is an illegal request: the drive must refuse the tag rather than answer with
    // some other page.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(SenseOf(result)[0], 0x05);
}

}  // namespace
}  // namespace emu::test
