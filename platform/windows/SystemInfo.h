// What the program asks of the system itself: the facts its version implies,
// whether the user is an administrator, and the debugger output channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/System.h"

namespace platform::windows {

// The facts of a system version: the XP family (major 5) converts to NTFS in
// place; on a workstation of major 6 (Vista to 8.1) membership of the
// administrators group says nothing of the process's rights.
SystemFacts FactsOfVersion(std::uint32_t major, bool workstation);

class WindowsSystem : public platform::System {
public:
    // From the true version through RtlGetVersion: without a manifest that
    // names them, GetVersionEx reports 6.2 on every system since Windows 8.1.
    std::optional<SystemFacts> Facts() override;
    // Membership of the built-in Administrators group of an identification
    // copy of the process token, the token functions loaded at run time.
    Membership IsAdministratorMember() override;
    void DebugOutput(std::u16string_view text) override;
};

}  // namespace platform::windows
