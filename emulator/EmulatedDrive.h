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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/DriveLayout.h"
#include "emulator/DriveState.h"
#include "emulator/Storage.h"

namespace emu {

// The platform error of a command sent to a drive that has left the bus.
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// Sense key, additional sense code and qualifier.
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// The result of one command, as the bus reports it.
struct CommandResult {
    std::uint32_t platformError = 0;          // non-zero: the command did not complete (transport)
    std::uint8_t status = 0;                  // SCSI status: 0 GOOD, 2 CHECK CONDITION, 8 BUSY
    std::array<std::uint8_t, 18> sense = {};  // fixed-format sense when status is 2
    std::uint32_t transferred = 0;            // data bytes moved
    bool unplugged = false;                   // the drive left the bus
    bool hidNoAnswer = false;                 // over HID: no status report follows
    bool hidShortStatus = false;              // over HID: the status report comes cut short
    // The state changed beyond its command count and must be stored again.
    bool stateChanged = false;
};

// One command as it reached the drive, for tests that check what arrived.
struct ReceivedCommand {
    int slot = 0;
    Via via = Via::kPassThrough;
    std::array<std::uint8_t, 12> cdb = {};
    int direction = 2;
    std::uint32_t length = 0;
};

class EmulatedDrive {
public:
    // How long a unit reports "becoming ready" after what it shows changed,
    // before `timeScale`.
    static constexpr int kBusyMs = 200;

    // `timeScale` multiplies every busy time (0 in tests). `storage` must hold
    // DriveLayout(state).Total() sectors.
    EmulatedDrive(DriveState& state, Storage& storage, double timeScale = 1.0);

    // The units the host sees, in slot order.
    std::vector<UnitView> Units() const;

    // Runs one command addressed to the unit in `slot`. `direction`: 0 host to
    // device, 1 device to host, 2 none. `data` holds `length` bytes. Over HID,
    // commands that address a unit carry its slot in the CDB (READ CAPACITY
    // byte 10, MODE SENSE byte 4, WRITE/READ byte 11, fill byte 10) and `slot`
    // only fills page 0 byte 385.
    CommandResult Execute(int slot, const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                          std::uint32_t length, Via via);

    // Raw access to a partition's sectors, whatever the units show.
    // `partition` is "public", "secure" or "extra".
    bool ReadPartition(const std::string& partition, std::uint64_t lba, std::uint32_t count,
                       std::uint8_t* out) const;
    bool WritePartition(const std::string& partition, std::uint64_t lba, std::uint32_t count,
                        const std::uint8_t* in);
    std::uint64_t PartitionSectors(const std::string& partition) const;
    std::uint64_t PartitionFirstSector(const std::string& partition) const;

    bool PasswordMatches(const std::string& password) const;

    // Sees every command as it arrives, before any fault applies.
    void SetObserver(std::function<void(const ReceivedCommand&)> observer);

    // Wall-clock milliseconds (the busy time is stored as a point in time);
    // tests replace the clock.
    void SetClock(std::function<std::int64_t()> nowMs);

private:
    struct Command;

    CommandResult Run(Command& command);
    CommandResult Fail(SenseCode sense) const;
    bool FireFault(std::uint8_t opcode, Via via, Fault* fired);

    // Standard commands.
    CommandResult TestUnitReady(Command& command);
    CommandResult RequestSense(Command& command);
    CommandResult Inquiry(Command& command);
    CommandResult ReadCapacity(Command& command);
    CommandResult ModeSense(Command& command);
    CommandResult ReadWrite(Command& command, bool write);
    // Vendor commands.
    CommandResult Vendor06(Command& command);
    CommandResult Vendor0D(Command& command, bool hardwareFault);
    CommandResult Vendor0E(Command& command, bool hardwareFault);
    CommandResult ReadPage(Command& command);
    CommandResult Fill(Command& command);

    void SubmitPassword(const std::uint8_t* block);
    void WritePasswordBlock(const std::uint8_t* block);
    void EraseSecureArea();
    void SetPartitionSize(std::uint64_t sectors, bool confirmed);

    // The unit a command addresses (`selector` over HID), or nothing.
    const UnitView* Unit(const Command& command, int selector) const;
    // What keeps a unit from media access right now, if anything.
    bool Blocked(const UnitView& unit, Via via, bool reportAttention, SenseCode* sense);
    void ReportChange(int slot);
    bool Busy() const;
    bool HasPassword() const;

    DriveState& state_;
    Storage& storage_;
    double timeScale_;
    std::vector<UnitView> units_;  // refreshed before every command
    std::function<void(const ReceivedCommand&)> observer_;
    std::function<std::int64_t()> now_;
    std::optional<Fault::Kind> hidFault_;  // fired by the command running now
};

}  // namespace emu
