// Device arrivals and removals, from a message-only window on a thread of its
// own. Such a window gets no broadcasts, so it registers for the device
// interface classes our drives show (disk, CD-ROM, HID); each notice of an
// arrival or a completed removal goes to every subscriber on that thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Desktop.h"
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

class DeviceNotifier {
public:
    using Callback = DeviceChangeCallback;

    DeviceNotifier();
    ~DeviceNotifier();
    DeviceNotifier(const DeviceNotifier&) = delete;
    DeviceNotifier& operator=(const DeviceNotifier&) = delete;

    // False when the window or the registrations could not be made.
    bool Running() const { return window_ != nullptr; }
    // A token above 0; 0 when the notifier is not running.
    int Subscribe(Callback callback);
    void Unsubscribe(int token);

    // The window the notices reach (tests hand it their own).
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run();
    void Dispatch(DeviceChange change);

    std::thread thread_;
    std::mutex startMutex_;
    std::condition_variable started_;
    bool ready_ = false;
    HWND window_ = nullptr;

    std::mutex mutex_;
    std::map<int, Callback> callbacks_;
    int next_ = 1;
};

}  // namespace platform::windows::win
