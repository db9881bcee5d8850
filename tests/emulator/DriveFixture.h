// A drive in a temporary folder of its own, and the host side of the commands
// the tests send it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatedDrive.h"
#include "emulator/InfoPages.h"

namespace emu::test {

using Cdb = std::array<std::uint8_t, 12>;

DriveConfig Config(int mode, std::uint64_t capacitySectors = 65536, bool newGeneration = false);

class TestDrive {
public:
    explicit TestDrive(const DriveConfig& config, double timeScale = 0.0);
    explicit TestDrive(const DriveState& state, double timeScale = 0.0);
    ~TestDrive();

    DriveState state;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<EmulatedDrive> drive;
    std::int64_t nowMs = 1'000'000;  // the drive's clock

    CommandResult Send(int slot, const Cdb& cdb, int direction = 2, std::uint8_t* data = nullptr,
                       std::uint32_t length = 0, Via via = Via::kPassThrough);

    // Vendor commands as the host builds them.
    std::uint8_t PasswordState(std::uint8_t* result = nullptr);
    void Submit(const std::string& password);
    void WriteBlock(const std::string& current, const std::string& next, const std::string& hint);
    void WriteAttemptCount(std::uint8_t count);
    std::array<std::uint8_t, 2> Erase();
    std::array<std::uint8_t, 2> SetPartitionSize(std::uint32_t sectors,
                                                 std::uint8_t confirm = 0xA5);
    CommandResult RefreshLun(int unit);
    Page ReadPage(const std::string& tag, int slot = 0, Via via = Via::kPassThrough);

    // Standard commands.
    CommandResult TestUnitReady(int slot);
    // Sectors of a unit from READ CAPACITY(10), or -1 when it failed.
    std::int64_t Capacity(int slot, Via via = Via::kPassThrough);
    CommandResult Write(int slot, std::uint32_t lba, const std::vector<std::uint8_t>& data,
                        Via via = Via::kPassThrough);
    CommandResult Read(int slot, std::uint32_t lba, std::vector<std::uint8_t>& data);

private:
    void Open(double timeScale);
    std::filesystem::path dir_;
};

// Key, ASC and ASCQ of a failed command's sense.
std::array<std::uint8_t, 3> SenseOf(const CommandResult& result);

inline constexpr std::array<std::uint8_t, 3> kNotPresent = {0x02, 0x3A, 0x00};
inline constexpr std::array<std::uint8_t, 3> kBecomingReady = {0x02, 0x04, 0x01};
inline constexpr std::array<std::uint8_t, 3> kAttention = {0x06, 0x28, 0x00};
inline constexpr std::array<std::uint8_t, 3> kOutOfRange = {0x05, 0x21, 0x00};
inline constexpr std::array<std::uint8_t, 3> kProtected = {0x07, 0x27, 0x00};

// The host's decoding rules, written independently of the drive's encoder.
std::string DecodeSerial(const Page& page0);
std::uint32_t DecodeUnitSize(const Page& rd);
std::uint64_t DecodeTotal(const Page& rd, const Page& info);
std::uint32_t Be32(const std::uint8_t* at);
std::uint32_t Le32(const std::uint8_t* at);
std::uint16_t Le16(const std::uint8_t* at);

}  // namespace emu::test
