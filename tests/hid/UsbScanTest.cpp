// The USB scan over the simulated machine's bus: recognition by string
// descriptors, the switch to the HID identity, duplicates from the two
// controller lists, the filter and the HID path search.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "HidMachine.h"
#include "platform/Platform.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CUsbScan.h"

namespace {

class UsbScanTest : public OnSimulatedAndLinux<hidtest::HidMachine> {
protected:
    void TearDown() override {
        // The filter is set through a static function and so outlives each CUsbScan object; a pair
        // list left behind would hide drives from the next test in this process.
        CUsbScan::SetUsbFilter(nullptr, nullptr, 0);
        HidMachine::TearDown();
    }
    // Scans with a fresh CUsbScan and returns the result even when the code differs from
    // `expected`, because EXPECT_EQ does not stop the test. Callers therefore assert `count`
    // before they read an entry.
    std::unique_ptr<UsbScanResult> TwoPass(int expected = 0) {
        auto result = std::make_unique<UsbScanResult>();
        CUsbScan scan;
        EXPECT_EQ(scan.ScanTwoPass(result.get()), expected);
        return result;
    }
};

TEST_P(UsbScanTest, LayoutTwoDriveIsSwitchedAndRecordedWithItsOwnIdentity) {
    AddDrive(Config("LAYOUT2SW", 7, 2), false);
    // No HID interface exists yet, so the path and the identity checked below can only come from
    // the switch that the scan makes.
    EXPECT_TRUE(platform::Get().hid().EnumerateHidInterfaces().empty());
    auto result = TwoPass();
    ASSERT_EQ(result->count, 1);
    const UsbScanEntry& e = result->entries[0];
    // 0 means that the scan first met the drive in its mass-storage identity; a drive that was
    // already switched is recorded with 1, as in the next test.
    EXPECT_EQ(e.altIdentity, 0);
    EXPECT_EQ(e.layout, 2);
    EXPECT_EQ(e.currentVid, 0x1234);
    // With layout 2 the product id stays 0x5678 across the switch, while a layout 1 drive shows
    // 0xE678 afterwards.
    EXPECT_EQ(e.currentPid, 0x5678);
    EXPECT_EQ(e.nativeVid, 0x1234);
    EXPECT_EQ(e.nativePid, 0x5678);
    EXPECT_STREQ(e.serial, "LAYOUT2SW");
    EXPECT_EQ(std::memcmp(e.typeCode, "32", 2), 0);
    EXPECT_EQ(e.fullSpeedPipe, 0);
    EXPECT_EQ(std::string(e.hidPath), HidPath("LAYOUT2SW"));
    EXPECT_TRUE(State("LAYOUT2SW").hidIdentity);
}

TEST_P(UsbScanTest, LayoutOneDriveAlreadySwitchedIsNotSwitchedAgain) {
    auto config = Config("ALREADYHID");
    config.highSpeed = false;
    AddDrive(config, true);
    auto result = TwoPass();
    ASSERT_EQ(result->count, 1);
    const UsbScanEntry& e = result->entries[0];
    EXPECT_EQ(e.altIdentity, 1);
    EXPECT_EQ(e.currentPid, 0xE678);
    // The native id is worked back from the HID one: the drive is met as 0xE678 and recorded as
    // 0x5678.
    EXPECT_EQ(e.nativePid, 0x5678);
    EXPECT_EQ(e.layout, 1);
    EXPECT_EQ(e.fullSpeedPipe, 1);

    // A drive in its mass-storage identity is switched; afterwards both are
    // found, each once although each controller is met twice.
    AddDrive(Config("SECONDONE"), false);
    CUsbScan scan;
    EXPECT_EQ(scan.WalkUsb(0), CUsbScan::ControllerFailure::kNone);
    // Two drives give two rows, so the second meeting through the other controller list has
    // already been removed here.
    ASSERT_EQ(scan.Table().size(), 2u);
    EXPECT_EQ(scan.Table()[1].altIdentity, 0);
    EXPECT_EQ(scan.Table()[1].currentPid, 0x5678);  // the census changes nothing
    result = TwoPass();
    ASSERT_EQ(result->count, 2);
    EXPECT_EQ(result->entries[1].currentPid, 0xE678);
    // Stays 0 although the current id is now the HID one: the field keeps how the drive was first
    // met, not what it is after the switch.
    EXPECT_EQ(result->entries[1].altIdentity, 0);
}

TEST_P(UsbScanTest, OtherTypeCodesAndNoDrivesFindNothing) {
    // 3 is the code for a scan that finds no drive; a drive with an unlisted type code gives the
    // same result as an empty bus.
    TwoPass(3);
    auto config = Config("OTHERCODE");
    config.typeCode = "XY";
    AddDrive(config, false);
    TwoPass(3);
    // The type code has to be checked before the switch, so that a foreign device keeps its
    // identity.
    EXPECT_FALSE(State("OTHERCODE").hidIdentity);
    auto ts = Config("TSDRIVE01");
    ts.typeCode = "TS";
    AddDrive(ts, false);
    auto result = TwoPass();
    ASSERT_EQ(result->count, 1);
    EXPECT_STREQ(result->entries[0].serial, "TSDRIVE01");
}

// The record of the switch is dropped; what remains is the drive met again
// through the second controller list, already in its (foreign) HID identity.
TEST_P(UsbScanTest, DriveThatChangesItsVendorAfterTheSwitchIsDropped) {
    if (Native()) {
        GTEST_SKIP() << "Linux lists each host controller once: no second walk meets the drive";
    }
    auto config = Config("NEWVENDOR");
    config.hidVendorId = 0x4321;
    AddDrive(config, false);
    auto result = TwoPass();
    EXPECT_TRUE(State("NEWVENDOR").hidIdentity);
    ASSERT_EQ(result->count, 1);
    // The record of the switch would carry 0 here; 1 shows that this entry comes from the second
    // meeting.
    EXPECT_EQ(result->entries[0].altIdentity, 1);
    EXPECT_EQ(result->entries[0].currentVid, 0x4321);
    EXPECT_EQ(result->entries[0].nativeVid, 0x1234);
}

TEST_P(UsbScanTest, FilterAdmitsTheHidIdentityOfAListedPair) {
    const std::int32_t vids[] = {0x1234}, pids[] = {0x5678};
    ASSERT_EQ(CUsbScan::SetUsbFilter(vids, pids, 1), 0);
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x1234, 0x5678), 0);
    // One listed pair admits two product ids: 0x5678 itself and its HID form 0xE678. Without the
    // second, a drive would drop out of the scan as soon as it was switched.
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x1234, 0xE678), 0);
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x1234, 0x6678), 15);
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x4321, 0x5678), 15);
    // Zero ids get a code of their own, different from the 15 for a pair that is not listed.
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0, 0), 2);
    std::vector<std::int32_t> many(257, 1);
    EXPECT_EQ(CUsbScan::SetUsbFilter(many.data(), many.data(), 257), 1);
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x1234, 0x6678), 15);  // unchanged
    // A count of 0 turns the filter off, even with non-null arrays: 0x6678, refused above, now
    // passes.
    ASSERT_EQ(CUsbScan::SetUsbFilter(vids, pids, 0), 0);
    EXPECT_EQ(CUsbScan::PassesUsbFilter(0x1234, 0x6678), 0);

    auto other = Config("FILTERED1");
    other.productId = 0x6678;
    AddDrive(other, false);
    AddDrive(Config("ADMITTED1"), true);
    ASSERT_EQ(CUsbScan::SetUsbFilter(vids, pids, 1), 0);
    auto result = TwoPass();
    ASSERT_EQ(result->count, 1);
    EXPECT_STREQ(result->entries[0].serial, "ADMITTED1");
    // The filter acts before the switch, so a refused drive is not only left out of the result but
    // also left in its mass-storage identity.
    EXPECT_FALSE(State("FILTERED1").hidIdentity);
}

