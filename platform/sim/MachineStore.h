// The simulated machine's directory and the one lock that orders its users.
//
// A machine is a directory that several processes use at once (the program, its
// restarted copy, the command-line tools, tests):
//
//   machine.json              settings: {"administrator": bool, "os": "xp"|"win7"|"win10"}
//   drives.json               attached drives: letters, device numbers, plugged or not,
//                             and a generation that changes with every plug or unplug
//   drives/<serial>/state.json   the firmware state of one drive (emu::DriveState)
//   drives/<serial>/image.bin    its flash, a sparse file
//   drives/<serial>/unit<N>.lock file lock of the volume lock of unit slot N
//   volumes/<serial>/<partition>/  the files of that partition's mounted file system
//   volumes/<serial>/<partition>.json  what was last mounted there
//   system-disk/              the files of the fixed system disk C:
//   windows.json, tools.json, counters.json   desktop windows, system tools run, counters
//   mutex/<name>              named mutexes
//   lock                      the machine lock
//
// Every change happens under the machine lock (file lock on DIR/lock) and replaces
// its file with a complete new one (written aside, then renamed), so a process
// killed at any moment leaves every file either old or new, never half written.
// Readers may read without the lock: they always see a whole file. Parsed files
// are cached and reread only when the file on disk has changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "emulator/EmulatedDrive.h"
#include "hostio/HostFile.h"

namespace platform::sim {

enum class Os { kXp, kWin7, kWin10 };

struct MachineSettings {
    bool administrator = true;
    Os os = Os::kWin7;
};

// One unit of an attached drive and the letter the machine gave it.
struct UnitRecord {
    int slot = 0;
    char letter = 0;
    emu::UnitKind kind = emu::UnitKind::kDisk;
    std::uint32_t deviceNumber = 0;  // disks and CD-ROMs are numbered apart, as the system does
};

struct DriveRecord {
    std::string serial;
    bool plugged = true;
    std::uint64_t plugCount = 0;  // handles opened before the last plug-in are stale
    std::vector<UnitRecord> units;
};

struct DriveTable {
    std::uint64_t generation = 0;
    std::uint32_t nextDiskNumber = 1;  // disk 0 is the system disk
    std::uint32_t nextCdromNumber = 0;
    std::vector<DriveRecord> drives;

    DriveRecord* Find(const std::string& serial);
    const DriveRecord* Find(const std::string& serial) const;
    // The plugged drive and unit that carry this letter.
    std::pair<const DriveRecord*, const UnitRecord*> FindLetter(char letter) const;
};

// A drive's state as last read or written, with its open flash image.
struct LoadedDrive {
    emu::DriveState state;
    std::unique_ptr<emu::Storage> storage;
};

// What the system compares to notice that a file was replaced.
using FileIdentity = hostio::FileIdentity;

class MachineStore {
public:
    explicit MachineStore(std::filesystem::path dir);
    ~MachineStore();
    MachineStore(const MachineStore&) = delete;
    MachineStore& operator=(const MachineStore&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    bool IsMachine() const;

    // Holds the store for this thread; `exclusive` also takes the machine lock
    // that orders all processes (needed for every change).
    class Guard {
    public:
        explicit Guard(MachineStore& store, bool exclusive = true);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        MachineStore& store_;
        bool locked_ = false;
        std::uint64_t startGeneration_ = 0;
    };

    // Everything below needs a Guard; writes need an exclusive one.
    std::optional<MachineSettings> Settings();
    bool WriteSettings(const MachineSettings& settings);

    const DriveTable& Drives();
    bool WriteDrives(const DriveTable& table);

    // Null when the drive does not exist or its state cannot be read.
    LoadedDrive* Drive(const std::string& serial);
    // The drive as cached, only when nothing on the machine changed since it was
    // checked: a lookup without a single file access. Null otherwise.
    LoadedDrive* CurrentDrive(const std::string& serial);
    // Drops the cached state, so the next Drive() reads the file again.
    void ForgetDrive(const std::string& serial);
    bool SaveDrive(const std::string& serial);
    bool CreateDrive(const emu::DriveState& state, std::string* error);

    // Why a machine file could not be read the last time it was looked at
    // ("FILE what is wrong"), else why the last write failed, or nothing. A
    // file that could not be read is never written over: WriteDrives refuses then.
    std::optional<std::string> Problem() const;
    // Reads the settings, the drive table and every drive's state: the first problem.
    std::optional<std::string> CheckAll();

    // `file` relative to the machine directory, or absolute. A file that is there
    // but does not parse gives `fallback` and is not written over afterwards.
    nlohmann::json ReadJson(const std::filesystem::path& file, nlohmann::json fallback);
    bool WriteJson(const std::filesystem::path& file, const nlohmann::json& value);

    std::filesystem::path DriveDir(const std::string& serial) const;
    std::filesystem::path VolumeLockFile(const std::string& serial, int slot) const;
    std::filesystem::path VolumeFolder(const std::string& serial,
                                       const std::string& partition) const;
    std::filesystem::path SystemVolumeFolder() const;
    std::filesystem::path MutexFile(const std::string& name) const;

private:
    // The machine's change counter, a word shared by every process through the
    // lock file: even while the files are at rest, odd while a writer is
    // replacing them. A cache checked against the files at generation g stays
    // good while the counter reads g, so a command costs no file lookups at all.
    static constexpr std::uint64_t kUnchecked = ~std::uint64_t{0};
    std::uint64_t Generation() const;
    static bool Settled(std::uint64_t generation) { return generation % 2 == 0; }
    void FinishCutReplaces();
    bool Replace(const std::filesystem::path& file, const std::string& content);

    struct CachedDrive {
        std::filesystem::path stateFile;
        FileIdentity identity;
        std::unique_ptr<LoadedDrive> drive;
        std::uint64_t checkedAt = kUnchecked;
    };

    std::filesystem::path dir_;
    std::filesystem::path settingsFile_, drivesFile_;  // looked at before every command
    hostio::File lockFile_;
    std::unique_ptr<hostio::SharedMapping> generationMap_;
    std::uint64_t* generation_ = nullptr;  // mapped from the lock file; null: check the files
    bool writing_ = false;
    std::mutex mutex_;
    FileIdentity settingsIdentity_;
    std::optional<MachineSettings> settings_;
    std::uint64_t settingsCheckedAt_ = kUnchecked;
    FileIdentity drivesIdentity_;
    std::uint64_t drivesCheckedAt_ = kUnchecked;
    DriveTable drives_;
    std::map<std::string, CachedDrive> driveCache_;
    // Unreadable files by path, with what is wrong with each.
    std::map<std::filesystem::path, std::string> unreadable_;
    // The last file that could not be written, with the system's reason.
    std::optional<std::string> unwritable_;
    void Unreadable(const std::filesystem::path& file, const std::string& why);
    void Readable(const std::filesystem::path& file);
};

// Serials name directories: letters, digits, '-', '_' and '.', not leading '.', 1 to 64.
bool ValidSerial(const std::string& serial);

// Writes the whole file aside and renames it into place.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& content);

// The sectors of a drive's flash image.
std::uint64_t ImageSectors(const emu::DriveState& state);

const char* OsName(Os os);
std::optional<Os> ParseOs(const std::string& name);

}  // namespace platform::sim
