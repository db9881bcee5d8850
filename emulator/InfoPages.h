// The drive's three information pages (read with vendor command 06h 05h),
// built afresh from its state for every read.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/DriveState.h"

namespace emu {

inline constexpr std::size_t kPageSize = 528;
inline constexpr std::size_t kHidPageSize = 512;

using Page = std::array<std::uint8_t, kPageSize>;

// Page 0: USB identity, descriptors, firmware, OEM code, identity bytes, the
// attempt counter, the hint, the controller and, at 385, the slot of the unit
// that was asked (`slot`).
Page BuildPage0(const DriveState& state, int slot);

// Page INFO: mode, capacity override, hidden and public size.
Page BuildInfoPage(const DriveState& state);

// Page RD: unit size, capacity in units or zones, write protection, logout
// without password.
Page BuildRdPage(const DriveState& state);

}  // namespace emu
