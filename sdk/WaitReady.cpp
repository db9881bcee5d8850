// Readiness waits after commands that make the drive rearrange its units.
#include <algorithm>

#include "sdk/SdkInternal.h"

namespace sva {
namespace {

constexpr std::size_t kSenseKeyByte = 2;

int Wait(CSCSIFunction& cmd, bool reportSense, std::uint8_t* buffer, std::uint32_t length,
         int retries, std::uint32_t pauseMs, int expectedKey) {
    if (cmd.GetKind() == DEV_HID_PATH) return 2;
    if (reportSense && (buffer == nullptr || length == 0)) return 1;
    // TEST UNIT READY leaves 18 sense bytes behind; a caller's short buffer is
    // not enough for them.
    std::uint8_t sense[32] = {};
    bool ready = false;
    for (int i = 0; i <= retries && !ready; ++i) {
        ready = cmd.TestUnitReady(sense) == 0;
        if (ready) break;
        if (expectedKey >= 0 && (sense[kSenseKeyByte] & 0x0F) == expectedKey) break;
        cmd.pause.Pause(pauseMs);
    }
    if (buffer != nullptr && length != 0) {
        std::copy_n(sense, std::min<std::uint32_t>(length, sizeof sense), buffer);
    }
    if (!ready && reportSense) cmd.RequestSense(buffer, length);
    return 0;
}

}  // namespace

int WaitReady(CSCSIFunction& cmd, bool reportSense, std::uint8_t* buffer, std::uint32_t length,
              int retries, std::uint32_t pauseMs) {
    return Wait(cmd, reportSense, buffer, length, retries, pauseMs, -1);
}

int WaitReadyOrSense(CSCSIFunction& cmd, bool reportSense, std::uint8_t* buffer,
                     std::uint32_t length, int retries, std::uint32_t pauseMs,
                     std::uint8_t expectedKey) {
    return Wait(cmd, reportSense, buffer, length, retries, pauseMs, expectedKey);
}

}  // namespace sva
