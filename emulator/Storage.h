// The drive's flash: one sparse image file, addressed in 512-byte sectors.
//
// Sectors never written read as zeros and cost no disk space, so a 64 GiB drive
// costs only what the host wrote to it. This is the one place in the emulator
// that talks to the operating system: the emulator stands in for hardware
// beneath the platform layer.
#pragma once

#include <cstdint>
#include <filesystem>

#include "hostio/HostFile.h"

namespace emu {

inline constexpr std::uint32_t kSectorSize = 512;

class Storage {
public:
    // Opens (or creates) the image and sizes it to `sectors`. Check ok().
    Storage(const std::filesystem::path& imageFile, std::uint64_t sectors);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    bool ok() const { return file_.ok(); }

    // All three refuse (false) a range that does not lie inside the image.
    bool Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in);
    bool Zero(std::uint64_t lba, std::uint64_t count);  // punches holes where it can
    std::uint64_t Sectors() const { return sectors_; }

    // Bytes of disk the image really occupies.
    std::uint64_t AllocatedBytes() const;

private:
    bool InRange(std::uint64_t lba, std::uint64_t count) const;

    hostio::File file_;
    std::uint64_t sectors_ = 0;
};

}  // namespace emu
