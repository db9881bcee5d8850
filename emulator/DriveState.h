// What the drive's firmware keeps: its factory settings and everything the host
// changed since. The simulated machine stores a DriveState between processes as
// JSON, so every field round-trips through ToJson/TryFromJson.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace emu {

// Layout of page RD the drive reports.
enum class RdLayout { kA5, kA5Zoned, kB5 };

// Product identification in the INQUIRY answer (bytes 16..31).
enum class InquiryVariant {
    kPmap,       // "DISKPMAP1234    ": "PMAP1234" at 20
    kBnand,      // "DISKbNAND123    ": "bNAND123" at 20
    kFfap,       // "DISKFFAP1234    ": "FFAP1234" at 20 (needs the "AW" mode command first)
    kPmapShort,  // "PMAP Flash Disk ": "PMAP" at 16 only
    kNone,       // "USB Flash Disk  ": not one of ours
};

// How a command reached the drive: pass-through on a unit's volume, or a HID
// report whose CDB carries the unit selector.
enum class Via { kPassThrough, kHid };

// Factory settings, fixed for the drive's life.
struct DriveConfig {
    std::string serial;                 // serial descriptor text (printable ASCII, 1..50)
    int mode = 7;                       // partition mode, page INFO byte 172
    std::uint64_t capacitySectors = 0;  // total capacity the drive reports
    std::uint32_t unitSectors = 0;      // partition-size unit (0: chosen from the capacity)
    RdLayout rdLayout = RdLayout::kA5;
    bool newGeneration = false;  // controller 2230h and feature byte 0Bh
    std::uint16_t oemCode = 0xFF01;
    InquiryVariant inquiry = InquiryVariant::kPmap;
    int hidLayout = 1;                   // 1 "TORM", 2 "PMAP"
    int writeProtectSlot = -1;           // unit slot reporting write protection, -1 none
    bool logoutWithoutPassword = false;  // page RD byte 302 'f'
    std::uint16_t vendorId = 0x1234;
    std::uint16_t productId = 0x5678;
    std::string manufacturer = "Strongbox";  // at most 12 characters reach page 0
    std::string product = "Secure Drive";    // likewise
    std::array<std::uint8_t, 3> firmware = {2, 0, 9};
    std::uint64_t hiddenSectors = 0;  // reserved area at the end ("PH")
    // The USB side. String descriptor 4 starts with the type code: "U3" or "TS"
    // for layout 1, "32" for layout 2 (empty: the one of the layout).
    std::string typeCode;
    bool highSpeed = true;              // pipes of 512 bytes (else 64: full speed)
    std::uint16_t hidInputLength = 65;  // HID report lengths, report ID included
    std::uint16_t hidOutputLength = 65;
    std::uint16_t hidVendorId = 0;  // the VID of the HID identity (0: its own)
    bool usbSerialBlank = false;    // the USB serial strings (descriptor 3, HID) left empty

    bool operator==(const DriveConfig&) const = default;
};

// Kinds of logical unit the drive shows.
enum class UnitKind { kDisk, kCdrom };

// What one unit shows right now.
struct UnitView {
    int slot = 0;  // index in the host's letter table
    UnitKind kind = UnitKind::kDisk;
    bool removable = true;
    bool ready = true;  // false: medium not present (secure side locked)
    bool writeProtected = false;
    std::uint64_t firstSector = 0;  // where the shown partition starts in the image
    std::uint64_t sectorCount = 0;  // its size
    std::string partition;          // "public", "secure" or "extra"

    bool operator==(const UnitView&) const = default;
};

