#include "emulator/Storage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace emu {

Storage::Storage(const std::filesystem::path& imageFile, std::uint64_t sectors)
    : file_(imageFile, hostio::OpenMode::kCreate), sectors_(sectors) {
    if (!file_.ok()) return;
    const std::uint64_t bytes = sectors * kSectorSize;
    std::uint64_t size = 0;
    if (!file_.Size(&size) || (size == 0 && !file_.MakeSparse()) ||
        (size != bytes && !file_.Resize(bytes))) {
        file_.Close();
    }
}

Storage::~Storage() = default;

bool Storage::InRange(std::uint64_t lba, std::uint64_t count) const {
    return ok() && lba <= sectors_ && count <= sectors_ - lba;
}

bool Storage::Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const {
    if (!InRange(lba, count)) return false;
    const std::uint64_t length = std::uint64_t{count} * kSectorSize;
    const std::int64_t n = file_.ReadAt(out, length, lba * kSectorSize);
    if (n < 0) return false;
    // The file never ends before the image does, but a read that stops early
    // (the file shrunk underneath us) still hands back zeros, never stale bytes.
    std::memset(out + n, 0, length - static_cast<std::uint64_t>(n));
    return true;
}

bool Storage::Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in) {
    if (!InRange(lba, count)) return false;
    return file_.WriteAt(in, std::uint64_t{count} * kSectorSize, lba * kSectorSize);
}

bool Storage::Zero(std::uint64_t lba, std::uint64_t count) {
    if (!InRange(lba, count)) return false;
    if (count == 0) return true;
    if (file_.ZeroRange(lba * kSectorSize, count * kSectorSize)) return true;
    // The file system cannot free ranges. Holes already read as zeros, and so
    // do written chunks that hold only zeros: write zeros over the rest only,
    // so that wiping a huge, mostly unwritten drive neither writes nor
    // allocates gigabytes.
    constexpr std::uint64_t kChunk = std::uint64_t{8192} * kSectorSize;  // few, large reads
    const std::vector<std::uint8_t> zeros(kChunk, 0);
    std::vector<std::uint8_t> current(kChunk);
    for (const hostio::Range& range :
         file_.AllocatedRanges(lba * kSectorSize, count * kSectorSize)) {
        for (std::uint64_t done = 0; done < range.length;) {
            const std::uint64_t n = std::min(kChunk, range.length - done);
            const std::uint64_t at = range.offset + done;
            const std::int64_t read = file_.ReadAt(current.data(), n, at);
            const bool zero = read == static_cast<std::int64_t>(n) &&
                              std::memcmp(current.data(), zeros.data(), n) == 0;
            if (!zero && !file_.WriteAt(zeros.data(), n, at)) return false;
            done += n;
        }
    }
    return true;
}

std::uint64_t Storage::AllocatedBytes() const {
    return ok() ? file_.AllocatedBytes() : 0;
}

}  // namespace emu
