/*
 * Turns text such as "e:\dir//./file" into the letter E and the components dir and file in one
 * pass, cutting at either kind of slash.
 */
#include "platform/DrivePath.h"

namespace platform {

std::optional<DrivePath> ParseDrivePath(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return std::nullopt;
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    DrivePath out;
    out.letter = letter;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") out.components.push_back(part);
        part.clear();
        return true;
    };
    for (char c : path.substr(2)) {
        // A second colon, as in "E:/file:x", or an embedded NUL refuses the whole path.
        if (c == '\0' || c == ':') return std::nullopt;
        if (c == '/' || c == '\\') {
            if (!flush()) return std::nullopt;
        } else {
            part += c;
        }
    }
    // No slash follows the last component, so it is flushed here; this also refuses a trailing
    // "..".
    if (!flush()) return std::nullopt;
    return out;
}

}  // namespace platform
