/*
 * Resolves drive names to letters, describes the units present, explains missing access and shows
 * or edits the letter map. Each function asks platform::linux::Current() for the host first; a
 * null host means there is none, and the function then gives an empty result or a parameter error.
 */
#include "tools/sva/HostDevices.h"

#include <cctype>
#include <cstdio>
#include <iostream>

#include "platform/linux/LinuxPlatform.h"
#include "sdk/sva.h"

using nlohmann::json;

char LetterOfTarget(const std::string& text) {
    // A plain letter wins over any path of the same name: "e:" gives 'E' without asking the host,
    // while "EF" is looked up as a name. Whether a drive has the letter is checked later, by the
    // command.
    const bool plain = !text.empty() && text.size() <= 2 &&
                       std::isalpha(static_cast<unsigned char>(text[0])) &&
                       (text.size() == 1 || text[1] == ':');
    if (plain) return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    auto* host = platform::linux::Current();
    if (host == nullptr) return 0;
    return host->LetterOfName(text).value_or(0);
}

json HostUnits() {
    json units = json::array();
    auto* host = platform::linux::Current();
    if (host == nullptr) return units;
    // CmdList reads these keys by name, and an empty mountPoint is shown there as "not mounted".
    for (const auto& e : host->Units()) {
        units.push_back({{"letter", std::string(1, e.letter)},
                         {"serial", e.unit.usb.serial},
                         {"lun", e.unit.lun},
                         {"disk", e.unit.diskNode},
                         {"sg", e.unit.sgNode},
                         {"mountPoint", e.mountPoint}});
    }
    return units;
}

void ExplainAccess() {
    auto* host = platform::linux::Current();
    if (host == nullptr) return;
    // Looks at a newly built topology, not at the host's own unit list.
    for (const auto& problem : platform::linux::AccessProblems(platform::linux::Topology().Units()))
        std::fprintf(stderr, "sva: %s\n", problem.message.c_str());
    // The HID path is what is left to such a user: say what kept it closed too.
    if (const std::string hid = host->HidAccessProblem(); !hid.empty())
        std::fprintf(stderr, "sva: %s\n", hid.c_str());
}

int CmdLetters(bool asJson) {
    auto* host = platform::linux::Current();
    if (host == nullptr) {
        std::fprintf(stderr, "sva: the letter map belongs to a Linux host\n");
        return SVA_ERR_PARAM;
    }
    host->Units();  // units seen for the first time get their letters now
    const auto entries = host->Letters().Entries();
    if (asJson) {
        // Starts as an object, so an empty map prints as {} and not as null.
        json j = json::object();
        for (const auto& [key, letter] : entries) j[key] = std::string(1, letter);
        std::cout << j.dump(2) << "\n";
        return SVA_OK;
    }
    std::cout << "Letter map " << host->Letters().File().string() << "\n";
    if (entries.empty()) std::cout << "(empty)\n";
    for (const auto& [key, letter] : entries) std::cout << letter << ":  " << key << "\n";
    return SVA_OK;
}

int CmdLettersForget(const std::string& serial) {
    auto* host = platform::linux::Current();
    if (host == nullptr) {
        std::fprintf(stderr, "sva: the letter map belongs to a Linux host\n");
        return SVA_ERR_PARAM;
    }
    // False means the map had nothing under this serial; that is reported as a parameter error.
    if (!host->Letters().Forget(serial)) {
        std::fprintf(stderr, "sva: no letters for a drive with serial %s\n", serial.c_str());
        return SVA_ERR_PARAM;
    }
    return SVA_OK;
}
