// How the drive keeps its password: a keyed hash under a random salt, never the
// password itself. The hint is not secret and lives in DriveState::hint.
#pragma once

#include <string_view>

#include "emulator/DriveState.h"

namespace emu {

// Prepares libsodium once per process; every user of it calls this first.
void InitSodium();

// Replaces the stored password (salt and hash) with `password`.
void StorePassword(DriveState& state, std::string_view password);

// Whether `password` is the stored one (false when none is stored).
bool PasswordMatches(const DriveState& state, std::string_view password);

// Forgets the password and its hint.
void ForgetPassword(DriveState& state);

}  // namespace emu
