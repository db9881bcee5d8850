/*
 * Turns the text of svasim's options into sector counts, numbers, letters and bytes. A text must
 * fit as a whole: otherwise the result is empty and the caller words the message. Nothing is kept
 * between calls, and ParseHexList relies on ParseHex for each item.
 */
#include "tools/svasim/Options.h"

#include <cctype>
#include <sstream>

namespace svasim {

std::optional<std::uint64_t> ParseSectors(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // At most one character may follow the digits. Fifteen digits stay within what stoull can
    // hold, so it does not throw.
    if (digits == 0 || digits > 15 || text.size() > digits + 1) return std::nullopt;
    const std::uint64_t number = std::stoull(text.substr(0, digits));
    const char suffix = digits < text.size() ? static_cast<char>(std::toupper(text[digits])) : 0;
    std::uint64_t bytes = 0;
    switch (suffix) {
        // Already a sector count, so the conversion from bytes is skipped.
        case 'S':
            return number != 0 ? std::optional<std::uint64_t>(number) : std::nullopt;
        case 0:
            bytes = number;
            break;
        case 'K':
            bytes = number << 10;
            break;
        case 'M':
            bytes = number << 20;
            break;
        case 'G':
            bytes = number << 30;
            break;
        case 'T':
            bytes = number << 40;
            break;
        default:
            return std::nullopt;
    }
    // 512M is 536870912 bytes and gives 1048576 sectors; 1000 bytes are refused.
    if (bytes == 0 || bytes % 512 != 0) return std::nullopt;
    return bytes / 512;
}

std::optional<std::uint32_t> ParseHex(const std::string& text, std::uint32_t max) {
    std::string digits = text;
    // Prefix or suffix, not both: "0x28h" keeps its h and fails the digit check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    } else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
    }
    // Eight digits fill 32 bits, so the cast loses nothing.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const auto value = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    if (value > max) return std::nullopt;
    return value;
}

std::optional<std::vector<char>> ParseLetters(const std::string& text) {
    std::vector<char> letters;
    std::istringstream items(text);
    // "E,,F" fails on its empty item, but getline yields none after a final comma, so "E," passes.
    for (std::string item; std::getline(items, item, ',');) {
        if (item.size() == 2 && item[1] == ':') item.pop_back();
        if (item.size() != 1 || !std::isalpha(static_cast<unsigned char>(item[0])))
            return std::nullopt;
        letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))));
    }
    if (letters.empty()) return std::nullopt;
    return letters;
}

std::optional<std::vector<std::uint8_t>> ParseHexList(const std::string& text, std::size_t count) {
    std::vector<std::uint8_t> values;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const auto value = ParseHex(item, 0xFF);
        if (!value) return std::nullopt;
        values.push_back(static_cast<std::uint8_t>(*value));
    }
    if (values.size() != count) return std::nullopt;
    return values;
}

}  // namespace svasim
