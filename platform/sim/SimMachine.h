// Making and changing simulated machines: for tests and the svasim tool.
//
// A Machine object works on the directory of one machine (layout in
// MachineStore.h) under the machine lock, next to any number of processes that
// run on the same machine. The program itself reaches the machine through the
// platform interface (platform::UseSimulatedMachine, or SVA_SIM).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatedDrive.h"
#include "platform/sim/MachineStore.h"

namespace platform::sim {

struct UnitInfo {
    UnitRecord record;          // slot, letter, kind, device number
    emu::UnitView view;         // what the unit shows right now
    bool volumeLocked = false;  // some process holds its volume lock
};

struct DriveInfo {
    std::string serial;
    bool plugged = false;
    emu::DriveState state;
    std::vector<UnitInfo> units;
};

struct WindowInfo {
    std::uint64_t id = 0;
    std::string title;
    int closeRequests = 0;
};

struct ToolRecord {
    std::string commandLine;
    std::uint32_t error = 0;
    std::uint32_t exitCode = 0;
    std::string effect;
};

class Machine {
public:
    // Creates a new machine in `dir` (made when missing; refused when it already holds one).
    static std::unique_ptr<Machine> Create(const std::filesystem::path& dir,
                                           const MachineSettings& settings, std::string* error);
    static std::unique_ptr<Machine> Open(const std::filesystem::path& dir, std::string* error);
    ~Machine();

    const std::filesystem::path& Dir() const;
    MachineSettings Settings();
    bool SetSettings(const MachineSettings& settings);

    // Attaches a drive fresh from the factory. `letters` gives one letter per
    // unit in slot order; empty picks the next free letters from D.
    bool AddDrive(const emu::DriveConfig& config, const std::vector<char>& letters,
                  std::string* error);
    // Plugging a drive back clears an unplug caused by a fault.
    bool SetPlugged(const std::string& serial, bool plugged, std::string* error);

    std::vector<DriveInfo> Drives();
    std::optional<DriveInfo> Drive(const std::string& serial);
    // Changes a drive's firmware state under the machine lock (fault injection, test set-up).
    bool ModifyDrive(const std::string& serial, const std::function<void(emu::DriveState&)>& change,
                     std::string* error);
    // Writes the raw sectors of "public", "secure" or "extra" to `file`, whatever
    // the units show at the moment.
    bool ExportPartition(const std::string& serial, const std::string& partition,
                         const std::filesystem::path& file, std::string* error);

    std::uint64_t AddWindow(const std::string& title);
    std::vector<WindowInfo> Windows();
    std::vector<ToolRecord> ToolRuns();
    // Volume opens that failed on this machine, all processes together.
    std::uint64_t FailedVolumeOpens();

private:
    explicit Machine(const std::filesystem::path& dir);
    std::unique_ptr<MachineStore> store_;
};

}  // namespace platform::sim
