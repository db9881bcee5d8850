/*
 * Keeps a simulated machine in JSON files that several processes share. Callers hold a Guard, and
 * writers an exclusive one; reads go through caches, and writes go through Replace. A counter
 * mapped from the lock file is odd while files are being replaced and even when they are settled,
 * so an unchanged even value proves a cache current without touching the disk. Otherwise the
 * file's identity is compared, and only a changed file is parsed again. Files that cannot be
 * understood are remembered by path, reported by Problem() and, for the drive table and the
 * generic JSON files, protected from being overwritten.
 */
#include "platform/sim/MachineStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "emulator/JsonInteger.h"

namespace platform::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

FileIdentity Identify(const fs::path& file) {
    return hostio::IdentityOf(file);
}

// Reads a file and the identity of exactly the version read.
bool ReadOnce(const fs::path& file, std::string* content, FileIdentity* identity) {
    // Content, size and identity all come from this one open file, so they belong together even if
    // the path is replaced meanwhile.
    const hostio::File in(file, hostio::OpenMode::kRead);
    std::uint64_t size = 0;
    if (!in.ok() || !in.Size(&size)) return false;
    *identity = in.Identity();
    content->resize(static_cast<std::size_t>(size));
    // A short read counts as failure, so no half-read text reaches the parser.
    return in.ReadAt(content->data(), content->size(), 0) ==
           static_cast<std::int64_t>(content->size());
}

fs::path SideFile(const fs::path& file) {
    fs::path side = file;
    // Appends to the full name, so "state.json" gives "state.json.new" in the same folder, where a
    // rename can put it in place.
    side += ".new";
    return side;
}

// As ReadOnce, but a file found missing while its side file is there is being
// replaced (see hostio::RenameOver) and is looked for again, for a moment: a
// writer killed there leaves it so until the next writer finishes its work.
bool ReadWhole(const fs::path& file, std::string* content, FileIdentity* identity) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (!ReadOnce(file, content, identity)) {
        std::error_code ec;
        // Retries only in the gap of a replace: side file there, target gone. In any other case
        // one last attempt decides, since the file may have appeared just after the first one
        // failed.
        if (!fs::exists(SideFile(file), ec) || fs::exists(file, ec)) {
            return ReadOnce(file, content, identity);
        }
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

std::optional<json> ParseJson(const std::string& text) {
    // With exceptions switched off, bad text yields a discarded value instead of a throw.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

json UnitToJson(const UnitRecord& u) {
    return {{"slot", u.slot},
            {"letter", std::string(1, u.letter)},
            {"kind", u.kind == emu::UnitKind::kCdrom ? "cdrom" : "disk"},
            {"deviceNumber", u.deviceNumber}};
}

// Missing keys and wrong types throw a JSON exception, which Drives() turns into an unreadable
// table. A kind other than "cdrom" is read as a disk.
UnitRecord UnitFromJson(const json& j) {
    UnitRecord u;
    u.slot = emu::IntegerOf<int>(j.at("slot"));
    const auto letter = j.at("letter").get<std::string>();
    // 0 stands for no letter. UnitToJson writes it as a one-character string holding NUL, which
    // reads back as 0 as well.
    u.letter = letter.empty() ? 0 : letter[0];
    u.kind =
        j.at("kind").get<std::string>() == "cdrom" ? emu::UnitKind::kCdrom : emu::UnitKind::kDisk;
    u.deviceNumber = emu::IntegerOf<std::uint32_t>(j.at("deviceNumber"));
    return u;
}

// The keys must stay in step with TableFromJson, which requires each of them.
json TableToJson(const DriveTable& t) {
    json drives = json::array();
    for (const auto& d : t.drives) {
        json units = json::array();
        for (const auto& u : d.units) units.push_back(UnitToJson(u));
        drives.push_back({{"serial", d.serial},
                          {"plugged", d.plugged},
                          {"plugCount", d.plugCount},
                          {"units", units}});
    }
    return {{"generation", t.generation},
            {"nextDiskNumber", t.nextDiskNumber},
            {"nextCdromNumber", t.nextCdromNumber},
            {"drives", drives}};
}

DriveTable TableFromJson(const json& j) {
    DriveTable t;
    t.generation = emu::IntegerOf<std::uint64_t>(j.at("generation"));
    t.nextDiskNumber = emu::IntegerOf<std::uint32_t>(j.at("nextDiskNumber"));
    t.nextCdromNumber = emu::IntegerOf<std::uint32_t>(j.at("nextCdromNumber"));
    for (const auto& d : j.at("drives")) {
        DriveRecord r;
        r.serial = d.at("serial").get<std::string>();
        r.plugged = d.at("plugged").get<bool>();
        r.plugCount = emu::IntegerOf<std::uint64_t>(d.at("plugCount"));
        for (const auto& u : d.at("units")) r.units.push_back(UnitFromJson(u));
        t.drives.push_back(std::move(r));
    }
    return t;
}

}  // namespace

// ---------------------------------------------------------------- DriveTable

DriveRecord* DriveTable::Find(const std::string& serial) {
    // The pointer goes into the vector, so adding or removing drives makes it invalid.
    for (auto& d : drives)
        if (d.serial == serial) return &d;
    return nullptr;
}

const DriveRecord* DriveTable::Find(const std::string& serial) const {
    // Sharing the search this way is sound because the non-const Find changes nothing itself.
    return const_cast<DriveTable*>(this)->Find(serial);
}

std::pair<const DriveRecord*, const UnitRecord*> DriveTable::FindLetter(char letter) const {
    // Only the argument is raised to upper case, so stored letters must already be: 'e' finds a
    // unit recorded as 'E'.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    for (const auto& d : drives) {
        // An unplugged drive keeps its units in the table, but their letters lead nowhere.
        if (!d.plugged) continue;
        for (const auto& u : d.units)
            if (u.letter == letter) return {&d, &u};
    }
    return {nullptr, nullptr};
}

