/*
 * Finds supported drives on the USB tree, switches them to their HID identity and looks up the HID
 * path of each. WalkUsb() descends from controllers through hubs to devices and rebuilds table_;
 * pass 0 only lists, while pass 1 also switches. SwitchingPass() runs pass 1 and completes the
 * entries with their paths. ScanTwoPass() first makes sure with pass 0 that there is a drive,
 * ScanOnce() goes straight to switching, and both deliver through CopyOut(). A filter of vendor
 * and product pairs, shared by all scan objects, limits which devices are considered.
 */
#include "transport/CUsbScan.h"
#include "transport/DebugLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Platform.h"
#include "transport/HexDigit.h"

namespace {

constexpr int kHubTiers = 7;  // USB allows no deeper chain of hubs
constexpr std::size_t kMaxHidInterfaces = 20;
constexpr int kHidPathSweeps = 20;
constexpr int kDescriptorRetries = 10;
constexpr std::size_t kTypeCodeVidAt = 21;  // characters 21-24 VID, 25-28 PID

// Written by SetUsbFilter() and read by PassesUsbFilter(), both under the mutex. An empty list
// lets every identity through except 0/0.
struct Filter {
    std::mutex mutex;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
};
// A function-local static is built on first use, safely even when several threads come first
// together.
Filter& UsbFilter() {
    static Filter filter;
    return filter;
}

// USB descriptors store numbers low byte first: the bytes 34h 12h give 1234h.
std::uint16_t Le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// The low byte of UTF-16 character `i` of a string descriptor.
char CharAt(const std::vector<std::uint8_t>& d, std::size_t i) {
    // Length and type take the first two bytes, so character 0 is at offset 2 and character 4 at
    // offset 10. Nothing is checked here; callers compare with Chars() first.
    return static_cast<char>(d[2 + 2 * i]);
}
// A length byte of 18 means 8 characters. The length must be at least 2, which
// GetStringDescriptor() ensures by refusing zero and odd values.
std::size_t Chars(const std::vector<std::uint8_t>& d) {
    return (d[0] - 2u) / 2u;
}

// Reads four hex digits, highest first: the characters 4, 3, 2, 1 give 4321h. *out is written only
// when all four are digits.
bool ParseHex4(const std::vector<std::uint8_t>& d, std::size_t first, std::uint16_t* out) {
    unsigned value = 0;
    for (std::size_t i = first; i < first + 4; ++i) {
        const int digit = HexDigit(CharAt(d, i));
        if (digit < 0) return false;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    *out = static_cast<std::uint16_t>(value);
    return true;
}

// Whether the device names any string in its device or configuration descriptors.
bool HasStringDescriptors(const std::uint8_t* device, const std::vector<std::uint8_t>& config) {
    // Bytes 14 to 16 of a device descriptor are the string indexes of manufacturer, product and
    // serial number; 0 means no string.
    if (device[14] != 0 || device[15] != 0 || device[16] != 0) return true;
    // The smaller of the stated and the received size, so that a descriptor claiming more than
    // arrived is not read past its end.
    const std::size_t total = std::min<std::size_t>(Le16(&config[2]), config.size());
    for (std::size_t at = 0; at + 2 <= total;) {
        const std::uint8_t length = config[at];
        const std::uint8_t type = config[at + 1];
        // A zero length would keep the loop in place for ever, and a descriptor running past the
        // end cannot be read whole.
        if (length == 0 || at + length > total) break;
        // Type 2 is a configuration descriptor with its string index in byte 6, type 4 an
        // interface descriptor with it in byte 8. Their lengths are checked first so that these
        // bytes lie inside; other types are stepped over.
        if (type == 2) {
            if (length != 9) break;
            if (config[at + 6] != 0) return true;
        } else if (type == 4) {
            if (length != 9 && length != 11) break;
            if (config[at + 8] != 0) return true;
        }
        at += length;
    }
    return false;
}

}  // namespace

int CUsbScan::SetUsbFilter(const std::int32_t* vids, const std::int32_t* pids, int count) {
    // Too long a list is refused before anything changes, so the filter in force stays.
    if (count > kUsbFilterMax) return kFilterTooLong;
    Filter& filter = UsbFilter();
    std::lock_guard<std::mutex> lock(filter.mutex);
    filter.pairs.clear();
    // The old pairs are gone by now, so passing a null list removes the filter and reports
    // success.
    if (vids == nullptr || pids == nullptr) return kFilterAccepted;
    for (int i = 0; i < count; ++i) {
        filter.pairs.emplace_back(static_cast<std::uint16_t>(vids[i]),
                                  static_cast<std::uint16_t>(pids[i]));
    }
    return kFilterAccepted;
}

int CUsbScan::PassesUsbFilter(std::uint16_t vid, std::uint16_t pid) {
    // An identity of 0/0 is refused even when no filter is set.
    if (vid == 0 && pid == 0) return kNoIdentity;
    Filter& filter = UsbFilter();
    std::lock_guard<std::mutex> lock(filter.mutex);
    if (filter.pairs.empty()) return kFilterAccepted;
    // A pair with PID 1234h accepts both 1234h and E234h under its VID, so a drive passes before
    // and after the switch.
    for (const auto& [v, p] : filter.pairs) {
        // A drive in its HID identity shows E000h plus the low 12 bits of its PID.
        if (v == vid && (p == pid || pid == (0xE000 | (p & 0x0FFF)))) return kFilterAccepted;
    }
    return kNotInFilter;
}

// ---------------------------------------------------------------- descriptors

// A descriptor request through the hub port with bmRequest and bRequest left 0,
// as the string and configuration requests send it, after its trace line.
static std::optional<std::vector<std::uint8_t>> RequestDescriptor(
    platform::HubHandle hub, std::uint32_t port, const char* what, std::uint8_t index,
    std::uint16_t wValue, std::uint16_t wIndex, std::uint16_t wLength) {
    ConsoleTrace("%s : DescriptorIndex = %d\n", what, index);
    std::fflush(stdout);
    platform::UsbSetupPacket setup;
    setup.bmRequest = 0;
    setup.bRequest = 0;
    setup.wValue = wValue;
    setup.wIndex = wIndex;
    setup.wLength = wLength;
    return platform::Get().usb().GetUsbDescriptorFromPort(hub, port, setup);
}

std::optional<CUsbScan::Bytes> CUsbScan::GetStringDescriptor(platform::HubHandle hub,
                                                             std::uint32_t port, std::uint8_t index,
                                                             std::uint16_t language,
                                                             std::uint16_t length) {
    // The descriptor type goes in the high byte of wValue and the index in the low byte: string 4
    // is asked for as 0304h.
    auto answer = RequestDescriptor(hub, port, "GetStringDescriptor", index,
                                    static_cast<std::uint16_t>(0x0300 + index), language, length);
    if (!answer || answer->size() < 2 || (*answer)[1] != 3) return std::nullopt;
    const std::uint8_t bLength = (*answer)[0];
    // Only a complete answer passes, with the stated length equal to the received size. Chars()
    // and CharAt() rely on this.
    if (bLength == 0 || bLength % 2 != 0 || answer->size() != bLength) return std::nullopt;
    return answer;
}

std::optional<CUsbScan::Bytes> CUsbScan::GetConfigDescriptor(platform::HubHandle hub,
                                                             std::uint32_t port,
                                                             std::uint8_t index) {
    const auto wValue = static_cast<std::uint16_t>(0x0200 + index);
    // The first 9 bytes are asked for alone because they hold the total length needed for the
    // second request. Both answers must state the same total, or the two do not belong together.
    auto head = RequestDescriptor(hub, port, "GetConfigDescriptor", index, wValue, 0, 9);
    if (!head || head->size() != 9) return std::nullopt;
    const std::uint16_t total = Le16(&(*head)[2]);
    if (total < 9) return std::nullopt;
    auto whole = RequestDescriptor(hub, port, "GetConfigDescriptor", index, wValue, 0, total);
    if (!whole || whole->size() != total || Le16(&(*whole)[2]) != total) return std::nullopt;
    return whole;
}

// Sends the standard GET_DESCRIPTOR request for the 18-byte device descriptor. *vid and *pid
// change only on success, so a caller can preset them with fallback values.
bool CUsbScan::ReadDeviceDescriptor(platform::HubHandle hub, std::uint32_t port, std::uint16_t* vid,
                                    std::uint16_t* pid) {
    platform::UsbSetupPacket setup;
    setup.bmRequest = 0x80;
    setup.bRequest = 6;
    setup.wValue = 0x0100;
    setup.wLength = 18;
    auto answer = platform::Get().usb().GetUsbDescriptorFromPort(hub, port, setup);
    if (!answer || answer->size() != 18 || (*answer)[0] < 18) return false;
    *vid = Le16(&(*answer)[8]);
    *pid = Le16(&(*answer)[10]);
    return true;
}

bool CUsbScan::SwitchToHidIdentity(platform::HubHandle hub, std::uint32_t port,
                                   std::uint16_t language) {
    // The contents of the strings are discarded; what counts is that they are requested in exactly
    // this order. One failed request ends the sequence.
    for (const std::uint8_t index : {5, 5, 6, 6, 5, 5}) {
        if (!GetStringDescriptor(hub, port, index, language, 16)) return false;
    }
    pause_.Pause(1000);
    return true;
}

// ---------------------------------------------------------------- the walk

CUsbScan::ControllerFailure CUsbScan::WalkUsb(int pass) {
    table_.clear();
    platform::UsbBus& usb = platform::Get().usb();
    // Holds the last failure met. The walk still goes on to the other controllers, so table_ may
    // contain drives even when a failure is returned.
    ControllerFailure failure = ControllerFailure::kNone;
    // The controllers by "HCDn" name come first, then by device interface: a
    // controller is normally met in both lists.
    auto controllers = usb.EnumerateUsbHostControllers();
    std::stable_partition(controllers.begin(), controllers.end(),
                          [](const platform::UsbHostController& c) { return c.byHcdNumber; });
    for (const auto& controller : controllers) {
        if (controller.driverKey.empty()) {
            failure = ControllerFailure::kNoDriverKey;
            continue;
        }
        const auto rootHub = usb.GetRootHubName(controller.devicePath);
        if (!rootHub || rootHub->empty()) {
            failure = ControllerFailure::kNoRootHubName;
            continue;
        }
        WalkHub(*rootHub, pass, 1);
    }
    // Needed because a controller listed both ways has its whole tree walked twice.
    RemoveDuplicates();
    return failure;
}

void CUsbScan::WalkHub(const std::string& hubName, int pass, int depth) {
    // The root hub has depth 1, so a hub at depth 8 is not opened. This also bounds the recursion
    // if hub names ever led back to each other.
    if (depth > kHubTiers) return;
    platform::UsbBus& usb = platform::Get().usb();
    std::uint32_t error = 0;
    const platform::HubHandle hub = usb.OpenUsbHub(hubName, &error);
    if (!hub.Valid()) return;
    platform::UsbNodeInformation node;
    if (usb.GetUsbNodeInformation(hub, &node)) {
        // USB numbers hub ports from 1. A port whose information cannot be read is skipped without
        // ending the loop.
        for (std::uint32_t port = 1; port <= node.numberOfPorts; ++port) {
            platform::UsbConnectionInformation info;
            if (!usb.GetUsbConnectionInformation(hub, port, &info)) continue;
            if (info.deviceIsHub) {
                const auto name = usb.GetUsbExternalHubName(hub, port);
                // This hub stays open while the one below it is walked, so the number of open hubs
                // grows with the depth.
                if (name && !name->empty()) WalkHub(*name, pass, depth + 1);
            } else if (info.connected) {
                ExamineDevice(hub, port, info, pass);
            }
        }
    }
    usb.CloseUsbHub(hub);
}

void CUsbScan::ExamineDevice(platform::HubHandle hub, std::uint32_t port,
                             const platform::UsbConnectionInformation& info, int pass) {
    // Checked before any request is sent, so a drive that would find no slot is not switched
    // either.
    if (table_.size() >= kUsbScanSlots) return;
    // String 0 lists the language IDs of the device. The first follows the two header bytes, hence
    // at least 4 bytes, and is used for the later string requests.
    const auto languages = GetStringDescriptor(hub, port, 0, 0);
    if (!languages || languages->size() < 4) return;
    const std::uint16_t language = Le16(&(*languages)[2]);
    const auto config = GetConfigDescriptor(hub, port, 0);
    if (!config || !HasStringDescriptors(info.deviceDescriptor, *config)) return;
    // The second pipe is read just below, so there must be at least two.
    if (info.pipes.size() < 2) return;

    UsbScanEntry entry;
    // 64 bytes is the largest bulk packet at full speed, whereas high-speed bulk pipes use 512.
    entry.fullSpeedPipe = info.pipes[1].maxPacketSize == 64 ? 1 : 0;
    const std::uint16_t deviceVid = Le16(&info.deviceDescriptor[8]);
    const std::uint16_t devicePid = Le16(&info.deviceDescriptor[10]);
    if (PassesUsbFilter(deviceVid, devicePid) != kFilterAccepted) return;

    const auto type = GetStringDescriptor(hub, port, 4, language);
    if (!type || Chars(*type) < 2) return;
    const char code[2] = {CharAt(*type, 0), CharAt(*type, 1)};
    // The first two characters of string 4 decide the layout: "U3" or "TS" means 1 and "32" means
    // 2. Any other device is passed over before anything is sent to switch it.
    if ((code[0] == 'U' && code[1] == '3') || (code[0] == 'T' && code[1] == 'S')) {
        entry.layout = 1;
    } else if (code[0] == '3' && code[1] == '2') {
        entry.layout = 2;
    } else {
        return;
    }
    std::uint16_t nativeVid = deviceVid, nativePid = devicePid;
    bool flag = false;
    if (entry.layout == 1) {
        // The native VID and PID stand in characters 21 to 28, counted from 0, so the string needs
        // at least 29.
        if (Chars(*type) < kTypeCodeVidAt + 8 || !ParseHex4(*type, kTypeCodeVidAt, &nativeVid) ||
            !ParseHex4(*type, kTypeCodeVidAt + 4, &nativePid)) {
            return;
        }
    } else {
        if (Chars(*type) < 5) return;
        // Layout 2 carries a flag instead of a native identity: the character "2" is 32h and has
        // bit 02h set, "1" is 31h and has not.
        flag = (static_cast<std::uint8_t>(CharAt(*type, 4)) & 0x02) != 0;
    }
    const auto serial = GetStringDescriptor(hub, port, 3, language);
    if (!serial) return;
    const std::size_t serialChars = std::min(Chars(*serial), kScanSerialSize - 1);
    for (std::size_t i = 0; i < serialChars; ++i) entry.serial[i] = CharAt(*serial, i);

    // With layout 1 the drive is already switched when its PID differs from the native one, as
    // with 1234h in the string and E234h on the bus. With layout 2 the flag alone decides.
    const bool alternate = entry.layout == 1 ? nativePid != devicePid : flag;
    entry.currentVid = deviceVid;
    entry.currentPid = devicePid;
    entry.nativeVid = entry.layout == 1 ? nativeVid : deviceVid;
    entry.nativePid = entry.layout == 1 ? nativePid : devicePid;
    // Pass 0 takes neither branch, so it records the drive as found and sends no switch sequence.
    if (pass == 1 && alternate) {
        entry.altIdentity = 1;
    } else if (pass == 1) {
        if (!SwitchToHidIdentity(hub, port, language)) return;
        pause_.Pause(4000);
        std::uint16_t vid = deviceVid, pid = devicePid;
        // Up to ten reads, with 3 seconds after each failed one, follow the 5 seconds already
        // waited. `vid` and `pid` start as the old identity and keep it if no read succeeds.
        for (int attempt = 0; attempt < kDescriptorRetries; ++attempt) {
            if (ReadDeviceDescriptor(hub, port, &vid, &pid)) break;
            pause_.Pause(3000);
        }
        entry.currentVid = vid;
        entry.currentPid = pid;
        entry.nativeVid = deviceVid;
        entry.nativePid = devicePid;
        // The switch is expected to change only the PID; an entry whose VID changed is dropped.
        if (entry.currentVid != entry.nativeVid) return;
    }
    entry.typeCode[0] = static_cast<std::uint8_t>(code[0]);
    entry.typeCode[1] = static_cast<std::uint8_t>(code[1]);
    table_.push_back(entry);
}

void CUsbScan::RemoveDuplicates() {
    std::vector<UsbScanEntry> kept;
    for (const UsbScanEntry& e : table_) {
        // altIdentity and typeCode are left out on purpose of the match: a layout 1 drive switched
        // on the first visit and met already switched on the second can still count as one. The
        // first entry is kept, and the order stays.
        const bool repeat = std::any_of(kept.begin(), kept.end(), [&e](const UsbScanEntry& k) {
            return k.currentVid == e.currentVid && k.currentPid == e.currentPid &&
                   k.nativeVid == e.nativeVid && k.nativePid == e.nativePid &&
                   std::memcmp(k.serial, e.serial, kScanSerialSize) == 0 && k.layout == e.layout &&
                   k.fullSpeedPipe == e.fullSpeedPipe;
        });
        if (!repeat) kept.push_back(e);
    }
    table_ = std::move(kept);
}

// ---------------------------------------------------------------- HID paths

int CUsbScan::FindHidPath(std::uint16_t vid, std::uint16_t pid, const char* serial,
                          std::string* path) {
    const std::size_t wanted = serial != nullptr ? std::strlen(serial) : 0;
    // A drive without serial would match any interface of the same identity.
    if (wanted == 0 || wanted >= kScanSerialSize) return kPathNotFound;
    platform::Hid& hid = platform::Get().hid();
    // A drive that has just switched may take time to appear as a HID interface, so the list is
    // read afresh each time. With a pause between sweeps, a drive that never appears costs at
    // least 19 seconds.
    for (int sweep = 0; sweep < kHidPathSweeps; ++sweep) {
        if (sweep > 0) pause_.Pause(1000);
        const auto interfaces = hid.EnumerateHidInterfaces();
        // Interfaces past the first 20 of a sweep are not looked at.
        const std::size_t n = std::min(interfaces.size(), kMaxHidInterfaces);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t error = 0;
            const platform::HidHandle device = hid.OpenHid(interfaces[i], &error);
            if (!device.Valid()) continue;
            platform::HidAttributes attributes;
            bool match = false;
            if (hid.HidGetAttributes(device, &attributes) && attributes.vendorId == vid &&
                attributes.productId == pid) {
                std::u16string text;
                char found[kScanSerialSize] = {};
                if (hid.HidGetSerialNumberString(device, &text)) {
                    const std::size_t m = std::min(text.size(), kScanSerialSize - 1);
                    for (std::size_t c = 0; c < m; ++c) found[c] = static_cast<char>(text[c]);
                    match = std::strncmp(found, serial, wanted) == 0;
                }
            }
            // Closed before the result is used, so the return on a match leaves no device open.
            hid.CloseHid(device);
            if (match) {
                *path = interfaces[i];
                return kPathFound;
            }
        }
    }
    return kPathNotFound;
}

