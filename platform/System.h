// Facts about the system the program runs on, the user's privilege, and the
// debugger output channel.
//
// Contract:
//  - Facts() says what the callers branch on, or nothing when the system could
//    not be asked; a backend answers for its own system and never pretends to
//    be another.
//  - IsAdministratorMember answers kUnknown when the question could not be
//    asked (library, function or call failed).
#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct SystemFacts {
    // The system's format tool cannot make NTFS on a removable volume: the
    // volume is converted in place instead (Desktop::ConvertToNtfs). So on the
    // XP family.
    bool convertsToNtfsInPlace = false;
    // Membership of the administrators group says nothing about the rights of
    // this process, because a user who is a member runs with a filtered token
    // until elevated; it is not asked, and pass-through is tried. So on the
    // workstations of the 6.x family (Vista, 7, 8, 8.1).
    bool membershipUnreliable = false;
};

enum class Membership {
    kMember,
    kNotMember,
    kUnknown,
};

class System {
public:
    virtual ~System() = default;

    virtual std::optional<SystemFacts> Facts() = 0;
    virtual Membership IsAdministratorMember() = 0;
    virtual void DebugOutput(std::u16string_view text) = 0;
};

}  // namespace platform
