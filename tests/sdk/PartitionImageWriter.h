// Formats a unit into files the system's FAT tools can read: the sectors in
// front of the partition stay in memory (the partition table), the partition
// itself goes to a sparse image file of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "sdk/SectorWriter.h"

class PartitionImageWriter : public sva::SectorWriter {
public:
    PartitionImageWriter(const std::filesystem::path& image, std::uint32_t partitionStart,
                         std::uint32_t partitionSectors, bool deviceFill)
        : start_(partitionStart), deviceFill_(deviceFill) {
        std::ofstream(image, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(image, std::uint64_t{partitionSectors} * 512);
        file_.open(image, std::ios::binary | std::ios::in | std::ios::out);
    }

    int Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) override {
        bytesSent += std::uint64_t{count} * 512;
        return Put(lba, count, data);
    }
    int Fill(std::uint32_t lba, std::uint32_t count) override {
        const std::vector<std::uint8_t> zeros(std::size_t{count} * 512, 0);
        return Put(lba, count, zeros.data());
    }
    bool DeviceFill() const override { return deviceFill_; }

    std::vector<std::uint8_t> head;  // sectors in front of the partition
    std::uint64_t bytesSent = 0;

private:
    int Put(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) {
        for (std::uint32_t i = 0; i < count; ++i, ++lba, data += 512) {
            if (lba < start_) {
                if (head.size() < std::size_t{start_} * 512) head.resize(std::size_t{start_} * 512);
                std::copy(data, data + 512, head.begin() + std::size_t{lba} * 512);
                continue;
            }
            file_.seekp(static_cast<std::streamoff>(std::uint64_t{lba - start_} * 512));
            file_.write(reinterpret_cast<const char*>(data), 512);
        }
        file_.flush();
        return file_ ? 0 : 1;
    }

    std::fstream file_;
    std::uint32_t start_;
    bool deviceFill_;
};
