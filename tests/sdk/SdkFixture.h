// A fresh simulated machine per test with the SDK started on it, the command
// trace switched on, and helpers to look at what the drive received and holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"
#include "sdk/sva.h"

class SdkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a drive; `letters` one per unit in slot order.
    void AddDrive(const emu::DriveConfig& config, const std::vector<char>& letters);
    // A drive of the mode with default settings (64 MiB) and these letters;
    // `unitSectors` 0 lets the drive choose its unit.
    void AddDrive(const std::string& serial, int mode, const std::vector<char>& letters,
                  std::uint64_t capacity = 1u << 17, std::uint32_t unitSectors = 0);
    // Lists the drives (16 tokens); the result code.
    int List(std::vector<TokenListInfo>* tokens = nullptr);

    emu::DriveState State(const std::string& serial);
    void Modify(const std::string& serial, const std::function<void(emu::DriveState&)>& change);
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

    std::filesystem::path root_;
    std::unique_ptr<sim::Machine> machine_;
};

// Sets SVA_SIM_TIMESCALE to 0 for the whole test process.
bool NoWaiting();
