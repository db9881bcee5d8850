// A fresh simulated machine per test with the SDK started on it, the command
// trace switched on, and helpers to look at what the drive received and holds.
//
// The same scenarios run on either backend: on the simulated machine itself, or
// on the Linux backend over a umockdev testbed whose SG_IO answers come from the
// machine's emulated drives (same firmware state, same flash images). A suite
// names its backends (Backends.h): OnSimulatedAndLinux<SdkFixture> instantiated
// with INSTANTIATE_ON_BACKENDS, where a case the Linux backend cannot run says
// why with SKIP_ON_LINUX; or OnSimulatedOnly<SdkFixture>. Other hosts have the
// simulated machine only; the Linux half lives in SdkFixtureLinux.cpp.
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
#include "sdk/sva.h"

namespace umockdev_harness {
class Testbed;
}

class SdkFixture : public MachineFixture {
protected:
    SdkFixture();
    ~SdkFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Given by the suite's mark, OnSimulatedAndLinux or OnSimulatedOnly.
    virtual Backend UsedBackend() const = 0;
    bool OnLinux() const { return UsedBackend() == Backend::kLinux; }
    // sva runs as a user without the rights to pass-through, so every command goes
    // out as HID reports: on the simulated machine a user who is no administrator;
    // on the Linux backend the drives hang on a USB bus and sva runs as a user
    // whom the udev rule grants every node of the drive but its sg nodes.
    virtual bool UserWithoutRights() const { return false; }
    // Environment settings that put a child process (sva) on this test's backend.
    std::string ChildEnvironment() const;

    // Attaches a drive; `letters` one per unit in slot order.
    void AddDrive(const emu::DriveConfig& config, const std::vector<char>& letters);
    // A drive of the mode with default settings (64 MiB) and these letters;
    // `unitSectors` 0 lets the drive choose its unit.
    void AddDrive(const std::string& serial, int mode, const std::vector<char>& letters,
                  std::uint64_t capacity = 1u << 17, std::uint32_t unitSectors = 0);
    // Lists the drives (16 tokens); the result code.
    int List(std::vector<TokenListInfo>* tokens = nullptr);

    // Gives a drive a password the way a user would, and leaves it in `state`.
    void SetPassword(char letter, const std::string& password, std::uint8_t state);

    // The command trace: one line per command since the last ClearTrace().
    std::vector<std::string> Trace() const;
    void ClearTrace();
    // Commands with this opcode (first CDB byte) in the trace.
    int CountOpcode(std::uint8_t opcode) const;
    // Volume locks some process still holds on this machine.
    int HeldLocks();

    // The partition's sectors as the drive holds them, written to a file.
    std::filesystem::path Export(const std::string& serial, const std::string& partition);

    // The testbed the Linux backend runs on; nullptr on the simulated machine.
    umockdev_harness::Testbed* LinuxTestbed() const;

private:
    // The Linux backend's side, on hosts that have it.
    struct LinuxBed;
    std::unique_ptr<LinuxBed> linux_;
    void StartLinuxBed();
    void StopLinuxBed();
    void AddToLinuxBed(const std::string& serial);
    std::string LinuxChildEnvironment() const;
    int LinuxHeldLocks() const;
};

#define SKIP_ON_LINUX(reason) \
    if (OnLinux()) GTEST_SKIP() << reason
#define SKIP_ON_LINUX_NOT(reason) \
    if (!OnLinux()) GTEST_SKIP() << reason

// Sets SVA_SIM_TIMESCALE to 0 for the whole test process.
bool NoWaiting();
