#include "sdk/command/PageDecoders.h"

#include <cstring>

std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t ReadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint16_t ReadOemCode(const std::uint8_t* page0) {
    return static_cast<std::uint16_t>((page0[page0::kOemCode] << 8) | page0[page0::kOemCode + 1]);
}

bool IsNewGeneration(const std::uint8_t* page0, bool byte397Only) {
    if (page0[page0::kFeatureByte] == 0x0B) return true;
    if (byte397Only) return false;
    return page0[page0::kControllerCode] == 0x22 && page0[page0::kControllerCode + 1] == 0x30;
}

void DecodeSerial(const std::uint8_t* page0, char out[128]) {
    std::memset(out, 0, 128);
    if (page0[page0::kSerialValid] == 0) return;
    constexpr int kDescriptor = 96;
    constexpr int kText = 98;
    constexpr int kMaxChars = 50;
    const int n = (static_cast<int>(page0[kDescriptor]) - 2) / 2;
    // The descriptor holds UTF-16: the first 24 characters are the low bytes of
    // the first twelve units followed by their high bytes, the rest are bytes as
    // they lie. Drives are matched by this text, so its form must not change.
    for (int i = 0; i < n && i < kMaxChars; ++i) {
        const int offset = i < 24 ? kText + i / 12 + 2 * (i % 12) : kText + i;
        out[i] = static_cast<char>(page0[offset]);
    }
}
