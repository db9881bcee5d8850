// Where the FAT formatter's sectors go: a unit of the drive (marked WRITE(10)
// and, on newer-generation drives, the device-side fill), or an image file in
// tests and benchmarks.
#pragma once

#include <cstdint>

namespace sva {

class SectorWriter {
public:
    virtual ~SectorWriter() = default;

    // Writes `count` 512-byte sectors from `data` at `lba` of the unit; 0 on
    // success, else the failing command's result.
    virtual int Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) = 0;
    // Zeroes `count` sectors at `lba` inside the drive, without sending them.
    // Only called when DeviceFill() is true.
    virtual int Fill(std::uint32_t lba, std::uint32_t count) = 0;
    // True on drives whose firmware clears sectors itself (newer generation).
    virtual bool DeviceFill() const = 0;
};

}  // namespace sva
