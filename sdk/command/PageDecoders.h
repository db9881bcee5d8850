// Small readings of the drive's information pages that the SDK needs in many
// places.
#pragma once

#include <cstdint>

// Offsets the SDK reads in page 0 and page INFO.
namespace page0 {
inline constexpr int kVendorId = 8;  // LE16
inline constexpr int kProductId = 10;
inline constexpr int kSerialValid = 16;
inline constexpr int kFirmware = 148;
inline constexpr int kOemCode = 154;  // BE16
inline constexpr int kAttemptCounter = 174;
inline constexpr int kHint = 213;
inline constexpr int kHintSize = 32;
inline constexpr int kControllerCode = 382;  // BE16
inline constexpr int kUnitSlot = 385;
inline constexpr int kFeatureByte = 397;
}  // namespace page0
namespace infopage {
inline constexpr int kMode = 172;
inline constexpr int kCapacityValid = 311;  // BCh
inline constexpr int kCapacity = 312;       // LE32
inline constexpr int kHiddenTag = 502;      // "PH"
inline constexpr int kHiddenSize = 504;     // BE32
inline constexpr int kPublicSize = 508;     // BE32
}  // namespace infopage

// The newer controller generation: controller code 2230h at 382, or feature byte
// 0Bh at 397. With `byte397Only` only the feature byte counts.
bool IsNewGeneration(const std::uint8_t* page0, bool byte397Only);

// The drive's serial text from page 0 into `out` (zero-terminated, at most 50
// characters); all zero when page 0 says the serial is not valid.
void DecodeSerial(const std::uint8_t* page0, char out[128]);

// OEM code, page 0 bytes 154 (high) and 155 (low).
std::uint16_t ReadOemCode(const std::uint8_t* page0);

std::uint16_t ReadLe16(const std::uint8_t* p);
std::uint32_t ReadLe32(const std::uint8_t* p);
std::uint32_t ReadBe32(const std::uint8_t* p);
