// The pause object: every timed wait of the transport, the USB scan and the SDK
// goes through one, so that a wait always lasts its full time and the simulated
// machine can scale it.
#pragma once

#include <cstdint>

class CPauseThread {
public:
    CPauseThread() = default;
    ~CPauseThread() = default;
    CPauseThread(const CPauseThread&) = delete;
    CPauseThread& operator=(const CPauseThread&) = delete;

    // Blocks the calling thread for `ms` milliseconds; nothing cuts it short.
    void Pause(std::uint32_t ms);
};
