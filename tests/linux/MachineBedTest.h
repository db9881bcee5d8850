// A simulated machine whose drives a umockdev testbed shows as USB drives: the
// base of tests that run the Linux backend (or any code reading /sys and /dev)
// against the emulated drive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UmockdevTestbed.h"
#include "platform/sim/SimMachine.h"
#include "tests/sdk/ToolRun.h"

class MachineBedTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SVA_SIM_TIMESCALE", "0", 1);
        std::string error;
        machine_ = platform::sim::Machine::Create(dir_.path() / "machine", {}, &error);
        ASSERT_TRUE(machine_) << error;
        drives_ = std::make_unique<umockdev_harness::MachineDrives>(dir_.path() / "machine");
        bed_.SetCommandHandler(drives_->Handler());
    }

    // Attaches the drive to the machine (a 64 MiB drive of `mode` the first
    // time) and plugs it into the testbed, in `port` (0: the next free one).
    umockdev_harness::AddedDrive Plug(const std::string& serial, int mode, int port = 0) {
        if (!machine_->Drive(serial)) {
            emu::DriveConfig config;
            config.serial = serial;
            config.mode = mode;
            config.capacitySectors = 1u << 17;
            std::string error;
            EXPECT_TRUE(machine_->AddDrive(config, {}, &error)) << error;
        } else {
            machine_->SetPlugged(serial, true, nullptr);
        }
        for (umockdev_harness::DriveSpec spec : drives_->Specs()) {
            if (spec.serial != serial) continue;
            spec.port = port;
            return bed_.AddDrive(spec);
        }
        ADD_FAILURE() << "no drive " << serial;
        return {};
    }
    void Unplug(const std::string& serial) {
        machine_->SetPlugged(serial, false, nullptr);
        bed_.RemoveDrive(serial);
    }

    TempDir dir_{"sva-linux"};
    std::unique_ptr<platform::sim::Machine> machine_;
    std::unique_ptr<umockdev_harness::MachineDrives> drives_;
    umockdev_harness::Testbed bed_;
};