// ---------------------------------------------------------------- scans

bool CUsbScan::SwitchingPass() {
    // One controller failure is enough to give up the pass, even if drives were found elsewhere.
    if (WalkUsb(1) != ControllerFailure::kNone) return false;
    // A drive without a serial string cannot be told from another of its identity: it
    // is left out, and the drives that can be told apart are still listed.
    std::erase_if(table_, [](const UsbScanEntry& entry) { return entry.serial[0] == 0; });
    for (UsbScanEntry& entry : table_) {
        std::string path;
        // One drive without a path fails the pass for all, so a successful pass leaves no entry
        // without one.
        if (FindHidPath(entry.currentVid, entry.currentPid, entry.serial, &path) != kPathFound) {
            return false;
        }
        // The size must be strictly below the buffer size because the copy takes the terminator
        // along.
        if (path.empty() || path.size() >= kScanHidPathSize) return false;
        std::memcpy(entry.hidPath, path.c_str(), path.size() + 1);
    }
    return true;
}

// Entries from `count` onwards are not written, so a reader must stop at `count`.
void CUsbScan::CopyOut(UsbScanResult* result) const {
    result->count = static_cast<std::uint8_t>(std::min<std::size_t>(table_.size(), kUsbScanSlots));
    for (std::size_t i = 0; i < result->count; ++i) result->entries[i] = table_[i];
}

int CUsbScan::ScanTwoPass(UsbScanResult* result) {
    if (result == nullptr) return kCensusFailed;
    // Only a controller failure in this listing pass gives kCensusFailed; one in the switching
    // pass below is reported as kNoDriveFound. *result is written only on the way to kScanDone.
    if (WalkUsb(0) != ControllerFailure::kNone) return kCensusFailed;
    if (table_.empty()) return kNoDriveFound;
    table_.clear();
    if (!SwitchingPass() || table_.empty()) return kNoDriveFound;
    CopyOut(result);
    return kScanDone;
}

int CUsbScan::ScanOnce(UsbScanResult* result) {
    if (result == nullptr) return 1;
    table_.clear();
    // A failed pass returns 0 with *result untouched, whereas a pass that finds no drive also
    // returns 0 but sets the count to 0.
    if (!SwitchingPass()) return 0;
    CopyOut(result);
    return result->count;
}
