// A unit held in memory, sector by sector, for checking what the formatter wrote.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "sdk/SectorWriter.h"

// Implements the SectorWriter interface without a drive: writes and fills go into a map of
// 512-byte sectors, and each call is logged in order. The contents can be read back with At, the
// data volume without fills comes from BytesSent, and one chosen command can be made to fail.
class MemorySectorWriter : public sva::SectorWriter {
public:
    using Sector = std::array<std::uint8_t, 512>;
    struct Command {
        bool fill = false;
        std::uint32_t lba = 0;
        std::uint32_t count = 0;
    };

    explicit MemorySectorWriter(bool deviceFill = false, int failAtCommand = 0)
        : deviceFill_(deviceFill), failAt_(failAtCommand) {}

    int Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) override {
        commands.push_back({false, lba, count});
        if (Failing()) return -2;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::memcpy(sectors[lba + i].data(), data + i * 512, 512);
        }
        return 0;
    }
    int Fill(std::uint32_t lba, std::uint32_t count) override {
        commands.push_back({true, lba, count});
        if (Failing()) return -2;
        for (std::uint32_t i = 0; i < count; ++i) sectors[lba + i].fill(0);
        return 0;
    }
    bool DeviceFill() const override { return deviceFill_; }

    // A sector never touched reads as zeros, the same as one that was filled; only the sectors map
    // tells them apart.
    Sector At(std::uint32_t lba) const {
        auto it = sectors.find(lba);
        return it == sectors.end() ? Sector{} : it->second;
    }
    std::uint64_t BytesSent() const {
        std::uint64_t n = 0;
        for (const Command& c : commands) n += c.fill ? 0 : std::uint64_t{c.count} * 512;
        return n;
    }

    std::map<std::uint32_t, Sector> sectors;
    std::vector<Command> commands;

private:
    // Counts from 1 and needs the command logged first: with failAt_ at 3 the third command
    // returns -2 and stores nothing, and the fourth works again.
    bool Failing() const { return failAt_ != 0 && static_cast<int>(commands.size()) == failAt_; }
    bool deviceFill_;
    int failAt_;
};
