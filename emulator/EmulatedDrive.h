// The drive's firmware, seen from its bus.
//
// A DriveState is everything the firmware keeps (its settings from the factory
// and what the host changed since); it round-trips through JSON so that the
// simulated machine can keep it on disk between processes. EmulatedDrive runs
// one 12-byte command against that state and the drive's storage image.
//
// Nothing here knows about volumes, drive letters or processes: the simulated
// machine (platform/sim) loads a state, builds an EmulatedDrive, executes a
// command addressed to one of the drive's units and stores the state again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emu {

// Layout of page RD the drive reports.
enum class RdLayout { kA5, kA5Zoned, kB5 };

// Product identification in the INQUIRY answer (bytes 16..31).
enum class InquiryVariant {
    kPmap,       // "...." with "PMAP1234" at 20
    kBnand,      // "bNAND123" at 20
    kFfap,       // "FFAP1234" at 20 (needs the "AW" mode command first)
    kPmapShort,  // "PMAP" at 16 only
    kNone,       // not one of ours
};

// How a command reached the drive: pass-through on a unit's volume, or a HID
// report whose CDB carries the unit selector.
enum class Via { kPassThrough, kHid };

// Factory settings, fixed for the drive's life.
struct DriveConfig {
    std::string serial;                   // serial descriptor text (ASCII)
    int mode = 7;                         // partition mode, page INFO byte 172
    std::uint64_t capacitySectors = 0;    // total capacity the drive reports
    std::uint32_t unitSectors = 0;        // partition-size unit (0: chosen from the capacity)
    RdLayout rdLayout = RdLayout::kA5;
    bool newGeneration = false;           // controller 2230h and feature byte 0Bh
    std::uint16_t oemCode = 0xFF01;
    InquiryVariant inquiry = InquiryVariant::kPmap;
    int hidLayout = 1;                    // 1 "TORM", 2 "PMAP"
    int writeProtectSlot = -1;            // unit slot reporting write protection, -1 none
    bool logoutWithoutPassword = false;   // page RD byte 302 'f'
    std::uint16_t vendorId = 0x1234;
    std::uint16_t productId = 0x5678;
    std::string manufacturer = "Strongbox";
    std::string product = "Secure Drive";
    std::array<std::uint8_t, 3> firmware = {2, 0, 9};
    std::uint64_t hiddenSectors = 0;      // reserved area at the end ("PH")
};

// Kinds of logical unit the drive shows.
enum class UnitKind { kDisk, kCdrom };

// What one unit shows right now.
struct UnitView {
    int slot = 0;                    // index in the host's letter table
    UnitKind kind = UnitKind::kDisk;
    bool removable = true;
    bool ready = true;               // false: medium not present (secure side locked)
    bool writeProtected = false;
    std::uint64_t firstSector = 0;   // where the shown partition starts in the image
    std::uint64_t sectorCount = 0;   // its size
    std::string partition;           // "public", "secure" or "extra"
};

// A fault to inject (see `svasim fault`).
struct Fault {
    enum class Kind {
        kStatus,          // complete with a SCSI status and sense
        kTransportError,  // the command never reaches the drive: platform error
        kHardware,        // vendor state commands answer result C0h
        kUnplug,          // the drive leaves the bus at this command
    };
    Kind kind = Kind::kStatus;
    int nthCommand = 0;         // fire at the Nth command from now (1 = next); 0 with opcode
    int opcode = -1;            // fire for every command with this opcode (-1: any)
    std::uint8_t status = 2;    // SCSI status for kStatus
    std::array<std::uint8_t, 3> sense = {0x04, 0x44, 0x00};  // key, ASC, ASCQ
    std::uint32_t platformError = 31;  // for kTransportError
};

// Everything the firmware keeps.
struct DriveState {
    DriveConfig config;
    std::uint8_t passwordState = 0xA0;    // A0h none, A1h locked, A2h open
    std::string passwordSalt;             // hex; the password itself is never kept
    std::string passwordHash;             // hex of a salted hash
    std::string hint;                     // up to 32 bytes
    std::uint8_t attemptCounter = 0;      // page 0 byte 174, written by the host
    std::uint64_t publicSectors = 0;      // page INFO 508
    bool modeAwSent = false;              // FFAP drives need it before anything else
    std::vector<int> pendingAttention;    // unit slots owing a unit attention
    std::int64_t busyUntilMs = 0;         // wall-clock ms until which units report busy
    std::uint64_t commandCount = 0;       // commands executed so far (faults count on it)
    std::vector<Fault> faults;
    bool unplugged = false;               // set by a kUnplug fault
    bool volumeLocksRefused = false;      // the machine refuses locks on this drive's volumes

    nlohmann::json ToJson() const;
    static DriveState FromJson(const nlohmann::json& j);
};

// A drive fresh from the factory: password off, public size half the usable space.
DriveState MakeDrive(const DriveConfig& config);

// The result of one command, as the bus reports it.
struct CommandResult {
    std::uint32_t platformError = 0;  // non-zero: the command did not complete (transport)
    std::uint8_t status = 0;          // SCSI status: 0 GOOD, 2 CHECK CONDITION, 8 BUSY
    std::array<std::uint8_t, 18> sense = {};  // fixed-format sense when status is 2
    std::uint32_t transferred = 0;    // data bytes moved
    bool unplugged = false;           // the drive left the bus
};

// The last commands a drive received, for tests that check what arrived.
struct ReceivedCommand {
    int slot = 0;
    Via via = Via::kPassThrough;
    std::array<std::uint8_t, 12> cdb = {};
    int direction = 2;
    std::uint32_t length = 0;
};

class Storage;

class EmulatedDrive {
public:
    // `timeScale` multiplies every busy time (0 in tests).
    EmulatedDrive(DriveState& state, Storage& storage, double timeScale = 1.0);

    // The units the host sees, in slot order.
    std::vector<UnitView> Units() const;

    // Runs one command addressed to the unit in `slot`. `direction`: 0 host to
    // device, 1 device to host, 2 none. `data` holds `length` bytes.
    CommandResult Execute(int slot, const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                          std::uint32_t length, Via via);

    // Raw access to a partition's sectors, whatever the units show.
    bool ReadPartition(const std::string& partition, std::uint64_t lba, std::uint32_t count,
                       std::uint8_t* out) const;
    std::uint64_t PartitionSectors(const std::string& partition) const;
    std::uint64_t PartitionFirstSector(const std::string& partition) const;

    bool PasswordMatches(const std::string& password) const;

    // Sees every command as it arrives (tests check CDBs against it).
    void SetObserver(std::function<void(const ReceivedCommand&)> observer);

private:
    DriveState& state_;
    Storage& storage_;
    double timeScale_;
};

// The drive's flash: one sparse image file, sector addressed.
class Storage {
public:
    Storage(const std::filesystem::path& imageFile, std::uint64_t sectors);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    bool Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in);
    bool Zero(std::uint64_t lba, std::uint64_t count);  // punches holes where it can
    std::uint64_t Sectors() const { return sectors_; }

private:
    int fd_ = -1;
    std::uint64_t sectors_ = 0;
};

}  // namespace emu
