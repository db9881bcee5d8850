// What the program asks of the system itself: its version, whether the user
// is an administrator, running a system tool hidden, and the shell's views.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace platform::windows::win {

// The true version through RtlGetVersion: without a manifest that names
// them, GetVersionEx reports 6.2 on every system since Windows 8.1.
bool Version(OsVersion* out);

// Membership of the built-in Administrators group of an identification copy
// of the process token, the token functions loaded at run time.
Membership AdministratorMembership();

// Starts the tool through the shell ("open", hidden) and waits for its end.
ToolRun RunHidden(const std::string& commandLine);

// Tells the shell's views that everything on "X:\" changed.
void NotifyShell(char letter);

}  // namespace platform::windows::win
