/*
 * Case conversion for letters and names, and path comparison in two steps: Normalised brings both
 * paths to one form, then Inside walks them element by element.
 */
#include "platform/Text.h"

#include <cctype>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

// The cast to unsigned char matters: std::toupper is undefined for negative values other than EOF.
char Upper(char letter) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::string Lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

fs::path Normalised(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // When links cannot be resolved, ".." is removed from the text alone.
    if (ec) p = fs::absolute(path, ec).lexically_normal();
    return p;
}

bool Inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // "/media/a/" ends in an empty element, so "/media/a" matches it although its own elements
        // have run out.
        if (f->empty() && std::next(f) == folder.end()) return true;  // trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace platform
