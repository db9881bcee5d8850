// The identity of a drive as page 0 states it, decoded into texts.
#pragma once

#include <cstdint>

struct DeviceIdentity {
    std::uint32_t identityA = 0;
    std::uint32_t identityB = 0;
    std::uint8_t zero1 = 0;
    std::uint8_t identityBytes[16] = {};
    std::uint8_t zero2 = 0;
    std::uint32_t identityC = 0;
    std::uint8_t zero3 = 0;
    char manufacturer[25] = {};
    char product[25] = {};
    char serial[51] = {};
    char firmwareVersion[9] = {};
    char vendorIdText[5] = {};
    char productIdText[5] = {};
    std::uint32_t controllerCode = 0;

    void Clear() { *this = DeviceIdentity{}; }
};

// Fills `identity` from a page 0 (at least 512 bytes).
void DecodeIdentity(const std::uint8_t* page0, DeviceIdentity& identity);
