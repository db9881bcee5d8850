/*
 * Shortens nominal waits by one factor, read from the environment at the first call and kept.
 */
#include "platform/sim/TimeScale.h"

#include <cstdlib>
#include <string>

namespace sim {

double TimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("SVA_SIM_TIMESCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // Text that is not wholly a number ("0.5x"), a negative value and NaN, which fails the
        // comparison, give full time.
        if (end == text || *end != '\0' || !(value >= 0.0)) return 1.0;
        return value > 1.0 ? 1.0 : value;
    }();
    return scale;
}

std::chrono::microseconds Scaled(std::uint32_t ms) {
    return std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0 * TimeScale()));
}

}  // namespace sim
