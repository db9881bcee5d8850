// The Linux backend on a machine without our drives: a umockdev testbed stands
// for the machine, so what the host itself has plugged in never shows.
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "FakeVolumeManager.h"
#include "MachineBedTest.h"
#include "UsbTestbed.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

using namespace platform;
using linux::LinuxPlatform;

class LinuxBackendTest : public MachineBedTest {
protected:
    std::unique_ptr<LinuxPlatform> MakePlatform() {
        return std::make_unique<LinuxPlatform>(
            std::make_unique<FakeVolumeManager>(std::make_shared<FakeVolumeManager::State>()),
            dir_.path() / "state" / "letters.json");
    }
};

TEST_F(LinuxBackendTest, ReportsTheSystemDiskAndTheHostsPrivilege) {
    Install(MakePlatform());
    EXPECT_NE(linux::Current(), nullptr);
    EXPECT_EQ(Get().drives().GetLogicalDrives() & (1u << 2), 1u << 2);  // C: the system disk

    const auto native = MakePlatform();
    std::uint32_t error = 0;
    EXPECT_EQ(native->GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(native->GetDriveType('C'), kDriveFixed);
    EXPECT_FALSE(native->OpenVolume('E', kAccessRead, 0, &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);
    // None of the systems the callers work around: a format makes NTFS, and
    // membership of the administrators means what it says.
    const auto facts = native->Facts();
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->convertsToNtfsInPlace);
    EXPECT_FALSE(facts->membershipUnreliable);
    EXPECT_EQ(native->IsAdministratorMember(),
              geteuid() == 0 ? Membership::kMember : Membership::kNotMember);
}

// Services a backend does not have answer like a system without that hardware.
// The testbed has no USB bus and no HID device: every service finds nothing.
TEST_F(LinuxBackendTest, ServicesWithoutHardwareFindNothing) {
    const auto native = MakePlatform();
    std::uint32_t error = 0;
    EXPECT_TRUE(native->hid().EnumerateHidInterfaces().empty());
    EXPECT_FALSE(native->hid().OpenHid("/dev/hidraw99", &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);
    error = 0;
    EXPECT_FALSE(native->usb().OpenUsbHub("usb99", &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);
    error = 0;
    EXPECT_FALSE(native->OpenStorageInterface("disk#x", &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);
    EXPECT_TRUE(native->usb().EnumerateUsbHostControllers().empty());
    EXPECT_TRUE(native->EnumerateStorageInterfaces(StorageClass::kDisk).empty());
    std::uint8_t report[65] = {};
    EXPECT_EQ(native->hid().HidWrite(HidHandle(), report, sizeof report, 10).error,
              kErrorInvalidHandle);
    EXPECT_EQ(native->FormatNtfs('E', "").exitCode, 1u);  // no such volume
    EXPECT_EQ(native->ConvertToNtfs('E').error, kErrorFileNotFound);
    EXPECT_TRUE(native->EnumerateTopLevelWindows().empty());
}

// A bus full of devices that are not ours: a hub, a mouse, somebody else's USB
// stick, and a keyboard that speaks HID over Bluetooth. None gets a letter or a
// storage interface; the HID list holds USB interfaces only (which of them is a
// drive is the scanner's question), and only hubs open as hubs.
TEST_F(LinuxBackendTest, DevicesThatAreNotOurDrivesAreIgnored) {
    linuxtest::UsbTestbed usb(bed_, dir_.path() / "machine");
    usb.AddRootHub(4);
    usb.PlugMouse("1-2");
    usb.AddHub("1-3", 4);
    const auto stick = bed_.AddForeignStick("STICK01", "USB Flash Disk", 4);
    bed_.AddRecords(
        "P: /devices/virtual/misc/uhid/0005:046D:B342.0007\nE: SUBSYSTEM=hid\n"
        "E: HID_ID=0005:0000046D:0000B342\nE: HID_NAME=Bluetooth Keyboard\n\n"
        "P: /devices/virtual/misc/uhid/0005:046D:B342.0007/hidraw/hidraw5\nN: hidraw5\n"
        "E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw5\nA: dev=243:5\n\n");

    const auto native = MakePlatform();
    std::uint32_t error = 0;
    EXPECT_EQ(native->GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(native->GetDriveType('D'), kDriveNoRootDir);
    EXPECT_FALSE(native->OpenVolume('D', kAccessRead, 0, &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);
    EXPECT_TRUE(native->EnumerateStorageInterfaces(StorageClass::kDisk).empty());
    EXPECT_TRUE(native->EnumerateStorageInterfaces(StorageClass::kCdrom).empty());
    EXPECT_EQ(native->FormatNtfs('D', "").exitCode, 1u);
    ASSERT_EQ(stick.units.size(), 1u);  // the stick is on the bus all the same

    Hid& hid = native->hid();
    EXPECT_EQ(hid.EnumerateHidInterfaces(), std::vector<std::string>{"/dev/hidraw0"});
    error = 0;
    EXPECT_FALSE(hid.OpenHid("/dev/hidraw5", &error).Valid());
    EXPECT_EQ(error, kErrorFileNotFound);

    UsbBus& bus = native->usb();
    const auto controllers = bus.EnumerateUsbHostControllers();
    ASSERT_EQ(controllers.size(), 1u);  // the external hub is no controller
    EXPECT_EQ(bus.GetRootHubName(controllers[0].devicePath), "usb1");
    error = 0;
    EXPECT_FALSE(bus.OpenUsbHub("1-2", &error).Valid());  // the mouse
    EXPECT_EQ(error, kErrorFileNotFound);
    const HubHandle hub = bus.OpenUsbHub("1-3", &error);
    EXPECT_TRUE(hub.Valid());
    bus.CloseUsbHub(hub);
}

TEST_F(LinuxBackendTest, NamedMutexExcludesOtherThreadsAndNestsForItsOwner) {
    const auto native = MakePlatform();
    Sync& sync = native->sync();
    const std::string name = "platform-test-" + std::to_string(getpid());
    const MutexHandle mine = sync.CreateNamedMutex(name);
    ASSERT_TRUE(mine.Valid());
    ASSERT_EQ(sync.WaitForMutex(mine, 0), WaitResult::kSignaled);
    EXPECT_EQ(sync.WaitForMutex(mine, 0), WaitResult::kSignaled);  // owner again

    WaitResult other = WaitResult::kFailed;
    std::thread([&] {
        const MutexHandle theirs = sync.CreateNamedMutex(name);
        other = sync.WaitForMutex(theirs, 0);
        sync.CloseMutex(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kTimeout);

    EXPECT_TRUE(sync.ReleaseMutex(mine));
    EXPECT_TRUE(sync.ReleaseMutex(mine));
    EXPECT_FALSE(sync.ReleaseMutex(mine));  // no longer owned
    std::thread([&] {
        const MutexHandle theirs = sync.CreateNamedMutex(name);
        other = sync.WaitForMutex(theirs, 0);
        sync.ReleaseMutex(theirs);
        sync.CloseMutex(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kSignaled);
    sync.CloseMutex(mine);
}

}  // namespace
