// Drive letters of our drives' units, kept per user across processes and replugs.
//
// The program and the SDK speak drive letters; on this system a unit is known
// by its USB serial and LUN (Unit::Key()). The map lives in
// $XDG_STATE_HOME/strongbox/letters.json (else ~/.local/state/...), as
// {"SERIAL/LUN": "E", ...}, read and rewritten under an exclusive lock, so every
// process of the user sees the same letters:
//  - C: stands for the system disk and is never given to a unit;
//  - a unit seen for the first time gets the lowest letter from D: that no
//    entry holds, the units of a new drive in the order given (LUN order);
//  - an entry stays until it is forgotten, so a drive keeps its letters in any
//    port and whatever the kernel names its nodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

class LetterMap {
public:
    static constexpr char kSystemLetter = 'C';
    static constexpr char kFirstLetter = 'D';

    explicit LetterMap(std::filesystem::path file = DefaultFile());
    static std::filesystem::path DefaultFile();
    const std::filesystem::path& File() const { return file_; }

    // The letter of every key, giving letters to keys seen for the first time.
    // A key that finds no free letter is left out.
    std::map<std::string, char> Assign(const std::vector<std::string>& keys);
    // The map as it is, key → letter.
    std::map<std::string, char> Entries() const;
    // Drops every unit of the drive with this serial; false when none was there.
    bool Forget(const std::string& serial);

private:
    // The file as last read, with what identifies that version of it: a unit
    // whose letter is already there needs neither the lock nor a parse.
    struct Snapshot {
        bool valid = false;
        std::uint64_t inode = 0, size = 0;
        std::int64_t mtimeNs = 0;
        std::map<std::string, char> entries;
    };
    bool Current(Snapshot* now) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable Snapshot snapshot_;
};

// The serial part of a "SERIAL/LUN" key.
std::string SerialOfKey(const std::string& key);

}  // namespace platform::linux
