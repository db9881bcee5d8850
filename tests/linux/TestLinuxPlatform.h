// The Linux backend for tests on a umockdev testbed: the user is no
// administrator, so the SDK takes its HID path, and pauses take no time, as on
// the simulated machine at time scale 0.
#pragma once

#include "platform/linux/LinuxPlatform.h"

namespace linuxtest {

class TestLinuxPlatform : public platform::LinuxPlatform {
public:
    platform::Membership IsAdministratorMember() override {
        return platform::Membership::kNotMember;
    }
    void Sleep(std::uint32_t) override {}
};

}  // namespace linuxtest
