// The pure parts of the Linux HID and USB services: report lengths from report
// descriptors, USB descriptors as sysfs keeps them, and storage interface paths
// that the drive-letter lookup must split back into serial and LUN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/ReportDescriptor.h"
#include "platform/linux/StorageInterfacePath.h"
#include "platform/linux/UsbDescriptors.h"
#include "transport/DriveLetterMap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Items of a report descriptor.
const Bytes kVendorPage = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes kEnd = {0xC0};
// The low two bits of an item's first byte give the length of its data: 0x75 carries one byte, so
// 255 is the largest value these helpers can express. The four-byte case below writes its 0x97
// item by hand for that reason.
Bytes Size(std::uint8_t bits) {
    return {0x75, bits};
}
Bytes Count(std::uint8_t n) {
    return {0x95, n};
}
Bytes Id(std::uint8_t id) {
    return {0x85, id};
}
// Each of these closes a field of size times count bits, using the values in force at that point;
// size and count stay in force for the next field.
const Bytes kInput = {0x81, 0x02}, kOutput = {0x91, 0x02}, kFeature = {0xB1, 0x02};

TEST(ReportDescriptorTest, LengthsIncludeTheIdByteAndTakeTheLongestReport) {
    struct Case {
        const char* name;
        Bytes descriptor;
        std::uint16_t input, output, feature;
        bool numbered, malformed;
    };
    // Expected lengths are whole bytes plus one for the id, or 0 for a kind without a report.
    // Numbered: the inputs are 8 and 32 bytes, so 32 + 1 = 33, and the size of 8 bits carries over
    // into report 2. Bits: 3 + 5 + 4 = 12 bits make 2 bytes, so 3. Push and pop: the feature is 8
    // fields of 16 bits, 16 + 1 = 17, then the restored 4 fields of 8 bits give 5.
    const Case cases[] = {
        {"the drive's: 64 bytes each way, unnumbered",
         Join({kVendorPage, Size(8), Count(64), kInput, Count(64), kOutput, kEnd}), 65, 65, 0,
         false, false},
        {"numbered reports: the longest of each kind",
         Join({kVendorPage, Id(1), Size(8), Count(8), kInput, Count(16), kOutput, Id(2), Count(32),
               kInput, kEnd}),
         33, 17, 0, true, false},
        {"fields of one report add up, bits round up to bytes",
         Join({kVendorPage, Size(1), Count(3), kInput, Size(5), Count(1), kInput, Size(4), Count(1),
               kInput, kEnd}),
         3, 0, 0, false, false},
        {"a four-byte count (512 bytes)",
         Join({kVendorPage, Size(8), {0x97, 0x00, 0x02, 0x00, 0x00}, kInput, kEnd}), 513, 0, 0,
         false, false},
        {"push and pop restore size and count",
         Join({kVendorPage,
               Size(8),
               Count(4),
               {0xA4},
               Size(16),
               Count(8),
               kFeature,
               {0xB4},
               kInput,
               kEnd}),
         5, 0, 17, false, false},
        {"long items are skipped whole",
         Join({kVendorPage, {0xFE, 2, 0x10, 0x81, 0x02}, Size(8), Count(2), kOutput, kEnd}), 0, 3,
         0, false, false},
        {"an item cut short", Join({kVendorPage, Size(8), {0x95}}), 0, 0, 0, false, true},
        {"pop without push", Join({kVendorPage, {0xB4}, Size(8), Count(1), kInput}), 0, 0, 0, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got =
            platform::linux::ParseReportDescriptor(c.descriptor.data(), c.descriptor.size());
        EXPECT_EQ(got.malformed, c.malformed);
        // For a malformed descriptor only the flag counts; the lengths in its row are not
        // compared.
        if (c.malformed) continue;
        EXPECT_EQ(got.input, c.input);
        EXPECT_EQ(got.output, c.output);
        EXPECT_EQ(got.feature, c.feature);
        EXPECT_EQ(got.numbered, c.numbered);
    }
}

// A device descriptor and two configurations, the first with an alternate
// setting whose endpoint is not open.
const Bytes kDevice = {18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1};
// Puts the 9-byte header before `body` and then writes the total length into byte 2. Only the low
// byte is written, so a block must stay below 256 bytes; `kFirst` has 9 + 64 = 73.
Bytes Configuration(std::uint8_t value, const Bytes& body) {
    Bytes c = {9, 2, 0, 0, 1, value, 0, 0x80, 50};
    c.insert(c.end(), body.begin(), body.end());
    c[2] = static_cast<std::uint8_t>(c.size());
    return c;
}
// Packet sizes are little-endian: 0, 2 is 0x0200 = 512, and the alternate setting's 0, 4 is 1024.
const Bytes kFirst =
    Configuration(1, {9, 4,    0,    0, 2, 8, 6,    0x50, 0,  // storage
                      7, 5,    0x81, 2, 0, 2, 0,              // bulk in 512
                      7, 5,    0x02, 2, 0, 2, 0,              // bulk out 512
                      9, 4,    0,    1, 1, 8, 6,    0x62, 0,  // alternate
                      7, 5,    0x85, 2, 0, 4, 0,              // not open
                      9, 4,    1,    0, 1, 3, 0,    0,    0,  // HID
                      9, 0x21, 0x10, 1, 0, 1, 0x22, 34,   0, 7, 5, 0x83, 3, 64, 0, 1});
const Bytes kSecond = Configuration(2, {9, 4, 0, 0, 1, 3, 0, 0, 0, 7, 5, 0x81, 3, 8, 0, 10});

TEST(UsbDescriptorsTest, ConfigurationsByIndexAndValueAndTheirOpenPipes) {
    const Bytes all = Join({kDevice, kFirst, kSecond});
    ASSERT_TRUE(platform::linux::DeviceDescriptorOf(all));
    EXPECT_EQ(*platform::linux::DeviceDescriptorOf(all), kDevice);
    EXPECT_EQ(platform::linux::ConfigurationByIndex(all, 0), kFirst);
    // The index is the position in the file, counted from 0, and the value is the number inside
    // the block: index 1 and value 2 both lead to `kSecond`.
    EXPECT_EQ(platform::linux::ConfigurationByIndex(all, 1), kSecond);
    EXPECT_FALSE(platform::linux::ConfigurationByIndex(all, 2));
    EXPECT_EQ(platform::linux::ConfigurationByValue(all, 2), kSecond);
    EXPECT_FALSE(platform::linux::ConfigurationByValue(all, 3));

    const auto pipes = platform::linux::PipesOf(kFirst);
    // The block holds four endpoints, but 0x85 belongs to alternate setting 1 and is left out; the
    // HID endpoint after it must still be found.
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].endpointAddress, 0x81);
    EXPECT_EQ(pipes[1].maxPacketSize, 512);  // what the scan reads for the pipe speed
    EXPECT_EQ(pipes[2].endpointAddress, 0x83);
    EXPECT_EQ(pipes[2].attributes, 3);
    EXPECT_EQ(pipes[2].interval, 1);
}

