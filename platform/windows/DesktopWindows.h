// The desktop's top-level windows: their titles, and the request to close one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace platform::windows::win {

std::vector<TopLevelWindow> TopLevelWindows();
// Posts the close message (no parameters, not waited for); false when the
// window is gone.
bool PostClose(std::uint64_t id);

}  // namespace platform::windows::win
