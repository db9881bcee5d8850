// The desktop: the system's NTFS tools run hidden, the shell's views told of a
// changed volume, the top-level windows listed and closed, and device notices
// (DeviceNotifier, made at the first subscription).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Desktop.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

namespace win {

class DeviceNotifier;

// The command lines of the NTFS tools, as the program has always run them:
// "format X: /v:LABEL /X /Q /A:64K /FS:NTFS /backup" and "convert X: /X /FS:NTFS".
std::string FormatNtfsCommand(char letter, std::string_view label);
std::string ConvertToNtfsCommand(char letter);

// Starts the tool (the command line's first word) through the shell ("open",
// hidden) and waits for its end.
ToolRun RunHidden(const std::string& commandLine);

}  // namespace win

class WindowsDesktop : public platform::Desktop {
public:
    WindowsDesktop();
    ~WindowsDesktop() override;

    ToolRun FormatNtfs(char letter, std::string_view label) override;
    ToolRun ConvertToNtfs(char letter) override;
    // Tells the shell's views that everything on "X:\" changed.
    void NotifyVolumeChanged(char letter) override;

    std::vector<TopLevelWindow> EnumerateTopLevelWindows() override;
    // Posts the close message (no parameters, not waited for); false when the
    // window is gone.
    bool RequestCloseWindow(std::uint64_t id) override;

    int SubscribeDeviceChanges(DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;
    // The message-only window that receives the device notices once a
    // subscription made it, else null.
    HWND DeviceChangeWindow();

private:
    std::mutex notifierMutex_;
    std::unique_ptr<win::DeviceNotifier> notifier_;
};

}  // namespace platform::windows
