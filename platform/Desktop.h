// The desktop: the system's file-system tools, its file views and windows,
// and its notices of devices coming and going.
//
// Contract:
//  - FormatNtfs and ConvertToNtfs run the system's own tool with no window and
//    wait for it to end. ToolRun::error is a platform error code when the tool
//    could not be run (kErrorFileNotFound where the system has no such
//    tool, kErrorNotSupported where it has no tools at all),
//    ToolRun::exitCode what it ended with: 0 when the volume now carries NTFS.
//    FormatNtfs makes a new, empty file system with the label; ConvertToNtfs
//    keeps the files (the way of systems whose format tool cannot do it, see
//    System::Facts).
//  - NotifyVolumeChanged tells the file views that the volume of `letter`
//    changed, so that they show a reformatted volume anew. A desktop without
//    such views ignores it.
//  - The device-change callback runs on a platform thread; the token given
//    back (0: no subscription was made) cancels it. A notice that covers both
//    (a device left and another came) counts as a removal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace platform {

struct TopLevelWindow {
    std::uint64_t id = 0;
    std::string title;
};
struct ToolRun {
    std::uint32_t error = kErrorSuccess;  // 0 when the tool ran
    std::uint32_t exitCode = 0;
};
enum class DeviceChange { kArrival, kRemoval };
using DeviceChangeCallback = std::function<void(DeviceChange)>;

class Desktop {
public:
    virtual ~Desktop() = default;

    virtual ToolRun FormatNtfs(char letter, std::string_view label) = 0;
    virtual ToolRun ConvertToNtfs(char letter) = 0;
    virtual void NotifyVolumeChanged(char letter) = 0;

    virtual std::vector<TopLevelWindow> EnumerateTopLevelWindows() = 0;
    virtual bool RequestCloseWindow(std::uint64_t id) = 0;

    virtual int SubscribeDeviceChanges(DeviceChangeCallback callback) = 0;
    virtual void UnsubscribeDeviceChanges(int token) = 0;
};

}  // namespace platform
