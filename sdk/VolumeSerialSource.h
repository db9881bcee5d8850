// Volume serial numbers for fresh file systems. The process's source is seeded
// from the clock when the SDK starts; tests seed it to get the same bytes again.
#pragma once

#include <cstdint>
#include <random>

#include "sdk/FatWriter.h"

namespace sva {

class VolumeSerialSource {
public:
    explicit VolumeSerialSource(std::uint32_t seed = 1) : engine_(seed) {}

    void Seed(std::uint32_t seed) { engine_.seed(seed); }
    // Four bytes, each scaled from a 15-bit draw to 0..255.
    VolumeSerial Next();

    // The source the formatter uses.
    static VolumeSerialSource& Process();

private:
    std::minstd_rand engine_;
};

}  // namespace sva
