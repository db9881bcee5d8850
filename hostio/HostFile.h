// The few file services the simulated machine and the emulated drive's storage
// need from the host system, with one side for POSIX systems (HostFilePosix.cpp)
// and one for Windows (HostFileWindows.cpp). Everything above speaks only this.
//
// Windows semantics the callers must respect, whatever side they run on:
//   - an open file cannot be deleted, nor the folder holding it: close first;
//   - a rename cannot replace a file that is open: use RenameOver();
//   - appending is not atomic between threads or processes: take Lock();
//   - a file system may not free a zeroed range (ZeroRange() fails then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hostio {

// What tells one version of a file from the next one put in its place.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeNs = 0, ctimeNs = 0;
    bool exists = false;
    bool operator==(const FileIdentity&) const = default;
};

// Identity of the file a path names now; exists is false when there is none.
FileIdentity IdentityOf(const std::filesystem::path& file);

// Puts `from` in the place of `to`: what is open on the old file reads it to
// the end. Where the system cannot replace a file that is open (Windows before
// 10, FAT, wine), an old file that is open is first moved aside, to `to` +
// kRenameAside + a number, and deleted there: for that moment `to` is missing
// while `from` is still there, and a process killed then leaves it so.
// False, with errno set, when the rename fails.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
inline const std::string kRenameAside = ".old-";

enum class OpenMode {
    kRead,       // read only; the file may be deleted, or replaced by RenameOver, while open
    kReadWrite,  // read and write an existing file
    kCreate,     // read and write, created (empty) when missing
};

struct Range {
    std::uint64_t offset = 0, length = 0;
};

// An open file, closed with the object. Never inherited by child processes.
class File {
public:
    File() = default;
    File(const std::filesystem::path& path, OpenMode mode);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const;
    // The system's description of why the file could not be opened.
    const std::string& OpenError() const { return openError_; }
    void Close();

    // Reads up to `length` bytes at `offset`: fewer only where the file ends.
    // -1 on failure.
    std::int64_t ReadAt(void* out, std::size_t length, std::uint64_t offset) const;
    // Writes all `length` bytes at `offset`, or fails.
    bool WriteAt(const void* in, std::size_t length, std::uint64_t offset);

    bool Size(std::uint64_t* bytes) const;
    bool Resize(std::uint64_t bytes);
    // Lets ranges never written (or freed by ZeroRange) take no disk space.
    bool MakeSparse();
    // Makes the range read as zeros and frees its disk space; false where the
    // file system cannot, and then nothing changed.
    bool ZeroRange(std::uint64_t offset, std::uint64_t length);
    // The parts of [offset, offset + length) that take disk space, in order.
    // Where the system cannot tell, the whole range.
    std::vector<Range> AllocatedRanges(std::uint64_t offset, std::uint64_t length) const;
    std::uint64_t AllocatedBytes() const;
    FileIdentity Identity() const;

    // An exclusive lock between open files, whichever process holds them (two
    // File objects of one process exclude each other too). The system drops it
    // when the file is closed or its process ends. Not recursive.
    bool Lock();
    bool TryLock();
    bool Unlock();

private:
    friend class SharedMapping;
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE; -1 when closed
    std::string openError_;
};

// The first `bytes` of an open file mapped into memory shared with every other
// process that maps it; the file must be at least that long.
class SharedMapping {
public:
    SharedMapping(File& file, std::size_t bytes);
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    void* data() const { return data_; }

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::intptr_t mapping_ = 0;
};

// Adds `text` at the end of the file (created when missing) in one piece:
// what other threads and processes append through here never interleaves
// with it. Windows has no atomic append, so this holds the file's lock.
bool AppendLocked(const std::filesystem::path& file, const std::string& text);

int ProcessId();

// Lets every local user read and write a file this user made (a lock file
// shared between users). Files of other users, and systems that keep access
// lists, are left as they are.
void ShareWithEveryone(const std::filesystem::path& file);

// Gives standard input, output and error that were closed at start an empty
// stand-in, so that the first file opened does not take their place.
void OpenClosedStandardStreams();

}  // namespace hostio