TEST(UsbDescriptorsTest, CutOrBrokenBlocksGiveNothing) {
    Bytes cut = Join({kDevice, kFirst});
    // The header still claims 73 bytes while 72 are left, so the block is refused as a whole
    // instead of being returned short.
    cut.resize(cut.size() - 1);  // wTotalLength runs past the end
    EXPECT_FALSE(platform::linux::ConfigurationByIndex(cut, 0));
    EXPECT_FALSE(platform::linux::DeviceDescriptorOf(Bytes(kDevice.begin(), kDevice.end() - 1)));
    Bytes wrongType = Join({kDevice, kFirst});
    // The device descriptor takes 18 bytes, so this is the type byte of the configuration, changed
    // from 2 to 4, the type of an interface.
    wrongType[18 + 1] = 4;
    EXPECT_FALSE(platform::linux::ConfigurationByIndex(wrongType, 0));
    // The length byte is also the step to the next descriptor; a walk that accepted 0 would never
    // move on.
    const Bytes zeroLength = {0, 5, 0x81};
    EXPECT_TRUE(platform::linux::PipesOf(zeroLength).empty());
}

TEST(UsbDescriptorsTest, SpeedsFromSysfsText) {
    EXPECT_EQ(platform::linux::SpeedOf("1.5"), platform::kUsbLowSpeed);
    EXPECT_EQ(platform::linux::SpeedOf("12"), platform::kUsbFullSpeed);
    EXPECT_EQ(platform::linux::SpeedOf("480"), platform::kUsbHighSpeed);
    // Speeds above 480 are reported as high speed too.
    EXPECT_EQ(platform::linux::SpeedOf("5000"), platform::kUsbHighSpeed);
}

TEST(StorageInterfacePathTest, SerialsComeBackFromTheLetterLookupsSplitOrNotAtAll) {
    struct Case {
        const char* serial;
        const char* escaped;
    };
    // The percent sign is escaped as well; otherwise a serial that contains "%26" could not be
    // told from an escaped "&".
    const Case cases[] = {
        {"EMU0001", "EMU0001"},
        {"A&B", "A%26B"},  // read back as "B" if left alone
        {"X#Y", "X%23Y"},  // would make five parts
        {"50%", "50%25"},
        {"back\\slash", "back%5Cslash"},
        {"with space", "with%20space"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(platform::linux::EscapeInterfaceSerial(c.serial), c.escaped);
        platform::linux::StorageUnitIdentity unit;
        unit.vendor = "Strongbx";
        // The trailing blanks are padding and vanish from the path, while the inner blank becomes
        // an underscore and capitals become small letters: "secure_drive".
        unit.product = "Secure Drive    ";
        unit.serial = c.serial;
        unit.lun = 1;
        unit.vendorId = 0x1234;
        unit.productId = 0xE678;
        const auto i = platform::linux::StorageInterfaceOf(unit);
        EXPECT_EQ(i.interfacePath,
                  std::string("\\\\?\\usbstor#disk&ven_strongbx&prod_secure_drive#") + c.escaped +
                      "&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
        // The parent id has the same escaped serial but no LUN, since both units belong to one USB
        // device.
        EXPECT_EQ(i.parentDeviceId, std::string("USB\\VID_1234&PID_E678\\") + c.escaped);
        char serial[128] = {};
        std::uint8_t lun = 0;
        ASSERT_EQ(SplitInterfacePath(i.interfacePath.c_str(), 512, serial, sizeof serial, &lun), 0);
        // The split gives back the escaped form, not the original serial, so it has to be compared
        // with an escaped one.
        EXPECT_EQ(std::string(serial), c.escaped);
        EXPECT_EQ(lun, 1);
    }
    // The other fields keep their defaults: product and serial are empty and the LUN is 0, which
    // leaves "prod_#&0". In the vendor "#" becomes an underscore rather than "%23", and searching
    // from position 0 makes this a test of the prefix alone.
    platform::linux::StorageUnitIdentity cd;
    cd.cdrom = true;
    cd.vendor = "A#B";
    EXPECT_EQ(platform::linux::StorageInterfaceOf(cd).interfacePath.rfind(
                  "\\\\?\\usbstor#cdrom&ven_a_b&prod_#&0#{53f56308", 0),
              0u);
}

}  // namespace
