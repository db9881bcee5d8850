// Parsing svasim's option values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace svasim {

// "512M", "8G", "4096K", "1048576s" (sectors) or a byte count, to 512-byte sectors.
// Nothing when the text is not a size or not a whole number of sectors.
std::optional<std::uint64_t> ParseSectors(const std::string& text);

// "FF01", "0xff01", "28h" style hexadecimal numbers up to `max`.
std::optional<std::uint32_t> ParseHex(const std::string& text, std::uint32_t max);

// "E,F" to {'E','F'}; nothing when an item is not a single letter.
std::optional<std::vector<char>> ParseLetters(const std::string& text);

// "3,11,0" (hexadecimal sense key, ASC, ASCQ).
std::optional<std::vector<std::uint8_t>> ParseHexList(const std::string& text, std::size_t count);

}  // namespace svasim
