/*
 * Receives device arrivals and removals on a thread of its own and hands them to the subscribers.
 * The thread makes a hidden window, registers it for the watched classes and pumps its messages;
 * Procedure turns a notice into a Dispatch. The constructor waits until that set-up has succeeded
 * or failed, and the destructor ends the loop by closing the window. mutex_ guards the callbacks,
 * startMutex_ the start-up result.
 */
#include "platform/windows/DeviceNotifier.h"

#include <vector>

namespace platform::windows::win {

namespace {

constexpr wchar_t kClassName[] = L"StrongboxDeviceNotifier";

std::vector<GUID> WatchedClasses() {
    GUID hid{};
    ::HidD_GetHidGuid(&hid);
    return {GUID_DEVINTERFACE_DISK, GUID_DEVINTERFACE_CDROM, hid};
}

}  // namespace

DeviceNotifier::DeviceNotifier() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(startMutex_);
    started_.wait(lock, [this] { return ready_; });
    // Run has given up in this case. Joining now leaves the thread not joinable, which tells the
    // destructor there is nothing to stop.
    if (window_ == nullptr) thread_.join();
}

// WM_CLOSE is posted because only the thread that made a window may destroy it. DestroyWindow then
// brings WM_DESTROY, which posts the quit message that ends the loop in Run. This must not be
// called from a callback: the thread would be joining itself.
DeviceNotifier::~DeviceNotifier() {
    if (!thread_.joinable()) return;
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
}

// Returns 0 when the notifier is not running or the callback is empty.
int DeviceNotifier::Subscribe(Callback callback) {
    if (!Running() || !callback) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const int token = next_++;
    callbacks_.emplace(token, std::move(callback));
    return token;
}

void DeviceNotifier::Unsubscribe(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.erase(token);
}

// Calls a copy of the list without the lock, so a callback may subscribe or unsubscribe. One
// removed during the round can still be called once more. Callbacks run on the notifier's thread,
// so a slow one holds up later notices and the destructor.
void DeviceNotifier::Dispatch(DeviceChange change) {
    std::vector<Callback> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [token, callback] : callbacks_) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) callback(change);
}

LRESULT CALLBACK DeviceNotifier::Procedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // Null for messages that arrive before Run has stored the pointer, hence the tests below.
    auto* self = reinterpret_cast<DeviceNotifier*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (self != nullptr && wParam == DBT_DEVICEARRIVAL)
                self->Dispatch(DeviceChange::kArrival);
            if (self != nullptr && wParam == DBT_DEVICEREMOVECOMPLETE)
                self->Dispatch(DeviceChange::kRemoval);
            return TRUE;
        case WM_CLOSE:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void DeviceNotifier::Run() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.hInstance = instance;
    cls.lpszClassName = kClassName;
    ::RegisterClassExW(&cls);  // fails harmlessly when an earlier notifier registered it
    // A message-only window gets no broadcasts, so the notices depend on the registrations below.
    HWND window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr);
    std::vector<HDEVNOTIFY> registrations;
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        for (const GUID& guid : WatchedClasses()) {
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            filter.dbcc_classguid = guid;
            if (HDEVNOTIFY r =
                    ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE))
                registrations.push_back(r);
        }
        // One registered class is enough to go on; with none, the start counts as failed.
        if (registrations.empty()) {
            ::DestroyWindow(window);
            window = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        // Set together with ready_ under the lock, so the waiting constructor sees the final
        // window, or null.
        window_ = window;
        ready_ = true;
    }
    started_.notify_all();
    if (window == nullptr) return;

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    for (HDEVNOTIFY r : registrations) ::UnregisterDeviceNotification(r);
}

}  // namespace platform::windows::win
