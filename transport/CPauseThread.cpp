#include "transport/CPauseThread.h"

#include "platform/Platform.h"

// A plain sleep gives the same guarantee as waiting on a thread that never runs:
// the wait lasts its full time, and the platform scales it on the simulated
// machine.
void CPauseThread::Pause(std::uint32_t ms) {
    platform::Get().sync().Sleep(ms);
}
