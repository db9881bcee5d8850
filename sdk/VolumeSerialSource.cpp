/*
 * Draws serial bytes from a generator whose state moves on with each call.
 */
#include "sdk/VolumeSerialSource.h"

namespace sva {

namespace {
constexpr std::uint32_t kDrawMax = 32767;
}

VolumeSerial VolumeSerialSource::Next() {
    VolumeSerial serial{};
    for (std::uint8_t& b : serial) {
        const std::uint32_t draw = static_cast<std::uint32_t>(engine_()) % (kDrawMax + 1);
        // A draw of 16384 gives 127; only 32767 reaches 255, since the division rounds down.
        b = static_cast<std::uint8_t>(draw * 255 / kDrawMax);
    }
    return serial;
}

VolumeSerialSource& VolumeSerialSource::Process() {
    static VolumeSerialSource source;
    return source;
}

}  // namespace sva
