/*
 * Builds the directory of a simulated machine and edits it while other processes may run on the
 * same machine. State lives in JSON files and per-drive folders behind MachineStore, and the
 * methods that change it hold one Guard over the whole read, change and write. A new drive gets
 * its folder first, then the emulator tells which units it shows, those receive letters and device
 * numbers, and the table entry is written last. Adding or plugging a drive raises the table's
 * generation, which SimPlatform watches to report arrivals and removals.
 */
#include "platform/sim/SimMachine.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "hostio/HostFile.h"
#include "platform/TimeScale.h"
#include "platform/sim/MachineJson.h"

namespace platform::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The constant false lets a caller end with return Fail(...) or chain write || Fail(...), so that
// the text is set just when the write failed. A null error pointer means the caller wants no text.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Probes by trying to take the lock: failure means somebody holds it, and on success the File
// gives the lock back when it closes on return. A lock file that cannot be opened counts as not
// held.
bool VolumeLockHeld(const fs::path& lockFile) {
    hostio::File file(lockFile, hostio::OpenMode::kReadWrite);
    return file.ok() && !file.TryLock();
}

// Letters drives may take: A and B belong to floppies, C to the system disk.
bool UsableLetter(char letter) {
    return letter >= 'D' && letter <= 'Z';
}

}  // namespace

Machine::Machine(const fs::path& dir) : store_(std::make_unique<MachineStore>(dir)) {}
Machine::~Machine() = default;

std::unique_ptr<Machine> Machine::Create(const fs::path& dir, const MachineSettings& settings,
                                         std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        Fail(error, "cannot create " + dir.string() + ": " + ec.message());
        return nullptr;
    }
    // The guard is declared after the machine, so on the early returns it is released before the
    // store it refers to is destroyed. On success the store passes to the returned pointer without
    // moving in memory, so the guard still refers to a live object when it ends.
    std::unique_ptr<Machine> machine(new Machine(dir));
    MachineStore::Guard guard(*machine->store_);
    if (machine->store_->IsMachine()) {
        Fail(error, dir.string() + " already holds a machine");
        return nullptr;
    }
    for (const char* sub : {"drives", "volumes", "mutex"}) fs::create_directories(dir / sub, ec);
    if (ec || !machine->store_->WriteDrives(DriveTable()) ||
        !machine->store_->WriteJson("windows.json", {{"nextId", 1}, {"windows", json::array()}}) ||
        !machine->store_->WriteJson("tools.json", {{"runs", json::array()}}) ||
        !machine->store_->WriteSettings(settings)) {  // last: it makes the directory a machine
        Fail(error, "cannot write the machine in " + dir.string());
        return nullptr;
    }
    return machine;
}

std::unique_ptr<Machine> Machine::Open(const fs::path& dir, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "machine.json", ec)) {
        Fail(error, dir.string() + " is not a simulated machine (no machine.json)");
        return nullptr;
    }
    std::unique_ptr<Machine> machine(new Machine(dir));
    MachineStore::Guard guard(*machine->store_);
    // A file that cannot be read stops every change: written over, it would
    // lose what it held (a drive left out of the table).
    if (auto problem = machine->store_->CheckAll()) {
        Fail(error, *problem);
        return nullptr;
    }
    return machine;
}

const fs::path& Machine::Dir() const {
    return store_->Dir();
}

MachineSettings Machine::Settings() {
    MachineStore::Guard guard(*store_);
    return store_->Settings().value_or(MachineSettings());
}

bool Machine::SetSettings(const MachineSettings& settings) {
    MachineStore::Guard guard(*store_);
    return store_->WriteSettings(settings);
}

