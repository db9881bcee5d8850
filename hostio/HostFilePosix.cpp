/*
 * Carries out the host file services with POSIX and Linux calls, keeping a descriptor in the
 * handle field, where -1 means closed. Reads and writes name their own offset, so none of them
 * depends on the descriptor's file position, which the search for allocated ranges moves. Locks go
 * through flock, which ties them to the open file and not to the process, so two File objects on
 * one path exclude each other even within a process.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostio/HostFile.h"

namespace hostio {

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    id.mtimeNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    id.ctimeNs = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
    return id;
}

bool Flock(std::intptr_t handle, int operation) {
    if (handle < 0) return false;
    // A signal can interrupt the wait, which is then taken up again. With LOCK_NB a lock held
    // elsewhere fails with another errno, so the answer is false at once.
    while (::flock(Fd(handle), operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

FileIdentity IdentityOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return FromStat(st);
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Both paths must lie on one file system, since rename does not copy across; errno is left as
    // rename set it.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

File::File(const std::filesystem::path& path, OpenMode mode) {
    const int flags = mode == OpenMode::kRead        ? O_RDONLY
                      : mode == OpenMode::kReadWrite ? O_RDWR
                                                     : O_RDWR | O_CREAT;
    // The mode 0666 is still cut down by the process's umask.
    handle_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (handle_ < 0) openError_ = std::strerror(errno);
}

void File::Close() {
    if (handle_ >= 0) ::close(Fd(handle_));
    // The reset lets the destructor follow an explicit Close() without closing a descriptor number
    // that may since have been reused.
    handle_ = -1;
}

std::int64_t File::ReadAt(void* out, std::size_t length, std::uint64_t offset) const {
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < length) {
        // One call may deliver less than asked, so the loop asks for the rest. With length 100 and
        // 60 bytes left in the file, it gets 60, then 0, and returns 60.
        const ssize_t n =
            ::pread(Fd(handle_), bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool File::WriteAt(const void* in, std::size_t length, std::uint64_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(Fd(handle_), bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, as a write without progress would repeat for ever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::Size(std::uint64_t* bytes) const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(Fd(handle_), &st) != 0) return false;
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::Resize(std::uint64_t bytes) {
    return handle_ >= 0 && ::ftruncate(Fd(handle_), static_cast<off_t>(bytes)) == 0;
}

bool File::MakeSparse() {
    return handle_ >= 0;  // every file is
}

bool File::ZeroRange(std::uint64_t offset, std::uint64_t length) {
    // KEEP_SIZE leaves the file's length alone even when the range reaches past its end.
    return handle_ >= 0 && ::fallocate(Fd(handle_), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                       static_cast<off_t>(offset), static_cast<off_t>(length)) == 0;
}

std::vector<Range> File::AllocatedRanges(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t end = offset + length;
    std::vector<Range> ranges;
    std::uint64_t at = offset;
    while (at < end) {
        // Each turn finds the next data, then the hole that ends it. For 0 to 100K with data at
        // 4K-8K and 64K-128K, the result is {4K, 4K} and {64K, 36K}, the last one cut at the end.
        const off_t data = ::lseek(Fd(handle_), static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole up to the end of the file
            return {{at, end - at}};
        }
        if (static_cast<std::uint64_t>(data) >= end) break;
        const off_t hole = ::lseek(Fd(handle_), data, SEEK_HOLE);
        const std::uint64_t stop =
            hole < 0 ? end : std::min<std::uint64_t>(end, static_cast<std::uint64_t>(hole));
        ranges.push_back(
            {static_cast<std::uint64_t>(data), stop - static_cast<std::uint64_t>(data)});
        at = stop;
    }
    return ranges;
}

std::uint64_t File::AllocatedBytes() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(Fd(handle_), &st) != 0) return 0;
    // st_blocks counts units of 512 bytes, whatever the file system's own block size.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

FileIdentity File::Identity() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(Fd(handle_), &st) != 0) return {};
    return FromStat(st);
}

bool File::Lock() {
    return Flock(handle_, LOCK_EX);
}

bool File::TryLock() {
    return Flock(handle_, LOCK_EX | LOCK_NB);
}

bool File::Unlock() {
    return Flock(handle_, LOCK_UN);
}

SharedMapping::SharedMapping(File& file, std::size_t bytes) : bytes_(bytes) {
    if (!file.ok()) return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(file.handle_), 0);
    // On failure data_ stays null, which callers can test and the destructor uses to skip
    // unmapping.
    if (p != MAP_FAILED) data_ = p;
}

SharedMapping::~SharedMapping() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
}

void ShareWithEveryone(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid()) ::chmod(file.c_str(), 0666);
}

int ProcessId() {
    return static_cast<int>(::getpid());
}

void OpenClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace hostio
