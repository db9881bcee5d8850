// Drive letters by serial number: storage interfaces and volumes tied together
// by their storage device numbers, and the path and serial helpers.
#include "transport/DriveLetterMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "transport/HidDevice.h"

namespace {

// The Windows interface classes for disks and CD-ROMs, which differ in one digit. AddUnit puts one
// of them at the end of each interface path.
constexpr char kDiskClass[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kCdromClass[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

// Storage interfaces and volumes on demand; handles below 1000 are volumes by
// letter, from 1000 on interfaces by index.
class StorageFake : public FakePlatform {
public:
    struct Interface {
        platform::StorageInterface info;
        platform::StorageDeviceNumber number;
        bool cdrom = false;
    };
    struct Volume {
        platform::StorageDeviceNumber number;
        platform::DriveType type = platform::kDriveRemovable;
    };
    std::vector<Interface> interfaces;
    std::map<char, Volume> mounted;  // by letter

    // The platform takes ownership of the fake, so the reference is taken before the move. It is
    // valid only while this fake stays installed.
    static StorageFake& InstallNew() {
        auto fake = std::make_unique<StorageFake>();
        StorageFake& ref = *fake;
        platform::Install(std::move(fake));
        return ref;
    }
    // Adds one storage interface and, unless the letter is 0, a volume with the same device type
    // and number. That shared number is what ties a letter to a unit; a test breaks the tie by
    // editing the mounted volume afterwards.
    void AddUnit(const std::string& serial, int lun, std::uint32_t deviceNumber, char letter,
                 std::uint16_t pid = 0xE678, bool cdrom = false) {
        Interface i;
        i.cdrom = cdrom;
        // Four parts separated by #, with the serial number and LUN joined by & in the third, as
        // SplitInterfacePath expects. The vendor and product ids are only in the parent's id
        // below.
        i.info.interfacePath = std::string("\\\\?\\usbstor#disk&ven_x#") + serial + "&" +
                               std::to_string(lun) + "#" + (cdrom ? kCdromClass : kDiskClass);
        char parent[64];
        std::snprintf(parent, sizeof parent, "USB\\VID_1234&PID_%04X\\%s", pid, serial.c_str());
        i.info.parentDeviceId = parent;
        i.number = {cdrom ? platform::kFileDeviceCdrom : platform::kFileDeviceDisk, deviceNumber,
                    0};
        interfaces.push_back(i);
        if (letter != 0) {
            // A disk volume reports partition 1 where its interface reports 0, while a CD-ROM
            // reports 0 for both. The lookup has to allow for this difference on removable drives.
            mounted[letter] = {{i.number.deviceType, deviceNumber, cdrom ? 0u : 1u},
                               cdrom ? platform::kDriveCdrom : platform::kDriveRemovable};
        }
    }

    std::vector<platform::StorageInterface> EnumerateStorageInterfaces(
        platform::StorageClass cls) override {
        std::vector<platform::StorageInterface> out;
        for (const auto& i : interfaces)
            if (i.cdrom == (cls == platform::StorageClass::kCdrom)) out.push_back(i.info);
        return out;
    }
    platform::VolumeHandle OpenStorageInterface(const std::string& path,
                                                std::uint32_t* error) override {
        for (std::size_t n = 0; n < interfaces.size(); ++n) {
            if (interfaces[n].info.interfacePath == path) {
                // Letters have character codes far below 1000 ('E' is 69), so the value alone
                // tells GetStorageDeviceNumber which table to use.
                const platform::VolumeHandle h{1000 + static_cast<std::intptr_t>(n)};
                openHandles.insert(h);
                return h;
            }
        }
        *error = platform::kErrorFileNotFound;
        return {};
    }
    platform::VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t,
                                      std::uint32_t* error) override {
        // Only an open that asks for no access rights succeeds, so a lookup that requests read or
        // write access finds no volumes.
        if (access != 0 || !mounted.count(letter)) {
            *error = platform::kErrorAccessDenied;
            return {};
        }
        const platform::VolumeHandle h{letter};
        openHandles.insert(h);
        return h;
    }
    std::uint32_t GetStorageDeviceNumber(platform::VolumeHandle h,
                                         platform::StorageDeviceNumber* out) override {
        if (h.Value() >= 1000) {
            *out = interfaces[static_cast<std::size_t>(h.Value() - 1000)].number;
        } else {
            *out = mounted[static_cast<char>(h.Value())].number;
        }
        return 0;
    }
    std::uint32_t GetLogicalDrives() override {
        // C: is listed although it is not in the map. It reports as fixed and cannot be opened,
        // and the lookup has to carry on past it.
        std::uint32_t mask = 1u << 2;  // C:
        for (const auto& [letter, v] : mounted) mask |= 1u << (letter - 'A');
        return mask;
    }
    platform::DriveType GetDriveType(char letter) override {
        return mounted.count(letter) ? mounted[letter].type : platform::kDriveFixed;
    }
};

class DriveLetterMapTest : public ::testing::Test {
protected:
    void SetUp() override { fake = &StorageFake::InstallNew(); }
    // Opened interfaces and volumes are entered in this set, so a lookup that leaves one open
    // fails its test here.
    void TearDown() override { EXPECT_TRUE(fake->openHandles.empty()); }
    DriveLetterRequest Ask(const char* serial, std::uint16_t pid = 0xE678) {
        DriveLetterRequest r;
        r.vid = 0x1234;
        r.pid = pid;
        std::snprintf(r.serial, sizeof r.serial, "%s", serial);
        // The result is 0 even when nothing matches; the count tells whether units were found.
        EXPECT_EQ(getSN_LUN_from_PartitionPath(&r), 0);
        return r;
    }
    StorageFake* fake = nullptr;
};

TEST_F(DriveLetterMapTest, LettersByLunAndUnitsWithoutVolume) {
    fake->AddUnit("ABC123", 0, 3, 'E');
    fake->AddUnit("ABC123", 1, 4, 'F');
    fake->AddUnit("ABC123", 2, 5, 0);  // a unit with no mounted volume
    fake->AddUnit("OTHER9", 0, 6, 'G');
    // Asked in lower case on purpose, because serial numbers match regardless of case.
    const DriveLetterRequest r = Ask("abc123");
    EXPECT_EQ(r.count, 3);
    // A unit without a volume keeps its place as a question mark, so letters and LUNs stay in
    // step.
    EXPECT_EQ(std::string(r.letters, 3), "EF?");
    EXPECT_EQ(r.letters[3], 0);
    EXPECT_EQ(r.luns[1], 1);
    EXPECT_EQ(r.luns[2], 2);
    EXPECT_EQ(Ask("ABC123", 0x5678).count, 0);  // another identity
}

// Each unit tests one part of the comparison. E matches with partition 0 on both sides, F has
// device number 9 against 4, and H keeps partition 1 against 0 because a fixed drive gets no
// allowance.
TEST_F(DriveLetterMapTest, VolumesMatchOnlyByTheirFullDeviceNumber) {
    fake->AddUnit("NUMBERS", 0, 3, 'E', 0xE678, true);  // CD-ROM: compared as it reports
    fake->AddUnit("NUMBERS", 1, 4, 'F');
    fake->mounted['F'].number.deviceNumber = 9;  // mismatch in the number
    fake->AddUnit("NUMBERS", 2, 5, 'H');
    fake->mounted['H'].type = platform::kDriveFixed;  // not removable: partition 1 stays
    const DriveLetterRequest r = Ask("NUMBERS");
    EXPECT_EQ(std::string(r.letters, 3), "E??");
}

TEST_F(DriveLetterMapTest, OnlyThirtyTwoInterfacesCdromsFirst) {
    // Two digits each: serials that begin another serial would match it.
    for (int i = 0; i < 31; ++i) {
        fake->AddUnit((i < 10 ? "DISKS0" : "DISKS") + std::to_string(i), 0, 10u + i, 0);
    }
    fake->AddUnit("LATE", 0, 50, 'E');  // the 33rd: never considered
    // Added last but listed first: the two CD-ROMs and DISKS00 to DISKS29 fill the 32 places, and
    // DISKS30 is the first left out.
    fake->AddUnit("CDROM1", 0, 60, 'F', 0xE678, true);
    fake->AddUnit("CDROM2", 0, 61, 'G', 0xE678, true);
    EXPECT_EQ(Ask("CDROM2").letters[0], 'G');
    // A question mark means the interface was considered and has no volume; a count of 0 means it
    // was not considered.
    EXPECT_EQ(Ask("DISKS29").letters[0], '?');
    EXPECT_EQ(Ask("DISKS30").count, 0);
    EXPECT_EQ(Ask("LATE").count, 0);
}

TEST(InterfacePathTest, SplitsSerialAndLun) {
    struct Case {
        const char* path;
        int result;
        const char* serial;
        int lun;
    };
    // Result 2 stands for a path without exactly four parts, 4 for a third part without a LUN. In
    // the second case the serial number is the piece between the last two & signs, so the leading
    // 7 is dropped. A null serial or negative LUN here means that the output is not checked.
    const Case cases[] = {
        {"\\\\?\\usbstor#disk&ven_x#ABC123&0#{53f56307}", 0, "ABC123", 0},
        {"\\\\?\\usbstor#disk&ven_x#7&SER&3#{53f56307}", 0, "SER", 3},
        {"\\\\?\\usbstor#disk&ven_x#NOLUN#{53f56307}", 4, "", -1},
        {"\\\\?\\usbstor#disk#ABC&1", 2, nullptr, -1},
        {"\\\\?\\a#b#ABC&1#c#d", 2, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with text, so that the empty serial expected with result 4 proves that the buffer
        // was cleared.
        char serial[128] = "unchanged";
        std::uint8_t lun = 99;
        EXPECT_EQ(SplitInterfacePath(c.path, 512, serial, sizeof serial, &lun), c.result);
        if (c.serial != nullptr) {
            EXPECT_STREQ(serial, c.serial);
        }
        if (c.lun >= 0) {
            EXPECT_EQ(lun, c.lun);
        }
    }
    std::uint8_t lun = 0;
    // Room for three characters and the terminating zero; a longer serial number is cut and still
    // counts as success.
    char serial[4];
    EXPECT_EQ(SplitInterfacePath(nullptr, 512, serial, sizeof serial, &lun), 1);
    EXPECT_EQ(SplitInterfacePath("a#b#LONGSERIAL&2#d", 512, serial, sizeof serial, &lun), 0);
    EXPECT_STREQ(serial, "LON");  // cut to its buffer
}

// Only the length of the shorter string is compared. An empty one would then match everything, so
// it is refused on either side, as is null.
TEST(SerialCompareTest, CaseInsensitivePrefixesButNeverEmpty) {
    EXPECT_EQ(HidDevice::strcmp_NoCast("ABC123", "abc123"), 0);
    EXPECT_EQ(HidDevice::strcmp_NoCast("ABC", "abc123"), 0);  // the shorter one decides
    EXPECT_EQ(HidDevice::strcmp_NoCast("ABD", "abc123"), 1);
    EXPECT_EQ(HidDevice::strcmp_NoCast("", "abc123"), 1);
    EXPECT_EQ(HidDevice::strcmp_NoCast("ABC", ""), 1);
    EXPECT_EQ(HidDevice::strcmp_NoCast(nullptr, "A"), 1);
}

}  // namespace