bool Machine::AddDrive(const emu::DriveConfig& config, const std::vector<char>& wanted,
                       std::string* error) {
    // The serial becomes a folder name and a part of interface paths, where '#' and '&' are
    // separators.
    if (!ValidSerial(config.serial)) {
        return Fail(error, "serial \"" + config.serial +
                               "\" must be 1 to 64 letters, digits, '-', '_' or '.'");
    }
    if (auto problem = emu::ConfigError(config)) return Fail(error, *problem);
    MachineStore::Guard guard(*store_);
    DriveTable table = store_->Drives();
    // A table that could not be read must not be extended and written back, since that would drop
    // the drives the file held.
    if (auto problem = store_->Problem()) return Fail(error, *problem);
    if (table.Find(config.serial) != nullptr) {
        return Fail(error, "a drive with serial " + config.serial + " is already attached");
    }
    // Letters of unplugged drives count as taken too, so a drive that is plugged back in still has
    // its letters to itself.
    std::set<char> taken;
    for (const auto& d : table.drives)
        for (const auto& u : d.units) taken.insert(u.letter);
    std::vector<char> letters;
    for (char c : wanted) {
        // toupper needs an unsigned char value, hence the cast for a char that may be negative.
        // Folding the case first makes a request for 'e' and 'E' fail as a duplicate, because the
        // second one is already in letters.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!UsableLetter(letter))
            return Fail(error, std::string("letter ") + c + ": is not D to Z");
        if (taken.count(letter) || std::count(letters.begin(), letters.end(), letter)) {
            return Fail(error, std::string("letter ") + letter + ": is already taken");
        }
        letters.push_back(letter);
    }

    const emu::DriveState state = emu::MakeDrive(config);
    if (!store_->CreateDrive(state, error)) return false;
    // The units depend on the mode, so the new drive is loaded back and asked for them. A drive
    // that cannot be loaded leaves views empty and is undone below like one without units.
    LoadedDrive* drive = store_->Drive(config.serial);
    std::vector<emu::UnitView> views;
    if (drive != nullptr) {
        views = emu::EmulatedDrive(drive->state, *drive->storage, TimeScale()).Units();
    }
    auto undo = [&](const std::string& text) {
        // Its image is open in the store: closed first, or a system that cannot
        // delete open files keeps the folder and the serial stays taken.
        store_->ForgetDrive(config.serial);
        std::error_code ec;
        fs::remove_all(store_->DriveDir(config.serial), ec);
        return Fail(error, text);
    };
    if (views.empty())
        return undo("drive " + config.serial + " shows no units in mode " +
                    std::to_string(config.mode));
    // An explicit list must match exactly: for two units, one letter or three are refused. An
    // empty list passes and is filled by the loop below.
    if (!letters.empty() && letters.size() != views.size()) {
        return undo("mode " + std::to_string(config.mode) + " shows " +
                    std::to_string(views.size()) + " units; give as many letters");
    }
    // Adds letters just for an empty list, as an explicit one already has the right length. With D
    // taken and two units to serve, D is skipped and letters becomes E, F.
    for (char next = 'D'; letters.size() < views.size() && next <= 'Z'; ++next) {
        if (!taken.count(next)) letters.push_back(next);
    }
    if (letters.size() < views.size()) return undo("no free drive letters left");

    DriveRecord record;
    record.serial = config.serial;
    record.plugged = true;
    record.plugCount = 1;
    for (std::size_t i = 0; i < views.size(); ++i) {
        UnitRecord unit;
        unit.slot = views[i].slot;
        unit.letter = letters[i];
        unit.kind = views[i].kind;
        // CD-ROM units and disks are numbered from separate counters. The counters belong to this
        // copy of the table, so an add that fails before the table is written uses up no number.
        unit.deviceNumber =
            unit.kind == emu::UnitKind::kCdrom ? table.nextCdromNumber++ : table.nextDiskNumber++;
        record.units.push_back(unit);
    }
    table.drives.push_back(record);
    ++table.generation;
    if (!store_->WriteDrives(table)) return undo("cannot write the machine's drive table");
    return true;
}

