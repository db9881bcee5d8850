// The part every fixture that runs code on a simulated machine shares: a new
// folder for the running test under the system's temporary folder, a fresh
// machine in its "machine" folder, and the drives attached to it. The fixture
// decides when to make it, whether the machine becomes this process's backend,
// and what else lives in the folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"

class MachineFixture : public ::testing::Test {
protected:
    // Makes the folder, named after `prefix` and the running test, and the
    // machine in it; a fatal failure when either cannot be made.
    void MakeMachine(const std::string& prefix,
                     const platform::sim::MachineSettings& settings = {});
    std::filesystem::path MachineDir() const { return root_ / "machine"; }
    // Makes the machine this process's backend.
    void InstallMachine() const;
    // Ends the machine; its folder stays when the test failed, for a look at
    // what the drives held.
    void RemoveMachine();

    // A drive of `mode` with `capacitySectors`; `unitSectors` 0 lets the drive
    // choose its unit.
    static emu::DriveConfig DriveOfMode(const std::string& serial, int mode,
                                        std::uint64_t capacitySectors,
                                        std::uint32_t unitSectors = 0);
    // Attaches a drive with `letters`, one per unit in slot order.
    void AttachDrive(const emu::DriveConfig& config, const std::vector<char>& letters);
    void Modify(const std::string& serial, const std::function<void(emu::DriveState&)>& change);
    // The drive's state; a failure when the machine has no such drive.
    emu::DriveState State(const std::string& serial);

    std::filesystem::path root_;  // the test's folder
    std::unique_ptr<platform::sim::Machine> machine_;
};
