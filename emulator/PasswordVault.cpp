/*
 * Turns a password into a salted BLAKE2b hash and checks later attempts against it. Storing draws
 * a new salt and writes salt and hash into the DriveState as hex text; matching decodes both,
 * hashes the attempt under the same salt and compares. Empty strings there mean that no password
 * is set.
 */
#include "emulator/PasswordVault.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace emu {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string ToHex(const std::uint8_t* bytes, std::size_t length) {
    // sodium_bin2hex also writes a terminating NUL, so 16 bytes need 33 characters; pop_back then
    // leaves 32.
    std::string hex(length * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, length);
    hex.pop_back();
    return hex;
}

std::optional<std::vector<std::uint8_t>> FromHex(const std::string& hex) {
    if (hex.empty()) return std::nullopt;  // no password stored
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    std::size_t length = 0;
    // The halved size rounds down, so odd lengths are refused here.
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::array<std::uint8_t, kHashBytes> Hash(std::string_view password, const std::uint8_t* salt,
                                          std::size_t saltLength) {
    std::array<std::uint8_t, kHashBytes> out{};
    crypto_generichash(out.data(), out.size(),
                       reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       salt, saltLength);
    return out;
}

}  // namespace

void InitSodium() {
    // sodium_init fails only when the system has no randomness source, and then
    // randombytes_buf aborts: a drive that cannot salt must not take passwords.
    static std::once_flag once;
    std::call_once(once, [] {
        // A return of 1 means already initialised, so only negative values count as failure.
        if (sodium_init() < 0) {
            std::abort();
        }
    });
}

// An empty password still yields a non-empty salt and hash, so it stays distinct from no password.
void StorePassword(DriveState& state, std::string_view password) {
    InitSodium();
    std::array<std::uint8_t, kSaltBytes> salt{};
    randombytes_buf(salt.data(), salt.size());
    auto hash = Hash(password, salt.data(), salt.size());
    state.passwordSalt = ToHex(salt.data(), salt.size());
    state.passwordHash = ToHex(hash.data(), hash.size());
    sodium_memzero(hash.data(), hash.size());
}

bool PasswordMatches(const DriveState& state, std::string_view password) {
    InitSodium();
    const auto salt = FromHex(state.passwordSalt);
    const auto stored = FromHex(state.passwordHash);
    // The size check must precede sodium_memcmp, which reads kHashBytes from both buffers.
    if (!salt || !stored || salt->empty() || stored->size() != kHashBytes) return false;
    auto hash = Hash(password, salt->data(), salt->size());
    // Compares in constant time, so timing does not reveal how many leading bytes agree.
    const bool same = sodium_memcmp(hash.data(), stored->data(), kHashBytes) == 0;
    sodium_memzero(hash.data(), hash.size());
    return same;
}

// With both strings empty, FromHex returns nullopt and PasswordMatches refuses every password.
void ForgetPassword(DriveState& state) {
    state.passwordSalt.clear();
    state.passwordHash.clear();
    state.hint.clear();
}

}  // namespace emu
