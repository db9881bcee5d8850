// A fresh simulated machine per test with a platform object of the fixture's
// own over it (not installed as the process's backend), and the commands
// tests send through it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "TestHost.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"

namespace simtest {

class SimFixture : public MachineFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a drive of `mode` and `capacity` sectors with these letters.
    void AddDrive(const std::string& serial, int mode, std::uint64_t capacity,
                  const std::vector<char>& letters);
    void InjectFault(const std::string& serial, const emu::Fault& fault);

    std::filesystem::path dir_;  // the machine's, root_/machine
    std::unique_ptr<platform::sim::SimPlatform> platform_;
};

// One READ(10) or WRITE(10) through a freshly opened volume, as the transport
// sends it. Returns the platform error (0: reached the drive) and the SCSI status.
struct Transfer {
    std::uint32_t error = 0;
    std::uint8_t status = 0;
    std::uint32_t moved = 0;
    std::uint8_t sense[32] = {};
};
Transfer ReadSectors(platform::Platform& p, char letter, std::uint32_t lba, std::uint16_t count,
                     std::uint8_t* out);
Transfer WriteSectors(platform::Platform& p, char letter, std::uint32_t lba, std::uint16_t count,
                      const std::uint8_t* in);
// The 12-byte READ(10) or WRITE(10) of `count` sectors at `lba`.
std::array<std::uint8_t, 12> ReadWriteCdb(std::uint8_t opcode, std::uint32_t lba,
                                          std::uint16_t count);
// The same on a handle the caller holds.
Transfer SendOn(platform::Platform& p, platform::VolumeHandle h, std::uint8_t opcode,
                std::uint32_t lba, std::uint16_t count, std::uint8_t* data);

// Skips the test where mkfs.fat, fsck.fat and mtools do not exist, saying why.
#define SKIP_WITHOUT_LINUX_TOOLS() \
    if (const auto why = ::testhost::NoLinuxTools()) GTEST_SKIP() << *why

// mkfs.fat's image of `sectors` sectors (extra arguments go to mkfs.fat) and the
// data clusters fsck.fat counts in it.
std::vector<std::uint8_t> MakeFatImage(const std::filesystem::path& scratch, std::uint64_t sectors,
                                       const std::string& mkfsArgs, std::uint32_t* clusters);
// Writes the non-zero sectors of an image into a volume, starting at `lba`.
void WriteImage(platform::Platform& p, char letter, std::uint32_t lba,
                const std::vector<std::uint8_t>& image);

}  // namespace simtest
