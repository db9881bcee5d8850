// Named kernel mutexes, shared by every process of the session, and pauses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/HandleTable.h"
#include "platform/Sync.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

class KernelMutexes : public platform::Sync {
public:
    // Kernel object names may not hold backslashes (they separate
    // namespaces): each becomes '_'.
    MutexHandle CreateNamedMutex(const std::string& name) override;
    // An abandoned mutex is reported as such: whether it counts is the
    // caller's choice (the HID channel refuses it, the drive lock takes it over).
    WaitResult WaitForMutex(MutexHandle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(MutexHandle mutex) override;
    bool CloseMutex(MutexHandle mutex) override;

    // Pauses follow SVA_SIM_TIMESCALE as on the other backends, so that the
    // scenarios tests run never wait for real; without it a pause lasts its time.
    void Sleep(std::uint32_t ms) override;

private:
    HandleTable<win::OwnedHandle, MutexHandle> mutexes_;
};

}  // namespace platform::windows