// ---------------------------------------------------------------- MachineStore

MachineStore::MachineStore(fs::path dir)
    : dir_(std::move(dir)),
      settingsFile_(dir_ / "machine.json"),
      drivesFile_(dir_ / "drives.json") {
    // This file serves twice: its lock orders the processes, and its first 8 bytes hold the shared
    // generation counter.
    lockFile_ = hostio::File(dir_ / "lock", hostio::OpenMode::kCreate);
    if (!lockFile_.ok()) {
        // Without it nothing orders the processes: the store then changes nothing.
        Unreadable(dir_ / "lock", "cannot be opened: " + lockFile_.OpenError());
    }
    std::uint64_t size = 0;
    if (lockFile_.ok() && lockFile_.Size(&size) &&
        (size >= sizeof(std::uint64_t) || lockFile_.Resize(sizeof(std::uint64_t)))) {
        generationMap_ = std::make_unique<hostio::SharedMapping>(lockFile_, sizeof(std::uint64_t));
        // Points into the mapping, so generationMap_ must live as long as this pointer is used. It
        // stays null when the lock file could not be opened or sized.
        generation_ = static_cast<std::uint64_t*>(generationMap_->data());
    }
}

MachineStore::~MachineStore() = default;

// Without a counter this returns kUnchecked. The atomic access is needed because other processes
// change the same memory, and the acquire pairs with the release in Guard.
std::uint64_t MachineStore::Generation() const {
    if (!generation_) return kUnchecked;
    return std::atomic_ref<std::uint64_t>(*generation_).load(std::memory_order_acquire);
}

