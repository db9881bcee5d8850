#include "emulator/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace emu {

namespace {

// Moves all `length` bytes or fails; short transfers and EINTR are retried.
template <typename Io, typename Buffer>
bool Transfer(Io io, int fd, Buffer buffer, std::uint64_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t done = io(fd, buffer, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        buffer += done;
        length -= static_cast<std::uint64_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace

Storage::Storage(const std::filesystem::path& imageFile, std::uint64_t sectors)
    : sectors_(sectors) {
    fd_ = ::open(imageFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    struct stat st {};
    const auto bytes = static_cast<off_t>(sectors * kSectorSize);
    if (::fstat(fd_, &st) != 0 || (st.st_size != bytes && ::ftruncate(fd_, bytes) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

Storage::~Storage() {
    if (fd_ >= 0) ::close(fd_);
}

bool Storage::InRange(std::uint64_t lba, std::uint64_t count) const {
    return ok() && lba <= sectors_ && count <= sectors_ - lba;
}

bool Storage::Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const {
    if (!InRange(lba, count)) return false;
    const std::uint64_t length = std::uint64_t{count} * kSectorSize;
    const std::uint64_t offset = lba * kSectorSize;
    std::uint64_t done = 0;
    // The file never ends before the image does, but a read that stops early
    // (the file shrunk underneath us) still hands back zeros, never stale bytes.
    while (done < length) {
        const ssize_t n =
            ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            std::memset(out + done, 0, length - done);
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool Storage::Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in) {
    if (!InRange(lba, count)) return false;
    return Transfer(::pwrite, fd_, in, std::uint64_t{count} * kSectorSize, lba * kSectorSize);
}

bool Storage::Zero(std::uint64_t lba, std::uint64_t count) {
    if (!InRange(lba, count)) return false;
    if (count == 0) return true;
    const auto offset = static_cast<off_t>(lba * kSectorSize);
    const auto length = static_cast<off_t>(count * kSectorSize);
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0) {
        return true;
    }
    // No hole punching on this file system: write the zeros.
    const std::vector<std::uint8_t> zeros(std::size_t{256} * kSectorSize, 0);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(256, count - done);
        if (!Transfer(::pwrite, fd_, zeros.data(), n * kSectorSize, (lba + done) * kSectorSize)) {
            return false;
        }
        done += n;
    }
    return true;
}

std::uint64_t Storage::AllocatedBytes() const {
    struct stat st {};
    if (!ok() || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

}  // namespace emu
