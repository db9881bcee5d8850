/*
 * Lists the drives found on the USB bus and tests whether they are ready in HID mode. Both
 * operations scan the bus, then for each drive fill a DeviceEntry, point this object at the
 * drive's HID path and look up its letters by IDs and serial. ListHidDevices only gathers, while
 * isFinished_HIDmode also reads page INFO and gives up at the first drive that fails a test. Once
 * a scan has found drives, the address the object held before is lost.
 */
#include <cstdio>
#include <cstring>
#include <memory>

#include "sdk/command/CSCSIFunction.h"
#include "transport/CUsbScan.h"
#include "transport/DebugLog.h"
#include "transport/DriveLetterMap.h"

namespace {

// Plain ASCII test; the 0 of an empty slot fails it.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void CopyScanEntry(const UsbScanEntry& drive, DeviceEntry* token) {
    // The copy sizes come from the scan entry, so the token's serial and path fields must be at
    // least as large.
    std::memcpy(token->serial, drive.serial, sizeof drive.serial);
    std::memset(token->hidPath, 0, sizeof token->hidPath);
    std::memcpy(token->hidPath, drive.hidPath, sizeof drive.hidPath);
    token->hidLayout = drive.layout;
}

void CopyLetters(const DriveLetterRequest& request, DeviceEntry* token) {
    // Letters past kLunSlots are dropped. Slots from letterCount on are not written and keep what
    // the token held.
    const int count = request.count < kLunSlots ? request.count : kLunSlots;
    std::memcpy(token->letters, request.letters, static_cast<std::size_t>(count));
    token->letterCount = count;
}

void FillRequest(std::uint16_t vid, std::uint16_t pid, const char* serial,
                 DriveLetterRequest* request) {
    *request = DriveLetterRequest{};
    request->vid = vid;
    request->pid = pid;
    // Cuts a serial that is too long and still terminates it.
    std::snprintf(request->serial, sizeof request->serial, "%s", serial);
}

}  // namespace

int CSCSIFunction_HID::ListHidDevices(DeviceEntry* tokens, const std::int32_t* vendorIds,
                                      const std::int32_t* productIds, int idCount) {
    if (tokens == nullptr) return 0;
    // The filter is set on the class, not on the scan object, so it must be in place before the
    // scan starts.
    if (CUsbScan::SetUsbFilter(vendorIds, productIds, idCount) != CUsbScan::kFilterAccepted) {
        return 0;
    }
    CUsbScan scan;
    auto result = std::make_unique<UsbScanResult>();
    if (scan.ScanTwoPass(result.get()) != CUsbScan::kScanDone) return 0;

    for (int i = 0; i < result->count; ++i) {
        const UsbScanEntry& drive = result->entries[i];
        DeviceEntry& token = tokens[i];
        DriveLetterRequest request;
        FillRequest(drive.currentVid, drive.currentPid, drive.serial, &request);
        CopyScanEntry(drive, &token);
        std::memcpy(token.typeCode, drive.typeCode, sizeof token.typeCode);
        SetHidPath(token.hidPath, sizeof token.hidPath, token.hidLayout);
        getSN_LUN_from_PartitionPath(&request);
        CopyLetters(request, &token);
    }
    return result->count;
}

bool CSCSIFunction_HID::isFinished_HIDmode(DeviceEntry* tokens, int* countOut) {
    // Cleared up front so that each early return reports no drives, even when some tokens are
    // already filled.
    if (countOut != nullptr) *countOut = 0;
    if (GetKind() != DEV_HID_PATH || tokens == nullptr) return false;

    CUsbScan scan;
    auto result = std::make_unique<UsbScanResult>();
    // The return value is only traced; the number of entries decides what happens next.
    const int found = scan.ScanOnce(result.get());
    ConsoleTrace("CSCSIFunction_HID::isFinished_HIDmode: iRT = %d\n", found);
    std::fflush(stdout);
    if (result->count == 0) return false;
    SetHidPath(result->entries[0].hidPath, sizeof result->entries[0].hidPath,
               result->entries[0].layout);

    for (int i = 0; i < result->count; ++i) {
        const UsbScanEntry& drive = result->entries[i];
        DeviceEntry& token = tokens[i];
        DriveLetterRequest request;
        // Vendor and product fall back separately: a current ID of 0 is replaced by the native
        // one.
        FillRequest(drive.currentVid != 0 ? drive.currentVid : drive.nativeVid,
                    drive.currentPid != 0 ? drive.currentPid : drive.nativePid, drive.serial,
                    &request);
        CopyScanEntry(drive, &token);
        // Must come before ReadInfoPage, which sends to whatever address the object holds.
        SetHidPath(token.hidPath, sizeof token.hidPath, token.hidLayout);
        getSN_LUN_from_PartitionPath(&request);
        const char* l = request.letters;
        ConsoleTrace("isFinished_HIDmode:DRV.bDrv:%c,%c,%c,%c = %d\n", l[0] ? l[0] : ' ',
                     l[1] ? l[1] : ' ', l[2] ? l[2] : ' ', l[3] ? l[3] : ' ', request.count);
        std::fflush(stdout);
        // One letter in any of the four slots is enough, so a drive with a letter only in the
        // third passes.
        if (!IsLetter(l[0]) && !IsLetter(l[1]) && !IsLetter(l[2]) && !IsLetter(l[3])) return false;
        CopyLetters(request, &token);
        std::uint8_t page[kPageSize] = {};
        const int test = ReadInfoPage("INFO", page);
        ConsoleTrace("isFinished_HIDmode:iResult_TestCommand = %d\n", test);
        std::fflush(stdout);
        if (test != 0) return false;
    }
    if (countOut != nullptr) *countOut = result->count;
    return true;
}
