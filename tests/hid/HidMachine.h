// A simulated machine per test for the HID side: a user without administrator
// rights, drives attached to it, and helpers to put a drive into its HID identity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"

namespace hidtest {

class HidMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a drive; `hidIdentity` makes it show its HID identity already.
    void AddDrive(const emu::DriveConfig& config, bool hidIdentity,
                  const std::vector<char>& letters = {});
    static emu::DriveConfig Config(const std::string& serial, int mode = 7, int layout = 1);
    void Modify(const std::string& serial, const std::function<void(emu::DriveState&)>& change);
    emu::DriveState State(const std::string& serial);
    // The HID interface path the machine lists for the drive.
    std::string HidPath(const std::string& serial);

    std::filesystem::path dir_;
    std::unique_ptr<sim::Machine> machine_;
    bool administrator_ = false;
};

}  // namespace hidtest
