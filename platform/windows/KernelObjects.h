// Named mutexes and events, shared by every process of the session.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

// Kernel object names may not hold backslashes (they separate namespaces).
std::string ObjectName(const std::string& name);

OwnedHandle NamedMutex(const std::string& name);
// An empty name makes an unnamed event.
OwnedHandle NamedEvent(const std::string& name, bool manualReset, bool initialState);
// An abandoned mutex is reported as such: whether it counts is the caller's
// choice (the HID channel refuses it, the drive lock takes it over).
WaitResult Wait(HANDLE object, std::uint32_t timeoutMs);

}  // namespace platform::windows::win
