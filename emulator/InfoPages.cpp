#include "emulator/InfoPages.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

#include "emulator/DriveLayout.h"
#include "emulator/PasswordVault.h"

namespace emu {

namespace {

constexpr std::size_t kMaxSerial = 50;
constexpr std::size_t kDescriptorChars = 12;  // the manufacturer and product fields hold 26 bytes

void PutLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}
void PutBe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
void PutBe32(std::uint8_t* at, std::uint32_t value) {
    PutBe16(at, value >> 16);
    PutBe16(at + 2, value);
}

// A USB string descriptor: length, type 03h, UTF-16LE text.
void PutDescriptor(std::uint8_t* at, std::string_view text) {
    text = text.substr(0, kDescriptorChars);
    at[0] = static_cast<std::uint8_t>(2 + 2 * text.size());
    at[1] = 0x03;
    for (std::size_t i = 0; i < text.size(); ++i) PutLe16(at + 2 + 2 * i, std::uint8_t(text[i]));
}

// The firmware keeps its serial descriptor in its own order: the first twelve
// characters in the low bytes of the first twelve units, the next twelve in
// their high bytes, and from the 25th on one character per byte, straight
// after. The length byte still counts one 16-bit unit per character.
void PutSerial(std::uint8_t* page, std::string_view serial) {
    serial = serial.substr(0, kMaxSerial);
    if (serial.empty()) return;
    page[16] = 1;
    page[96] = static_cast<std::uint8_t>(2 + 2 * serial.size());
    page[97] = 0x03;
    std::uint8_t* text = page + 98;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const std::size_t at = i < 24 ? i / 12 + 2 * (i % 12) : i;
        text[at] = static_cast<std::uint8_t>(serial[i]);
    }
}

// Identity values the host copies through without reading them: derived from
// the serial so that they are stable and differ between drives.
void PutIdentity(std::uint8_t* page, std::string_view serial) {
    InitSodium();
    std::array<std::uint8_t, 28> id{};
    crypto_generichash(id.data(), id.size(), reinterpret_cast<const unsigned char*>(serial.data()),
                       serial.size(), nullptr, 0);
    std::copy_n(id.begin(), 16, page + 156);       // identification bytes
    std::copy_n(id.begin() + 16, 12, page + 176);  // identity values A, B and C
}

}  // namespace

Page BuildPage0(const DriveState& state, int slot) {
    const DriveConfig& c = state.config;
    Page page{};
    PutLe16(&page[8], c.vendorId);
    PutLe16(&page[10], c.productId);
    PutDescriptor(&page[44], c.manufacturer);
    PutDescriptor(&page[70], c.product);
    PutSerial(page.data(), c.serial);
    std::copy(c.firmware.begin(), c.firmware.end(), &page[148]);
    PutBe16(&page[154], c.oemCode);
    PutIdentity(page.data(), c.serial);
    page[174] = state.attemptCounter;
    std::copy_n(state.hint.begin(), std::min<std::size_t>(state.hint.size(), 32), &page[213]);
    PutBe16(&page[382], c.newGeneration ? 0x2230 : 0x2210);
    page[385] = static_cast<std::uint8_t>(slot);
    page[397] = c.newGeneration ? 0x0B : 0x00;
    return page;
}

Page BuildInfoPage(const DriveState& state) {
    const DriveConfig& c = state.config;
    const DriveLayout layout(state);
    const CapacityEncoding enc = EncodeCapacity(c.rdLayout, c.capacitySectors, layout.Unit());
    Page page{};
    page[172] = static_cast<std::uint8_t>(c.mode);
    // Where some OEM variants report their product identifier instead.
    PutLe16(&page[204], c.productId);
    PutLe16(&page[206], c.productId);
    if (enc.infoOverride) {
        page[311] = 0xBC;
        PutLe32(&page[312], static_cast<std::uint32_t>(enc.reported));
    }
    if (c.hiddenSectors > 0) {
        page[502] = 'P';
        page[503] = 'H';
        PutBe32(&page[504], static_cast<std::uint32_t>(c.hiddenSectors));
    }
    PutBe32(&page[508], static_cast<std::uint32_t>(state.publicSectors));
    return page;
}

Page BuildRdPage(const DriveState& state) {
    const DriveConfig& c = state.config;
    const DriveLayout layout(state);
    const std::uint32_t unit = layout.Unit();
    const CapacityEncoding enc = EncodeCapacity(c.rdLayout, c.capacitySectors, unit);
    Page page{};
    if (c.rdLayout == RdLayout::kB5) {
        page[0] = 0xB5;
        PutLe32(&page[276], static_cast<std::uint32_t>(enc.units));
        PutLe32(&page[283], unit);
    } else {
        page[0] = 0xA5;
        PutLe16(&page[4], unit);
        if (unit > 0xFFFF) {
            page[192] = 0xAA;
            PutLe16(&page[193], unit >> 16);
        }
        page[16] = 'S';
        page[17] = 'W';
        page[18] = 2;
        if (c.rdLayout == RdLayout::kA5Zoned) {
            page[13] = 0xAD;
            page[35] = static_cast<std::uint8_t>(enc.zones.size());
            for (std::size_t k = 0; k < enc.zones.size(); ++k) {
                static constexpr std::size_t kFirst[] = {25, 29, 44, 48, 52};
                const std::size_t at = k < 5 ? kFirst[k] : 78 + 4 * (k - 5);
                PutLe16(&page[at], enc.zones[k]);
            }
        } else {
            PutLe16(&page[21], static_cast<std::uint32_t>(enc.units));
            page[35] = enc.factor;
        }
    }
    if (c.writeProtectSlot >= 0) page[11] |= 0x08;
    if (c.logoutWithoutPassword) page[302] = 'f';
    return page;
}

}  // namespace emu
