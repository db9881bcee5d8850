// A simulated machine per test for the HID side: a user without administrator
// rights, drives attached to it, and helpers to put a drive into its HID identity.
//
// Every scenario runs on two backends, named at its suite (Backends.h:
// OnSimulatedAndLinux<HidMachine>). On the simulated machine the platform is
// the machine itself. On Linux the platform is the Linux backend, and the
// machine's drives appear on a umockdev testbed: on USB ports of a root hub,
// with their storage units, descriptors in sysfs, usbfs and hidraw nodes that
// the machine's drives answer. Pauses take no time on either; report time-outs
// are real waits on Linux, so exchanges that must time out use a short one.
// Other hosts have the simulated machine only; the Linux half lives in
// HidMachineLinux.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Backends.h"
#include "MachineFixture.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"

class CSCSIFunction;

namespace hidtest {

using ::Backend;
using ::BackendName;

// How long a side that takes turns with another for long waits for the HID
// mutex: as long as the channel allows.
constexpr std::uint32_t kLongTurnMs = 30000;

// Puts a child process of a test on the test's backend and machine.
// `takeTurnsForLong`: it shares a drive with the test for hundreds of
// exchanges, so it waits for the other side as long as the channel allows.
void UseBackendInChild(const std::string& backendName, const std::filesystem::path& machine,
                       bool takeTurnsForLong);

// The report time-out of exchanges that are meant to time out.
inline constexpr std::uint32_t kShortHidTimeoutMs = 30;

class HidMachine : public MachineFixture {
protected:
    HidMachine();
    ~HidMachine() override;
    void SetUp() override;
    void TearDown() override;

    // Given by the suite's mark, OnSimulatedAndLinux.
    virtual Backend UsedBackend() const = 0;
    bool Native() const { return UsedBackend() == Backend::kLinux; }

    // Attaches a drive; `hidIdentity` makes it show its HID identity already.
    void AddDrive(const emu::DriveConfig& config, bool hidIdentity,
                  const std::vector<char>& letters = {});
    static emu::DriveConfig Config(const std::string& serial, int mode = 7, int layout = 1);
    // The drive's state; a fresh one, and no failure, when there is no such drive.
    emu::DriveState State(const std::string& serial);
    // The HID interface path the platform lists for the drive.
    std::string HidPath(const std::string& serial);
    // The simulated machine's side, where the drives run their commands.
    platform::sim::SimPlatform& DriveSide();

    // Addresses the drive's HID interface with its layout.
    void Address(CSCSIFunction& fn, const std::string& serial);
    // A raw command on the drive's HID interface.
    int Send(const std::string& serial, const std::uint8_t* cdb, int direction, void* data,
             std::uint32_t length, std::uint32_t hidTimeoutMs = 5000);

    // This process waits for the other side as long as the channel allows, on
    // either backend (the simulated machine otherwise scales the wait down).
    void TakeTurnsForLong();

    // The Linux testbed's own controls.
    // The drive's next answer waits in its node until released.
    void HoldNextAnswer(const std::string& serial);
    void ReleaseHeldReports(const std::string& serial);
    // Every user may use the drives' nodes but the sg ones (and the USB bus with
    // `busNodes`), and this test's letter map.
    void OpenNodesToEveryUserButSg(bool busNodes);
    // How a child process runs as a user without rights on the testbed (a shell
    // command prefix).
    std::string UnprivilegedChildPrefix() const;
    // SG_IO requests the testbed saw.
    std::uint64_t SgIoCount() const;

    const std::filesystem::path& dir_ = root_;  // the test's folder
    bool administrator_ = false;

private:
    // The Linux backend's testbed, on hosts that have it.
    struct NativeBed;
    std::unique_ptr<NativeBed> native_;
    void StartNativeBed();
    void StopNativeBed();
    void PlugNative(const std::string& serial);
    std::string NativeHidPath(const std::string& serial);
    platform::sim::SimPlatform& NativeDriveSide();
};

}  // namespace hidtest
