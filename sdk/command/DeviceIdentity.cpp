/*
 * Turns the raw bytes of page 0 into a DeviceIdentity. Each field is written on every call, so a
 * reused record keeps nothing from an earlier drive. Numbers and descriptor texts are read at
 * fixed offsets, while the serial goes through DecodeSerial.
 */
#include "sdk/command/DeviceIdentity.h"

#include <cstdio>
#include <cstring>

#include "sdk/command/PageDecoders.h"

namespace {

// n = (descriptor length - 2) / 2 bytes of the descriptor's text, at most 24,
// copied as they are: callers receive the raw UTF-16 bytes, not converted text.
void CopyDescriptorBytes(const std::uint8_t* page0, int lengthOffset, char out[25]) {
    int n = (static_cast<int>(page0[lengthOffset]) - 2) / 2;
    // A length byte of 0 gives -1, which the cast to size_t would turn into a huge copy.
    if (n < 0) n = 0;
    // Leaves out[24] as the terminating zero; at offset 44 the copy then ends before 70, where the
    // next descriptor starts.
    if (n > 24) n = 24;
    std::memset(out, 0, 25);
    std::memcpy(out, page0 + lengthOffset + 2, static_cast<std::size_t>(n));
}

}  // namespace

void DecodeIdentity(const std::uint8_t* page0, DeviceIdentity& identity) {
    identity.identityA = ReadLe32(page0 + 176);
    identity.identityB = ReadLe32(page0 + 180);
    identity.zero1 = 0;
    std::memcpy(identity.identityBytes, page0 + 156, sizeof identity.identityBytes);
    identity.zero2 = 0;
    identity.identityC = ReadLe32(page0 + 184);
    identity.zero3 = 0;
    CopyDescriptorBytes(page0, 44, identity.manufacturer);
    CopyDescriptorBytes(page0, 70, identity.product);

    char serial[128];
    DecodeSerial(page0, serial);
    // DecodeSerial yields at most 50 characters, so these 50 bytes hold the whole text.
    std::memcpy(identity.serial, serial, sizeof identity.serial - 1);
    identity.serial[sizeof identity.serial - 1] = 0;

    std::snprintf(identity.firmwareVersion, sizeof identity.firmwareVersion, "%02X.%02X.%02X",
                  page0[page0::kFirmware], page0[page0::kFirmware + 1],
                  page0[page0::kFirmware + 2]);
    // Stored low byte first: bytes 34h 12h print as "1234".
    std::snprintf(identity.vendorIdText, sizeof identity.vendorIdText, "%02X%02X",
                  page0[page0::kVendorId + 1], page0[page0::kVendorId]);
    std::snprintf(identity.productIdText, sizeof identity.productIdText, "%02X%02X",
                  page0[page0::kProductId + 1], page0[page0::kProductId]);
    identity.controllerCode = static_cast<std::uint32_t>(page0[page0::kControllerCode]) * 256u +
                              page0[page0::kControllerCode + 1];
}
