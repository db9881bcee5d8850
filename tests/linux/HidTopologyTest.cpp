// The USB bus as the Linux backend synthesises it from sysfs: a drive behind
// an external hub, a HID device that is no drive beside it, and the switch
// that makes the drive come back with its HID identity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MachineFixture.h"
#include "TestLinuxPlatform.h"
#include "UmockdevTestbed.h"
#include "UsbTestbed.h"
#include "platform/sim/SimMachine.h"
#include "transport/CDeviceIO.h"
#include "transport/CUsbScan.h"

namespace {

// Joins a simulated machine, the testbed that passes commands to its drives, and a USB bus on top
// of both. `os_` does not own the platform; it points at the one handed to Install in SetUp.
class HidTopologyTest : public MachineFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeMachine("hid-topology"));
        testbed_ = std::make_unique<umockdev_harness::Testbed>();
        drives_ = std::make_unique<umockdev_harness::MachineDrives>(MachineDir());
        testbed_->SetCommandHandler(drives_->Handler());
        bed_ = std::make_unique<linuxtest::UsbTestbed>(*testbed_, MachineDir());
        auto owned = std::make_unique<linuxtest::TestLinuxPlatform>();
        os_ = owned.get();
        platform::Install(std::move(owned));
    }
    void TearDown() override {
        // A fresh platform takes the place of the one the test used while the testbed still
        // exists; `os_` must not be used after this.
        platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
        // `bed_` was built on a reference to `*testbed_`, so it has to go first.
        bed_.reset();
        testbed_.reset();
        RemoveMachine();
    }
    void AddDrive(const std::string& serial, const std::string& port) {
        // The drive must exist in the machine before PlugDrive looks it up by serial. A failure
        // here leaves only this helper; the test body goes on.
        ASSERT_NO_FATAL_FAILURE(AttachDrive(DriveOfMode(serial, 7, 1u << 18), {}));
        bed_->PlugDrive(serial, port);
    }

    std::unique_ptr<umockdev_harness::Testbed> testbed_;
    std::unique_ptr<umockdev_harness::MachineDrives> drives_;
    std::unique_ptr<linuxtest::UsbTestbed> bed_;
    linuxtest::TestLinuxPlatform* os_ = nullptr;
};

TEST_F(HidTopologyTest, DriveBehindAHubBesideAMouseIsSwitchedAndFound) {
    bed_->AddRootHub(4);
    bed_->PlugMouse("1-1");
    bed_->AddHub("1-3", 4);
    // Ports are named as in sysfs: bus 1, root port 3, then port 2 of the hub plugged in there.
    // The hub therefore has to be added first.
    AddDrive("HUBBED001", "1-3.2");

    platform::UsbBus& usb = os_->usb();
    const auto controllers = usb.EnumerateUsbHostControllers();
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(usb.GetRootHubName(controllers[0].devicePath), "usb1");
    std::uint32_t error = 0;
    const platform::HubHandle root = usb.OpenUsbHub("usb1", &error);
    ASSERT_TRUE(root.Valid());
    platform::UsbNodeInformation node;
    ASSERT_TRUE(usb.GetUsbNodeInformation(root, &node));
    EXPECT_EQ(node.numberOfPorts, 4);
    platform::UsbConnectionInformation port;
    // Ports count from 1. An empty port is no error: the call succeeds and reports `connected` as
    // false.
    ASSERT_TRUE(usb.GetUsbConnectionInformation(root, 2, &port));
    EXPECT_FALSE(port.connected);
    ASSERT_TRUE(usb.GetUsbConnectionInformation(root, 1, &port));
    EXPECT_TRUE(port.connected);
    EXPECT_EQ(port.speed, platform::kUsbLowSpeed);  // the mouse
    ASSERT_TRUE(usb.GetUsbConnectionInformation(root, 3, &port));
    EXPECT_TRUE(port.deviceIsHub);
    EXPECT_EQ(usb.GetUsbExternalHubName(root, 3), "1-3");
    // Port 1 is occupied, but by a mouse; only a port with a hub behind it yields a name to
    // descend into.
    EXPECT_EQ(usb.GetUsbExternalHubName(root, 1), std::nullopt);
    usb.CloseUsbHub(root);

    auto result = std::make_unique<UsbScanResult>();
    CUsbScan scan;
    ASSERT_EQ(scan.ScanTwoPass(result.get()), 0) << os_->HidAccessProblem();
    ASSERT_EQ(result->count, 1);
    EXPECT_STREQ(result->entries[0].serial, "HUBBED001");
    EXPECT_EQ(result->entries[0].currentPid, 0xE678);
    EXPECT_EQ(result->entries[0].fullSpeedPipe, 0);
    // Exactly one return to the bus: the scan switched the drive and did not switch it again when
    // it met it in its HID identity.
    EXPECT_EQ(bed_->Reenumerations("HUBBED001"), 1);
    platform::Hid& hid = os_->hid();
    // The enumeration does not filter, so the mouse is in it; the scan result above still holds
    // one entry, because the drive is picked by identity and serial.
    EXPECT_EQ(hid.EnumerateHidInterfaces().size(), 2u);  // the mouse's and the drive's
    const std::string path = result->entries[0].hidPath;
    EXPECT_EQ(path, bed_->HidNode("HUBBED001"));

    // The drive's HID interface answers; its string 6 is read over usbfs.
    const platform::HidHandle face = hid.OpenHid(path, &error);
    ASSERT_TRUE(face.Valid());
    platform::HidAttributes attributes;
    ASSERT_TRUE(hid.HidGetAttributes(face, &attributes));
    EXPECT_EQ(attributes.vendorId, 0x1234);
    EXPECT_EQ(attributes.productId, 0xE678);
    EXPECT_EQ(attributes.versionNumber, 0x0100);
    std::u16string text;
    ASSERT_TRUE(hid.HidGetSerialNumberString(face, &text));
    EXPECT_EQ(text, u"HUBBED001");
    // Only success is checked, not the text; the serial above is the string whose content matters
    // here.
    EXPECT_TRUE(hid.HidGetIndexedString(face, 6, &text));
    hid.CloseHid(face);
    CDeviceIO io;
    io.SetHidPath(path.c_str(), path.size() + 1, 1);
    const std::uint8_t info[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    std::uint8_t page[512] = {};
    EXPECT_EQ(io.SendCommand(info, kDirIn, page, 512, 10), 0);
    // The 7 is the mode that AddDrive passes to DriveOfMode, so the answer comes from the emulated
    // drive and not from the zeroed buffer.
    EXPECT_EQ(page[172], 7);
}

}  // namespace