bool Machine::SetPlugged(const std::string& serial, bool plugged, std::string* error) {
    MachineStore::Guard guard(*store_);
    DriveTable table = store_->Drives();
    DriveRecord* record = table.Find(serial);
    if (record == nullptr) return Fail(error, "no drive with serial " + serial);
    LoadedDrive* drive = store_->Drive(serial);
    if (drive == nullptr) return Fail(error, "cannot read the state of drive " + serial);
    if (plugged) {
        // Plugging in powers the drive up: the secure side starts locked again.
        emu::PowerCycle(drive->state);
        if (!store_->SaveDrive(serial)) return Fail(error, "cannot write the state of " + serial);
        // plugCount tells one stay on the bus from the next: a drive added with count 1, unplugged
        // and plugged in again has 2, and volume handles that remember 1 then fail as not
        // connected. Plugging in a drive that is already plugged power-cycles it but keeps the
        // count, so its open handles stay valid.
        if (!record->plugged) ++record->plugCount;
    }
    record->plugged = plugged;
    ++table.generation;
    return store_->WriteDrives(table) || Fail(error, "cannot write the machine's drive table");
}

std::vector<DriveInfo> Machine::Drives() {
    MachineStore::Guard guard(*store_);
    std::vector<DriveInfo> out;
    for (const auto& record : store_->Drives().drives) {
        LoadedDrive* drive = store_->Drive(record.serial);
        // A drive whose state cannot be loaded is left out, so the list can be shorter than the
        // table.
        if (drive == nullptr) continue;
        DriveInfo info;
        info.serial = record.serial;
        info.plugged = record.plugged && !drive->state.unplugged;
        info.state = drive->state;
        const auto views = emu::EmulatedDrive(drive->state, *drive->storage, TimeScale()).Units();
        for (const auto& unit : record.units) {
            UnitInfo u;
            u.record = unit;
            // Joined by slot, because the units a drive shows now can differ from those recorded
            // when it was added. A recorded unit without a current counterpart keeps a default
            // view.
            for (const auto& v : views)
                if (v.slot == unit.slot) u.view = v;
            u.volumeLocked = VolumeLockHeld(store_->VolumeLockFile(record.serial, unit.slot));
            info.units.push_back(u);
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<DriveInfo> Machine::Drive(const std::string& serial) {
    for (auto& d : Drives())
        if (d.serial == serial) return d;
    return std::nullopt;
}

bool Machine::ModifyDrive(const std::string& serial,
                          const std::function<void(emu::DriveState&)>& change, std::string* error) {
    MachineStore::Guard guard(*store_);
    LoadedDrive* drive = store_->Drive(serial);
    if (drive == nullptr || store_->Drives().Find(serial) == nullptr) {
        return Fail(error, "no drive with serial " + serial);
    }
    const std::string keptSerial = drive->state.config.serial;
    // The callback runs while the guard is held, on the state the store keeps in memory; the save
    // below makes the change last.
    change(drive->state);
    drive->state.config.serial = keptSerial;  // the serial names the drive's directory
    return store_->SaveDrive(serial) || Fail(error, "cannot write the state of " + serial);
}

bool Machine::ExportPartition(const std::string& serial, const std::string& partition,
                              const fs::path& file, std::string* error) {
    if (partition != "public" && partition != "secure" && partition != "extra") {
        return Fail(error, "partition must be public, secure or extra");
    }
    emu::DriveState state;
    {
        MachineStore::Guard guard(*store_);
        LoadedDrive* drive = store_->Drive(serial);
        if (drive == nullptr || store_->Drives().Find(serial) == nullptr) {
            return Fail(error, "no drive with serial " + serial);
        }
        state = drive->state;
    }
    // Its own handle on the flash: the copy runs without holding up the machine.
    emu::Storage storage(store_->DriveDir(serial) / "image.bin", ImageSectors(state));
    if (!storage.ok()) return Fail(error, "cannot open the flash image of " + serial);
    emu::EmulatedDrive drive(state, storage, TimeScale());
    const std::uint64_t sectors = drive.PartitionSectors(partition);
    if (sectors == 0) return Fail(error, "drive " + serial + " has no " + partition + " partition");

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return Fail(error, "cannot write " + file.string());
    // 2048 sectors of 512 bytes make a buffer of 1 MiB. A partition of 5000 sectors is copied in
    // steps of 2048, 2048 and 904.
    constexpr std::uint32_t kChunk = 2048;
    std::vector<std::uint8_t> buffer(kChunk * 512);
    for (std::uint64_t lba = 0; lba < sectors; lba += kChunk) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, sectors - lba));
        const std::size_t bytes = count * 512ull;
        if (!drive.ReadPartition(partition, lba, count, buffer.data())) {
            return Fail(error, "cannot read the " + partition + " partition of " + serial);
        }
        // Runs of zeros stay holes, as they are in the drive's image.
        if (std::all_of(buffer.begin(), buffer.begin() + bytes,
                        [](std::uint8_t b) { return b == 0; })) {
            out.seekp(static_cast<std::streamoff>(bytes), std::ios::cur);
        } else {
            out.write(reinterpret_cast<const char*>(buffer.data()),
                      static_cast<std::streamsize>(bytes));
        }
        if (!out) return Fail(error, "cannot write " + file.string());
    }
    out.close();
    std::error_code ec;
    // A hole at the end leaves the file short, as nothing was written after the last seek. Setting
    // the size to sectors * 512 restores it, 2,560,000 bytes for 5000 sectors. The stream is
    // closed first so that its buffered data is in the file, and tested again because that last
    // flush can fail.
    fs::resize_file(file, sectors * 512, ec);
    if (!out || ec) return Fail(error, "cannot write " + file.string());
    return true;
}