TEST_P(UsbScanTest, DuplicatesDifferInEverythingButAltIdentity) {
    CUsbScan scan;
    UsbScanEntry a;
    a.currentVid = 1;
    a.currentPid = 2;
    std::strcpy(a.serial, "S1");
    UsbScanEntry b = a;
    b.altIdentity = 1;  // not compared
    UsbScanEntry c = a;
    c.fullSpeedPipe = 1;
    UsbScanEntry d = a;
    d.layout = 2;
    d.typeCode[0] = 'Q';  // the type code moves with its entry
    // Of {a, b, c, a, d} the first a stays; b equals it but for altIdentity and the second a
    // equals it fully, so both go. That leaves a, c, d in their old order.
    scan.Table() = {a, b, c, a, d};
    scan.RemoveDuplicates();
    ASSERT_EQ(scan.Table().size(), 3u);
    EXPECT_EQ(scan.Table()[0].altIdentity, 0);
    EXPECT_EQ(scan.Table()[1].fullSpeedPipe, 1);
    EXPECT_EQ(scan.Table()[2].typeCode[0], 'Q');
}

TEST_P(UsbScanTest, HidPathSearchMatchesIdentityAndSerial) {
    AddDrive(Config("PATHSERIAL"), true);
    CUsbScan scan;
    std::string path;
    EXPECT_EQ(scan.FindHidPath(0x1234, 0xE678, "PATHSERIAL", &path), 0);
    EXPECT_EQ(path, HidPath("PATHSERIAL"));
    // The search compares the id that the interface shows now, so the native 0x5678 misses a drive
    // that is in its HID identity.
    EXPECT_EQ(scan.FindHidPath(0x1234, 0x5678, "PATHSERIAL", &path), 3);
    EXPECT_EQ(scan.FindHidPath(0x1234, 0xE678, "OTHER", &path), 3);
    // An empty serial is not a wildcard.
    EXPECT_EQ(scan.FindHidPath(0x1234, 0xE678, "", &path), 3);
}

