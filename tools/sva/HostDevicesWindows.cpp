// On Windows the system itself names drives by letter: no device nodes, mount
// points or letter map to add.
#include <cctype>
#include <cstdio>

#include "sdk/sva.h"
#include "tools/sva/HostDevices.h"

char LetterOfTarget(const std::string& text) {
    const bool plain = !text.empty() && text.size() <= 2 &&
                       std::isalpha(static_cast<unsigned char>(text[0])) &&
                       (text.size() == 1 || text[1] == ':');
    return plain ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))) : 0;
}

nlohmann::json HostUnits() {
    return nlohmann::json::array();
}

void ExplainAccess() {}

namespace {

int NoLetterMap() {
    std::fprintf(stderr, "sva: the letter map belongs to a Linux host\n");
    return SVA_ERR_PARAM;
}

}  // namespace

int CmdLetters(bool) {
    return NoLetterMap();
}

int CmdLettersForget(const std::string&) {
    return NoLetterMap();
}