// Every file of the machine is replaced through here, under the exclusive guard.
bool MachineStore::Replace(const fs::path& file, const std::string& content) {
    if (!lockFile_.ok()) return false;
    // The first write under a guard makes the counter odd, say 6 to 7, before any file changes.
    // Further writes leave it at 7, and ~Guard moves it to 8, so a group of writes shows as one
    // change.
    if (generation_ && !writing_) {
        std::atomic_ref<std::uint64_t>(*generation_).fetch_add(1, std::memory_order_acq_rel);
        writing_ = true;
    }
    // Cleared so that the message below cannot quote an error left by some earlier call.
    errno = 0;
    if (WriteFileAtomically(file, content)) return true;
    unwritable_ = file.string() + " cannot be written" +
                  (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
}

// A writer killed between moving the old version of a file aside and putting
// the complete new one in its place left the file missing: finish the replace.
// Machine files live in the machine's folder and one level below drives/ and
// volumes/; nothing else is looked at (volume folders hold the user's files).
void MachineStore::FinishCutReplaces() {
    std::error_code ec;
    // Never throws: this runs while the machine lock is being taken.
    const auto entries = [&ec](const fs::path& folder) {
        // Listed in full first, so the renames and removals below do not disturb a running
        // directory iteration.
        std::vector<fs::directory_entry> found;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            found.push_back(*it);
        }
        // A folder that is missing simply yields no entries, and its error must not carry over to
        // the next listing.
        ec.clear();
        return found;
    };
    std::vector<fs::path> folders{dir_};
    for (const char* parent : {"drives", "volumes"}) {
        for (const auto& entry : entries(dir_ / parent)) {
            if (entry.is_directory(ec)) folders.push_back(entry.path());
        }
    }
    for (const fs::path& folder : folders) {
        for (const auto& entry : entries(folder)) {
            const std::string name = entry.path().filename().string();
            // The set-aside name is the original name, this mark and possibly more; cutting at the
            // last mark gives the original back.
            const auto mark = name.rfind(hostio::kRenameAside);
            if (mark == std::string::npos || !entry.is_regular_file(ec)) continue;
            const fs::path file = folder / name.substr(0, mark);
            // The side file can be relied on here: WriteFileAtomically renames only after writing
            // and closing it without error, so an old version set aside means the new one is
            // complete.
            if (!fs::exists(file, ec) && fs::exists(SideFile(file), ec)) {
                hostio::RenameOver(SideFile(file), file);
            }
            fs::remove(entry.path(), ec);
        }
    }
}

bool MachineStore::IsMachine() const {
    std::error_code ec;
    return fs::is_regular_file(settingsFile_, ec);
}

// Takes the mutex for threads of this process first, then the file lock for other processes; the
// destructor releases them in reverse. A non-exclusive guard takes the mutex alone, so other
// processes may write meanwhile, which the odd counter reveals.
MachineStore::Guard::Guard(MachineStore& store, bool exclusive) : store_(store) {
    store_.mutex_.lock();
    if (exclusive && store_.lockFile_.ok()) {
        locked_ = store_.lockFile_.Lock();
        if (store_.generation_) {
            std::atomic_ref<std::uint64_t> generation(*store_.generation_);
            // A writer killed halfway left the counter odd; we hold the lock, so it is gone.
            std::uint64_t g = generation.load(std::memory_order_acquire);
            // After a writer killed at 7, the files are repaired first and only then is 8
            // published, so an even value does not appear over a missing file.
            if (!Settled(g)) {
                store_.FinishCutReplaces();
                generation.store(++g, std::memory_order_release);
            }
            // Remembered so that the destructor can tell which caches were current when this guard
            // began.
            startGeneration_ = g;
        }
    }
}