TEST_P(UsbScanTest, DriveWithoutSerialStringIsLeftOutAndOthersStayListed) {
    auto blank = Config("BLANKSER");
    blank.usbSerialBlank = true;
    AddDrive(blank, false);
    AddDrive(Config("NAMED001"), false);
    // A drive without a serial must not fail the whole scan: the code is still 0 and the named
    // drive is listed.
    auto result = TwoPass();
    ASSERT_EQ(result->count, 1);
    EXPECT_STREQ(result->entries[0].serial, "NAMED001");
}

TEST_P(UsbScanTest, ScanOnceCountsAndLeavesTheResultAloneOnFailure) {
    CUsbScan scan;
    EXPECT_EQ(scan.ScanOnce(nullptr), 1);
    auto result = std::make_unique<UsbScanResult>();
    // ScanOnce returns the number of drives rather than a status, so an empty bus gives 0 where
    // TwoPass gives 3.
    EXPECT_EQ(scan.ScanOnce(result.get()), 0);
    AddDrive(Config("ONCEONLY1"), false);
    AddDrive(Config("ONCEONLY2", 8, 2), false);
    EXPECT_EQ(scan.ScanOnce(result.get()), 2);
    EXPECT_EQ(result->count, 2);
}

TEST_P(UsbScanTest, ReadinessNeedsHidAddressing) {
    AddDrive(Config("READYNESS"), true);
    CSCSIFunction_HID cmd;
    ASSERT_EQ(cmd.SetDriveOrHandle('D', 0), 0);
    DeviceEntry tokens[kDeviceTableSlots];
    // A value that the call has to overwrite: the 0 below shows that the count is reset even when
    // the answer is false.
    int count = 7;
    EXPECT_FALSE(cmd.isFinished_HIDmode(tokens, &count));
    EXPECT_EQ(count, 0);

    // Only the kind of addressing changes; the drive letter set above stays, and now the same call
    // finds the drive and fills in `hidPath`.
    cmd.SetKind(DEV_HID_PATH);
    EXPECT_TRUE(cmd.isFinished_HIDmode(tokens, &count));
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(tokens[0].serial, "READYNESS");
    EXPECT_EQ(tokens[0].letterCount, 2);
    EXPECT_EQ(tokens[0].letters[0], 'D');
    EXPECT_EQ(tokens[0].letters[1], 'E');
    EXPECT_EQ(std::string(cmd.hidPath), HidPath("READYNESS"));
}

INSTANTIATE_ON_BACKENDS(UsbScanTest);

}  // namespace