std::uint64_t Machine::AddWindow(const std::string& title) {
    MachineStore::Guard guard(*store_);
    json windows = store_->ReadJson("windows.json", json::object());
    if (!windows.is_object() || !windows.contains("windows")) {
        windows = {{"nextId", 1}, {"windows", json::array()}};
    }
    // Ids start at 1, which leaves 0 to report a failed write. On a new machine the first window
    // gets 1 and nextId becomes 2, both saved in the same write.
    const std::uint64_t id = ValueOr(windows, "nextId", 1ull);
    windows["nextId"] = id + 1;
    windows["windows"].push_back({{"id", id}, {"title", title}, {"closeRequests", 0}});
    return store_->WriteJson("windows.json", windows) ? id : 0;
}

std::vector<WindowInfo> Machine::Windows() {
    MachineStore::Guard guard(*store_);
    const json windows = store_->ReadJson("windows.json", json::object());
    std::vector<WindowInfo> out;
    if (!windows.is_object() || !windows.contains("windows")) return out;
    for (const auto& w : windows["windows"]) {
        out.push_back({ValueOr(w, "id", 0ull), ValueOr(w, "title", std::string()),
                       ValueOr(w, "closeRequests", 0)});
    }
    return out;
}

std::vector<ToolRecord> Machine::ToolRuns() {
    MachineStore::Guard guard(*store_);
    const json tools = store_->ReadJson("tools.json", json::object());
    std::vector<ToolRecord> out;
    if (!tools.is_object() || !tools.contains("runs")) return out;
    for (const auto& r : tools["runs"]) {
        out.push_back({ValueOr(r, "commandLine", std::string()), ValueOr(r, "error", 0u),
                       ValueOr(r, "exitCode", 0u), ValueOr(r, "effect", std::string())});
    }
    return out;
}

std::uint64_t Machine::FailedVolumeOpens() {
    MachineStore::Guard guard(*store_);
    const json counters = store_->ReadJson("counters.json", json::object());
    // Create writes no counters.json; SimPlatform makes it at the first failed open, and until
    // then the answer is 0.
    return counters.is_object() ? ValueOr(counters, "failedVolumeOpens", 0ull) : 0;
}

}  // namespace platform::sim