MachineStore::Guard::~Guard() {
    // Replace sets writing_ only when the counter is mapped, so the pointer is valid here.
    if (store_.writing_) {
        // fetch_add returns the old value, so the added 1 gives the new, even one: 7 becomes 8.
        const std::uint64_t done =
            std::atomic_ref<std::uint64_t>(*store_.generation_).fetch_add(1) + 1;
        store_.writing_ = false;
        // Only this holder wrote since startGeneration_, and every write kept its
        // cache in step, so what was current then is current now.
        auto carry = [&](std::uint64_t& checkedAt) {
            // With a start of 6 and an end of 8, a cache checked at 6 moves to 8 and needs no
            // further look at its file. One that is older or marked kUnchecked stays as it is and
            // is compared again on its next use.
            if (checkedAt == startGeneration_) checkedAt = done;
        };
        carry(store_.settingsCheckedAt_);
        carry(store_.drivesCheckedAt_);
        for (auto& [serial, cached] : store_.driveCache_) carry(cached.checkedAt);
    }
    // Unlocked after the counter is even again; otherwise the next writer would take this one for
    // killed and start repairs.
    if (locked_) store_.lockFile_.Unlock();
    store_.mutex_.unlock();
}

// Tries the cheapest proof first: an unchanged even counter, then an unchanged file identity, then
// a full read. Nothing is returned when the file is missing or malformed, and Problem() then holds
// the reason.
std::optional<MachineSettings> MachineStore::Settings() {
    const fs::path& file = settingsFile_;
    const std::uint64_t g = Generation();
    if (g == settingsCheckedAt_ && Settled(g)) return settings_;
    // Taken before the file is examined. If a writer changes it in the meantime the counter has
    // moved on, so the next call checks again; while a write is under way nothing is marked as
    // checked at all.
    const std::uint64_t checkedAt = Settled(g) ? g : kUnchecked;
    // The existence test sends a missing file on to the read below, so it is reported rather than
    // taken for unchanged.
    if (Identify(file) == settingsIdentity_ && settingsIdentity_.exists) {
        settingsCheckedAt_ = checkedAt;
        return settings_;
    }
    settingsCheckedAt_ = kUnchecked;
    std::string text;
    FileIdentity id;
    // Dropped before reading, so each failure exit below leaves no outdated settings behind.
    settings_.reset();
    settingsIdentity_ = {};
    if (!ReadWhole(file, &text, &id)) {
        Unreadable(file, "cannot be read");
        return std::nullopt;
    }
    auto j = ParseJson(text);
    if (!j || !j->is_object()) {
        Unreadable(file, "is not a JSON object");
        return std::nullopt;
    }
    // An absent key keeps the struct's default; a key with the wrong type or an unknown name makes
    // the whole file unreadable.
    MachineSettings s;
    if (auto a = j->find("administrator"); a != j->end()) {
        if (!a->is_boolean()) {
            Unreadable(file, "\"administrator\" is not true or false");
            return std::nullopt;
        }
        s.administrator = a->get<bool>();
    }
    if (auto o = j->find("os"); o != j->end()) {
        const auto os = o->is_string() ? ParseOs(o->get<std::string>()) : std::nullopt;
        if (!os) {
            Unreadable(file, "\"os\" is not \"xp\", \"win7\" or \"win10\"");
            return std::nullopt;
        }
        s.os = *os;
    }
    // Clears an earlier complaint, once all fields have passed.
    Readable(file);
    settings_ = s;
    settingsIdentity_ = id;
    settingsCheckedAt_ = checkedAt;
    return settings_;
}

bool MachineStore::WriteSettings(const MachineSettings& settings) {
    const json j = {{"administrator", settings.administrator}, {"os", OsName(settings.os)}};
    // Makes the next Settings() compare identities and so notice the new file. Unlike
    // WriteDrives(), this does not refuse an unreadable file, so writing settings can replace a
    // broken one.
    settingsCheckedAt_ = kUnchecked;
    return Replace(dir_ / "machine.json", j.dump(2) + "\n");
}

