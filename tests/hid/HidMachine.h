// A simulated machine per test for the HID side: a user without administrator
// rights, drives attached to it, and helpers to put a drive into its HID identity.
//
// Every scenario runs on two backends. On the simulated machine the platform
// is the machine itself. On Linux the platform is the Linux backend, and the
// machine's drives appear on a umockdev testbed: on USB ports of a root hub,
// with their storage units, descriptors in sysfs, usbfs and hidraw nodes that
// the machine's drives answer. Pauses take no time on either; report time-outs
// are real waits on Linux, so exchanges that must time out use a short one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"

class CSCSIFunction;
namespace umockdev_harness {
class Testbed;
class MachineDrives;
}  // namespace umockdev_harness
namespace linuxtest {
class UsbTestbed;
}

namespace hidtest {

enum class Backend { kSim, kLinux };
std::string BackendName(Backend backend);
inline const auto kBackends = ::testing::Values(Backend::kSim, Backend::kLinux);
struct BackendNames {
    std::string operator()(const ::testing::TestParamInfo<Backend>& info) const {
        return BackendName(info.param);
    }
};

// The report time-out of exchanges that are meant to time out.
inline constexpr std::uint32_t kShortHidTimeoutMs = 30;

class HidMachine : public ::testing::Test {
protected:
    HidMachine();
    ~HidMachine() override;
    void SetUp() override;
    void TearDown() override;

    virtual Backend Which() const = 0;
    bool Native() const { return Which() == Backend::kLinux; }

    // Attaches a drive; `hidIdentity` makes it show its HID identity already.
    void AddDrive(const emu::DriveConfig& config, bool hidIdentity,
                  const std::vector<char>& letters = {});
    static emu::DriveConfig Config(const std::string& serial, int mode = 7, int layout = 1);
    void Modify(const std::string& serial, const std::function<void(emu::DriveState&)>& change);
    emu::DriveState State(const std::string& serial);
    // The HID interface path the platform lists for the drive.
    std::string HidPath(const std::string& serial);
    // The simulated machine's side, where the drives run their commands.
    sim::SimPlatform& DriveSide();

    // Addresses the drive's HID interface with its layout.
    void Address(CSCSIFunction& fn, const std::string& serial);
    // A raw command on the drive's HID interface.
    int Send(const std::string& serial, const std::uint8_t* cdb, int direction, void* data,
             std::uint32_t length, std::uint32_t hidTimeoutMs = 5000);

    std::filesystem::path dir_;
    std::unique_ptr<sim::Machine> machine_;
    bool administrator_ = false;
    // Linux only.
    std::unique_ptr<umockdev_harness::Testbed> testbed_;
    std::unique_ptr<umockdev_harness::MachineDrives> machineDrives_;
    std::unique_ptr<linuxtest::UsbTestbed> bed_;
    int nextPort_ = 1;
};

// A scenario on the backend its parameter names.
class HidScenario : public HidMachine, public ::testing::WithParamInterface<Backend> {
protected:
    Backend Which() const override { return GetParam(); }
};

}  // namespace hidtest
