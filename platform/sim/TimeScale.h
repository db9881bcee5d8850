// How fast time runs on the simulated machine.
//
// SVA_SIM_TIMESCALE (0 to 1, default 1) multiplies every pause and every busy
// time, so that tests (at 0) never wait for real. Read once per process.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim {

double TimeScale();
std::chrono::microseconds Scaled(std::uint32_t ms);

}  // namespace sim