// Works like Settings(), but a failure gives an empty table, with the reason in Problem(). The
// reference is to the cache itself, so a later call may change what it shows; copy the table to
// keep it.
const DriveTable& MachineStore::Drives() {
    const fs::path& file = drivesFile_;
    const std::uint64_t g = Generation();
    if (g == drivesCheckedAt_ && Settled(g)) return drives_;
    const std::uint64_t checkedAt = Settled(g) ? g : kUnchecked;
    const FileIdentity now = Identify(file);
    // Equal identities are enough here even if both mean a missing file, so CheckAll() tests for
    // the file separately.
    if (now == drivesIdentity_) {
        drivesCheckedAt_ = checkedAt;
        return drives_;
    }
    drives_ = DriveTable();
    // Cleared along with the table, so after a failed read the old identity cannot vouch for the
    // empty table.
    drivesIdentity_ = {};
    drivesCheckedAt_ = kUnchecked;
    std::string text;
    FileIdentity id;
    if (!ReadWhole(file, &text, &id)) {
        Unreadable(file, "cannot be read");
        return drives_;
    }
    auto j = ParseJson(text);
    if (!j) {
        Unreadable(file, "is not valid JSON (cut short?)");
        return drives_;
    }
    try {
        drives_ = TableFromJson(*j);
        drivesIdentity_ = id;
        drivesCheckedAt_ = checkedAt;
        Readable(file);
    } catch (const json::exception&) {
        drives_ = DriveTable();
        Unreadable(file, "does not hold a drive table");
    }
    return drives_;
}

bool MachineStore::WriteDrives(const DriveTable& table) {
    const fs::path& file = drivesFile_;
    // A table that could not be read would lose its drives if written over.
    if (unreadable_.count(file) != 0) return false;
    if (!Replace(file, TableToJson(table).dump(2) + "\n")) {
        // Nothing certain is known about the file now, so the next Drives() compares identities.
        drivesCheckedAt_ = kUnchecked;
        return false;
    }
    // The cache takes over what was just written, which saves reading it back. drivesCheckedAt_ is
    // left alone: ~Guard moves it forward if the table was current when the guard began.
    drives_ = table;
    drivesIdentity_ = Identify(file);
    return true;
}

// Returns the cached drive, reloading its state if the file changed. The pointer belongs to the
// cache and dies with a reload, a failed SaveDrive(), ForgetDrive() or CreateDrive() for the same
// serial.
LoadedDrive* MachineStore::Drive(const std::string& serial) {
    auto it = driveCache_.find(serial);
    if (it == driveCache_.end()) {
        // Checked before the serial becomes part of a path.
        if (!ValidSerial(serial)) return nullptr;
        it = driveCache_.emplace(serial, CachedDrive{DriveDir(serial) / "state.json", {}, nullptr})
                 .first;
    }
    CachedDrive& cached = it->second;
    const std::uint64_t g = Generation();
    if (cached.drive && g == cached.checkedAt && Settled(g)) return cached.drive.get();
    const std::uint64_t checkedAt = Settled(g) ? g : kUnchecked;
    // Unmarked first, so that each early return below leaves the entry to be checked again.
    cached.checkedAt = kUnchecked;
    if (cached.drive && Identify(cached.stateFile) == cached.identity) {
        cached.checkedAt = checkedAt;
        return cached.drive.get();
    }

    std::string text;
    FileIdentity id;
    if (!ReadWhole(cached.stateFile, &text, &id)) {
        cached.drive.reset();
        std::error_code ec;
        // No state file means no such drive, which is an ordinary answer; only a file that exists
        // but cannot be read is a problem.
        if (fs::exists(cached.stateFile, ec)) Unreadable(cached.stateFile, "cannot be read");
        return nullptr;
    }
    auto j = ParseJson(text);
    auto state = j ? emu::DriveState::TryFromJson(*j) : std::nullopt;
    if (!state) {
        cached.drive.reset();
        Unreadable(cached.stateFile,
                   j ? "does not hold a drive's state" : "is not valid JSON (cut short?)");
        return nullptr;
    }
    Readable(cached.stateFile);
    // The flash stays open across reloads of the state; it changes only with the drive.
    const bool sameImage = cached.drive && cached.drive->storage &&
                           cached.drive->storage->Sectors() == ImageSectors(*state);
    // Filled completely before it replaces the cached drive.
    auto loaded = std::make_unique<LoadedDrive>();
    loaded->state = std::move(*state);
    if (sameImage) {
        // Moved out of the old drive, which is destroyed a few lines below; the open image passes
        // to the new one.
        loaded->storage = std::move(cached.drive->storage);
    } else {
        loaded->storage = std::make_unique<emu::Storage>(DriveDir(serial) / "image.bin",
                                                         ImageSectors(loaded->state));
        if (!loaded->storage->ok()) return nullptr;
    }
    cached.drive = std::move(loaded);
    cached.identity = id;
    cached.checkedAt = checkedAt;
    return cached.drive.get();
}

