// The USB scan that finds the secure drives without opening their volumes: it
// walks every host controller, hub and port, recognises a drive by its string
// descriptors, makes a drive still in its mass-storage identity come back with
// its HID identity, and looks up each drive's HID interface path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Usb.h"
#include "transport/CPauseThread.h"

inline constexpr int kUsbScanSlots = 32;
inline constexpr std::size_t kScanHidPathSize = 1024;
inline constexpr std::size_t kScanSerialSize = 128;
inline constexpr std::size_t kScanTypeCodeSize = 16;
inline constexpr int kUsbFilterMax = 256;

// One drive of a scan.
struct UsbScanEntry {
    std::uint16_t currentPid = 0, currentVid = 0;  // the identity shown on the bus now
    std::uint16_t nativePid = 0, nativeVid = 0;    // the mass-storage identity
    char hidPath[kScanHidPathSize] = {};
    char serial[kScanSerialSize] = {};
    std::uint8_t layout = 0;  // HID command-report layout, 1 or 2
    std::uint8_t typeCode[kScanTypeCodeSize] = {};
    std::uint8_t altIdentity = 0;    // found already showing its HID identity
    std::uint8_t fullSpeedPipe = 0;  // the second open pipe has 64-byte packets
};

// What a scan hands out; the caller zeroes it first.
struct UsbScanResult {
    std::uint8_t count = 0;
    UsbScanEntry entries[kUsbScanSlots];
};

class CUsbScan {
public:
    // What the filter's calls answer.
    enum FilterResult : int {
        kFilterAccepted = 0,  // the pairs were taken, or the identity passes
        kFilterTooLong = 1,   // more than kUsbFilterMax pairs
        kNoIdentity = 2,      // VID and PID both 0
        kNotInFilter = 15,    // the identity is none of the filter's pairs
    };
    // What a two-pass scan answers.
    enum ScanResult : int {
        kScanDone = 0,      // drives found, switched, each with its HID path
        kCensusFailed = 2,  // no result to fill, or the census could not follow a controller
        kNoDriveFound = 3,  // the census found none, or the switching pass failed
    };
    // What the HID path search answers.
    enum PathResult : int {
        kPathFound = 0,
        kPathNotFound = 3,  // no interface of that identity and serial, or no serial given
    };
    // Why a walk could not follow a controller. It only decides whether a scan
    // goes on, and is never a result of the SDK's.
    enum class ControllerFailure {
        kNone,
        kNoDriverKey,    // the controller shows no driver key
        kNoRootHubName,  // the controller's root hub has no name
    };

    CUsbScan() = default;
    CUsbScan(const CUsbScan&) = delete;
    CUsbScan& operator=(const CUsbScan&) = delete;

    // The process-wide VID/PID filter: the low 16 bits of each element.
    // kFilterTooLong when count exceeds kUsbFilterMax (the filter then stays as
    // it was). Count 0 (or null lists) disables filtering.
    static int SetUsbFilter(const std::int32_t* vids, const std::int32_t* pids, int count);
    // kFilterAccepted, kNoIdentity or kNotInFilter.
    static int PassesUsbFilter(std::uint16_t vid, std::uint16_t pid);

    // A ScanResult.
    int ScanTwoPass(UsbScanResult* result);
    // The number of drives of one switching pass (0 when it failed; nothing copied
    // then); 1 for a null result, without scanning.
    int ScanOnce(UsbScanResult* result);

    // One walk over both controller lists: pass 0 counts, pass 1 switches.
    // The last controller that could not be followed says why.
    ControllerFailure WalkUsb(int pass);
    // Drops entries that repeat an earlier one in everything but altIdentity.
    void RemoveDuplicates();
    // The HID interface of (vid, pid) whose serial string begins with `serial`:
    // kPathFound and the path, or kPathNotFound.
    int FindHidPath(std::uint16_t vid, std::uint16_t pid, const char* serial, std::string* path);

    const std::vector<UsbScanEntry>& Table() const { return table_; }
    std::vector<UsbScanEntry>& Table() { return table_; }

private:
    using Bytes = std::vector<std::uint8_t>;

    void WalkHub(const std::string& hubName, int pass, int depth);
    void ExamineDevice(platform::HubHandle hub, std::uint32_t port,
                       const platform::UsbConnectionInformation& info, int pass);
    std::optional<Bytes> GetStringDescriptor(platform::HubHandle hub, std::uint32_t port,
                                             std::uint8_t index, std::uint16_t language,
                                             std::uint16_t length = 255);
    std::optional<Bytes> GetConfigDescriptor(platform::HubHandle hub, std::uint32_t port,
                                             std::uint8_t index);
    bool SwitchToHidIdentity(platform::HubHandle hub, std::uint32_t port, std::uint16_t language);
    bool ReadDeviceDescriptor(platform::HubHandle hub, std::uint32_t port, std::uint16_t* vid,
                              std::uint16_t* pid);
    // The switching pass and the HID path of every drive it found: whether
    // both succeeded.
    bool SwitchingPass();
    void CopyOut(UsbScanResult* result) const;

    std::vector<UsbScanEntry> table_;
    CPauseThread pause_;
};
