// The Linux backend for tests on a umockdev testbed: the user is no
// administrator, so the SDK takes its HID path, and pauses and mutex waits take
// (almost) no time, as on the simulated machine at time scale 0. (Report time-outs stay
// real: they are poll() on the node.)
#pragma once

#include <algorithm>

#include "platform/linux/LinuxPlatform.h"

namespace linuxtest {

class TestLinuxPlatform : public platform::host::LinuxPlatform {
public:
    platform::Membership IsAdministratorMember() override {
        return platform::Membership::kNotMember;
    }
    void Sleep(std::uint32_t) override {}
    // Long enough for another thread's exchange to end, as the simulated
    // machine keeps a floor under its scaled waits.
    platform::WaitResult WaitForMutex(platform::Handle mutex, std::uint32_t timeoutMs) override {
        return platform::host::LinuxPlatform::WaitForMutex(mutex, std::min(timeoutMs, 1000u));
    }
};

}  // namespace linuxtest