// Looks only at memory and the counter, without touching the disk. Null means "not known to be
// current", not "no such drive"; Drive() gives the full answer.
LoadedDrive* MachineStore::CurrentDrive(const std::string& serial) {
    auto it = driveCache_.find(serial);
    if (it == driveCache_.end() || !it->second.drive) return nullptr;
    const std::uint64_t g = Generation();
    return g == it->second.checkedAt && Settled(g) ? it->second.drive.get() : nullptr;
}

void MachineStore::ForgetDrive(const std::string& serial) {
    // Destroys the loaded drive too, so pointers obtained from Drive() are dead after this.
    driveCache_.erase(serial);
}

// Writes the state as it now stands in the cached drive, so callers change it through the pointer
// from Drive() and then call this. It fails if the drive is not loaded.
bool MachineStore::SaveDrive(const std::string& serial) {
    auto it = driveCache_.find(serial);
    if (it == driveCache_.end() || !it->second.drive) return false;
    CachedDrive& cached = it->second;
    if (!Replace(cached.stateFile, cached.drive->state.ToJson().dump(1) + "\n")) {
        cached.drive.reset();  // reread whatever is on disk next time
        return false;
    }
    // Records our own new file, so the next Drive() does not mistake it for another process's
    // change.
    cached.identity = Identify(cached.stateFile);
    return true;
}

