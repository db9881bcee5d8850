// How fast time runs for the pauses and time-outs of every backend.
//
// SVA_SIM_TIMESCALE (0 to 1, default 1) multiplies every pause and every busy
// time, so that tests (at 0) never wait for real, whichever backend they run
// on: the simulated machine's drives and the real backends' pauses follow it
// alike. Read once per process.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

double TimeScale();
std::chrono::microseconds Scaled(std::uint32_t ms);
// Blocks the calling thread for the scaled time.
void ScaledSleep(std::uint32_t ms);

}  // namespace platform