// A fault to inject (see `svasim fault`).
struct Fault {
    enum class Kind {
        kStatus,          // complete with a SCSI status and sense
        kTransportError,  // the command never reaches the drive: platform error
        kHardware,        // vendor state commands answer result C0h
        kUnplug,          // the drive leaves the bus at this command
        // Over HID only (pass-through commands pass them by):
        kHidNoAnswer,     // the command runs but no status report ever comes
        kHidShortStatus,  // the status report arrives cut short
    };
    Kind kind = Kind::kStatus;
    // Counts down with every matching command; the fault fires when it reaches 0
    // and is then removed (1 = the next matching command). 0: fires for every
    // matching command and stays.
    int nthCommand = 0;
    int opcode = -1;          // only commands with this opcode match (-1: any)
    std::uint8_t status = 2;  // SCSI status for kStatus
    std::array<std::uint8_t, 3> sense = {0x04, 0x44, 0x00};  // key, ASC, ASCQ
    std::uint32_t platformError = 31;                        // for kTransportError

    bool operator==(const Fault&) const = default;
};

// Password state bytes and result bytes of the vendor state commands.
inline constexpr std::uint8_t kStateNoPassword = 0xA0;
inline constexpr std::uint8_t kStateLocked = 0xA1;
inline constexpr std::uint8_t kStateOpen = 0xA2;
inline constexpr std::uint8_t kStateNoPasswordAlt = 0xA3;
inline constexpr std::uint8_t kResultOk = 0x00;
inline constexpr std::uint8_t kResultRefused = 0xB0;
inline constexpr std::uint8_t kResultHardware = 0xC0;

// Everything the firmware keeps.
struct DriveState {
    DriveConfig config;
    std::uint8_t passwordState = kStateNoPassword;  // A0h none, A1h locked, A2h open
    std::string passwordSalt;                       // hex; the password itself is never kept
    std::string passwordHash;                       // hex of a salted hash
    std::string hint;                               // up to 32 bytes, any content
    std::uint8_t attemptCounter = 0;                // page 0 byte 174, written by the host
    std::uint8_t lastResult = kResultOk;            // result byte of the last password operation
    std::uint64_t publicSectors = 0;                // page INFO 508
    bool modeAwSent = false;                        // FFAP drives need it before anything else
    std::vector<int> pendingAttention;              // unit slots owing a unit attention
    std::int64_t busyUntilMs = 0;                   // wall-clock ms until which units report busy
    std::uint64_t commandCount = 0;                 // commands received so far (a statistic)
    std::vector<Fault> faults;
    bool unplugged = false;           // set by a kUnplug fault
    bool volumeLocksRefused = false;  // the machine refuses locks on this drive's volumes
    // The drive answers on the bus with its HID identity (after the switch
    // sequence) and keeps it until it is told otherwise.
    bool hidIdentity = false;
    // Command reports that arrived over HID while another exchange was under way
    // (two hosts talking at once; the later one gets no answer).
    std::uint64_t hidCollisions = 0;

    nlohmann::json ToJson() const;
    // Fields missing from `j` keep their defaults; a field of the wrong type or
    // an unknown enumeration text makes the whole parse fail.
    static std::optional<DriveState> TryFromJson(const nlohmann::json& j);
    // TryFromJson, or a default state when `j` does not parse.
    static DriveState FromJson(const nlohmann::json& j);

    bool operator==(const DriveState&) const = default;
};

// The unit size a drive of `capacitySectors` gets when its configuration names
// none: a power of two, at most 65536 sectors, leaving at least 64 units.
std::uint32_t ChooseUnitSectors(std::uint64_t capacitySectors);

// Why a configuration cannot be built into a drive, or nothing when it can.
std::optional<std::string> ConfigError(const DriveConfig& config);

// The two characters string descriptor 4 begins with.
std::string TypeCodeOf(const DriveConfig& config);
// The product ID the drive shows with its HID identity: layout 1 sets the top
// nibble to E, layout 2 keeps its own and raises a flag in string 4 instead.
std::uint16_t HidProductId(const DriveConfig& config);
std::uint16_t HidVendorId(const DriveConfig& config);

// What a drive forgets when it loses power (unplugged and plugged in again):
// the secure side locks, pending attentions, busy time and the "AW" mode go.
void PowerCycle(DriveState& state);

}  // namespace emu
