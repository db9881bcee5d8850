// The SDK's in-memory record of one attached drive, and the table of them that
// each listing fills.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSerialSize = 128;
inline constexpr std::size_t kEntryHidPathSize = 2048;
inline constexpr std::size_t kPageSize = 528;     // an information page by pass-through
inline constexpr std::size_t kHidPageSize = 512;  // the same page over HID
inline constexpr std::size_t kTypeCodeSize = 16;
inline constexpr int kDeviceTableSlots = 32;

struct DeviceEntry {
    char letters[8] = {};  // by unit slot; 0 = no letter
    std::int32_t letterCount = 0;
    std::int32_t mode = 0;
    std::uint16_t oemCode = 0;
    std::uint8_t newGeneration = 0;
    char serial[kSerialSize] = {};
    char hidPath[kEntryHidPathSize] = {};
    std::uint8_t hidLayout = 0;
    std::uint8_t rdPage[kPageSize] = {};  // cached page RD; empty while byte 0 is 0
    std::uint8_t typeCode[kTypeCodeSize] = {};

    void Clear() { *this = DeviceEntry{}; }
};

struct DeviceTable {
    DeviceEntry entries[kDeviceTableSlots];
    std::int32_t count = 0;
    std::int32_t capacity = kDeviceTableSlots;
    DeviceEntry* first = entries;
    std::int32_t role = 0;

    explicit DeviceTable(std::int32_t roleNumber = 0);
    // Copies keep `first` pointing at their own slots.
    DeviceTable(const DeviceTable& other);
    DeviceTable& operator=(const DeviceTable& other);

    // count 0, capacity 32, every field of every entry zero; the role stays.
    void Clear();
};
