/*
 * Reads the time factor from the environment once and applies it to pauses, so a later change of
 * the variable has no effect.
 */
#include "platform/TimeScale.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

double TimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("SVA_SIM_TIMESCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // Text with trailing characters ("0.5x"), negative numbers and NaN count as 1; the negated
        // comparison is what catches NaN.
        if (end == text || *end != '\0' || !(value >= 0.0)) return 1.0;
        return value > 1.0 ? 1.0 : value;
    }();
    return scale;
}

std::chrono::microseconds Scaled(std::uint32_t ms) {
    // Multiplying as double keeps large values from wrapping at 32 bits; 250 ms at 0.5 gives
    // 125000 microseconds.
    return std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0 * TimeScale()));
}

void ScaledSleep(std::uint32_t ms) {
    const auto duration = Scaled(ms);
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace platform
