/*
 * Keeps drive letters for unit keys in a JSON file and gives new keys the lowest free letter.
 * Assign first tries an in-memory snapshot, checked against the file with one stat; failing that,
 * it reads, extends and rewrites the file under a lock. Entries and Forget go to the file under
 * the same lock and leave the snapshot alone. The mutex guards the snapshot between threads, and
 * Assign takes it before the file lock.
 */
#include "platform/linux/LetterMap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace platform::linux {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Holds the exclusive lock of the map for one read-modify-write.
class MapLock {
public:
    explicit MapLock(const fs::path& file) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // The lock has a file of its own because Write renames a new file over the map: a lock on
        // the map would stay with the replaced inode, and two processes could each hold one.
        fs::path lock = file;
        lock += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock belongs to the open file, and each MapLock opens its own, so threads of one
        // process exclude each other too. Entries and Forget depend on that, as they do not take
        // the mutex.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~MapLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

private:
    int fd_ = -1;
};

std::map<std::string, char> Read(const fs::path& file) {
    std::map<std::string, char> entries;
    std::ifstream in(file);
    if (!in) return entries;
    // With exceptions off, bad JSON gives a discarded value, which is no object, so it reads as an
    // empty map like a missing file.
    const json j = json::parse(in, nullptr, false);
    if (!j.is_object()) return entries;
    for (const auto& [key, value] : j.items()) {
        if (!value.is_string()) continue;
        const std::string letter = value.get<std::string>();
        // Entries such as "C", "e" or "EF" are dropped; their keys count as new, and the next
        // rewrite leaves them out.
        if (letter.size() == 1 && letter[0] >= LetterMap::kFirstLetter && letter[0] <= 'Z')
            entries[key] = letter[0];
    }
    return entries;
}

// Replaces the file whole, so a reader without the lock never sees half of it.
bool Write(const fs::path& file, const std::map<std::string, char>& entries) {
    json j = json::object();
    for (const auto& [key, letter] : entries) j[key] = std::string(1, letter);
    // In the same directory, so the rename stays within one file system. The fixed name relies on
    // the caller holding the lock.
    fs::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << j.dump(2) << "\n";
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    return !ec;
}

}  // namespace

// Cuts at the last slash, so "A/B/0" gives "A/B"; a key without a slash comes back whole.
std::string SerialOfKey(const std::string& key) {
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(0, slash);
}

LetterMap::LetterMap(fs::path file) : file_(std::move(file)) {}

fs::path LetterMap::DefaultFile() {
    fs::path base;
    // A relative XDG_STATE_HOME is ignored, since it would tie the map to the working directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "state";
    } else {
        base = fs::temp_directory_path() / ("strongbox-" + std::to_string(::getuid()));
    }
    return base / "strongbox" / "letters.json";
}

// True when the snapshot still shows the file: the map is replaced whole on
// every change, so a new version has a new inode.
bool LetterMap::Current(Snapshot* now) const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) return false;
    now->inode = st.st_ino;
    now->size = static_cast<std::uint64_t>(st.st_size);
    now->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return snapshot_.valid && snapshot_.inode == now->inode && snapshot_.size == now->size &&
           snapshot_.mtimeNs == now->mtimeNs;
}

std::map<std::string, char> LetterMap::Assign(const std::vector<std::string>& keys) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        Snapshot now;
        if (Current(&now)) {
            std::map<std::string, char> out;
            for (const std::string& key : keys) {
                const auto it = snapshot_.entries.find(key);
                // One unknown key sends the whole request down the locked path.
                if (it == snapshot_.entries.end()) break;
                out[key] = it->second;
            }
            if (out.size() == keys.size()) return out;
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    MapLock lock(file_);
    auto entries = Read(file_);
    std::set<char> held;
    for (const auto& [key, letter] : entries) held.insert(letter);
    bool changed = false;
    std::map<std::string, char> out;
    for (const std::string& key : keys) {
        auto it = entries.find(key);
        if (it == entries.end()) {
            char letter = kFirstLetter;
            while (letter <= 'Z' && held.count(letter)) ++letter;
            // Goes on rather than stopping, because later keys may already have their letters.
            // With D and F held, two new keys get E and G.
            if (letter > 'Z') continue;
            it = entries.emplace(key, letter).first;
            held.insert(letter);
            changed = true;
        }
        out[key] = it->second;
    }
    if (changed) Write(file_, entries);
    Snapshot now;
    // Called for the inode, size and time it fills in, not for its result. The lock is still held,
    // so no other process can replace the file in between.
    Current(&now);
    now.valid = true;
    now.entries = std::move(entries);
    snapshot_ = std::move(now);
    return out;
}

std::map<std::string, char> LetterMap::Entries() const {
    MapLock lock(file_);
    return Read(file_);
}

bool LetterMap::Forget(const std::string& serial) {
    MapLock lock(file_);
    auto entries = Read(file_);
    const auto before = entries.size();
    // Removes the entries of all LUNs of the drive. The rewrite changes the file's identity, so
    // the next Assign finds its snapshot outdated.
    std::erase_if(entries, [&](const auto& e) { return SerialOfKey(e.first) == serial; });
    if (entries.size() == before) return false;
    return Write(file_, entries);
}

}  // namespace platform::linux