// The state file comes last because its presence is what marks a drive as existing: after a
// failure in an earlier step the same serial can be tried again.
bool MachineStore::CreateDrive(const emu::DriveState& state, std::string* error) {
    const std::string& serial = state.config.serial;
    const fs::path dir = DriveDir(serial);
    std::error_code ec;
    if (fs::exists(dir / "state.json", ec)) {
        if (error) *error = "a drive with serial " + serial + " already exists";
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // A temporary object: it sets up the image at its full size, and Drive() opens it again later.
    if (!emu::Storage(dir / "image.bin", ImageSectors(state)).ok()) {
        if (error) *error = "cannot create the flash image of drive " + serial;
        return false;
    }
    if (!Replace(dir / "state.json", state.ToJson().dump(1) + "\n")) {
        if (error) *error = "cannot write the state of drive " + serial;
        return false;
    }
    // An earlier failed lookup may have left an empty entry, or ForgetDrive() may not have been
    // called for a former drive of this serial.
    driveCache_.erase(serial);
    return true;
}

void MachineStore::Unreadable(const fs::path& file, const std::string& why) {
    // Keyed by path, so a newer reason replaces the older one and a good read through Readable()
    // removes it.
    unreadable_[file] = why;
}

void MachineStore::Readable(const fs::path& file) {
    unreadable_.erase(file);
}

std::optional<std::string> MachineStore::Problem() const {
    // Unreadable files come first; a failed write is reported only when there are none.
    if (unreadable_.empty()) return unwritable_;
    const auto& [file, why] = *unreadable_.begin();
    return file.string() + " " + why;
}

// Loads everything once and asks Problem() after each step, so the first fault found is the one
// returned. Nothing returned means that settings, table and all listed drives could be read, or
// that a listed drive has no state file.
std::optional<std::string> MachineStore::CheckAll() {
    Settings();
    if (auto problem = Problem()) return problem;
    const DriveTable table = Drives();
    if (auto problem = Problem()) return problem;
    std::error_code ec;
    if (!fs::is_regular_file(drivesFile_, ec)) return drivesFile_.string() + " is missing";
    for (const auto& record : table.drives) {
        Drive(record.serial);
        if (auto problem = Problem()) return problem;
    }
    return std::nullopt;
}

// A file that cannot be read gives the fallback without a complaint, while invalid JSON is also
// recorded, which makes WriteJson() refuse to replace it until a later read succeeds.
json MachineStore::ReadJson(const fs::path& name, json fallback) {
    const fs::path file = dir_ / name;
    std::string text;
    FileIdentity id;
    if (!ReadWhole(file, &text, &id)) return fallback;
    auto j = ParseJson(text);
    if (!j) {
        Unreadable(file, "is not valid JSON (cut short?)");
        return fallback;
    }
    Readable(file);
    return *j;
}

bool MachineStore::WriteJson(const fs::path& name, const json& value) {
    const fs::path file = dir_ / name;
    // Writing over a file that did not parse would destroy whatever could still be rescued from it
    // by hand.
    if (unreadable_.count(file) != 0) return false;
    return Replace(file, value.dump(2) + "\n");
}

fs::path MachineStore::DriveDir(const std::string& serial) const {
    return dir_ / "drives" / serial;
}

fs::path MachineStore::VolumeLockFile(const std::string& serial, int slot) const {
    // One lock file per unit beside the drive's state; slot 0 gives "unit0.lock".
    return DriveDir(serial) / ("unit" + std::to_string(slot) + ".lock");
}

fs::path MachineStore::VolumeFolder(const std::string& serial, const std::string& partition) const {
    return dir_ / "volumes" / serial / partition;
}

fs::path MachineStore::SystemVolumeFolder() const {
    return dir_ / "system-disk";  // apart from volumes/, where any serial may name a folder
}

fs::path MachineStore::MutexFile(const std::string& name) const {
    return dir_ / "mutex" / name;
}

// ---------------------------------------------------------------- helpers

bool ValidSerial(const std::string& serial) {
    // Refusing a leading dot rules out "." and "..", and the character list below has no slash or
    // backslash, so the serial names one folder directly under its parent.
    if (serial.empty() || serial.size() > 64 || serial[0] == '.') return false;
    for (char c : serial) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool WriteFileAtomically(const fs::path& file, const std::string& content) {
    // Only the holder of the machine lock writes, so one side file per target is enough;
    // one left behind by a killed writer is simply overwritten.
    const fs::path side = SideFile(file);
    std::error_code ec;
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closed before the test, since buffered data may reach the disk, and fail to, only at
        // this point.
        out.close();
        if (!out) {
            // A full disk leaves a short side file: the old file stays as it was.
            fs::remove(side, ec);
            return false;
        }
    }
    // The target is touched only now that the new content is complete.
    return hostio::RenameOver(side, file);
}

// The image must hold exactly what the drive's layout adds up to; Drive() compares this number to
// decide whether an open image still fits.
std::uint64_t ImageSectors(const emu::DriveState& state) {
    return emu::DriveLayout(state).Total();
}

// These names are what settings files hold, so they must match the ones ParseOs accepts.
const char* OsName(Os os) {
    switch (os) {
        case Os::kXp:
            return "xp";
        case Os::kWin7:
            return "win7";
        case Os::kWin10:
            return "win10";
    }
    // Reached when no case matches, so the function still returns a name that ParseOs can read.
    return "win7";
}

// Exact, case-sensitive match: "XP" gives nothing, and Settings() then calls the file unreadable.
std::optional<Os> ParseOs(const std::string& name) {
    if (name == "xp") return Os::kXp;
    if (name == "win7") return Os::kWin7;
    if (name == "win10") return Os::kWin10;
    return std::nullopt;
}

}  // namespace platform::sim
