#include "platform/windows/DesktopWindows.h"

#include "platform/windows/WinApi.h"

namespace platform::windows::win {

namespace {

constexpr int kTitleChars = 260;

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    wchar_t title[kTitleChars + 1] = {};
    const int n = ::GetWindowTextW(window, title, kTitleChars + 1);
    reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(
        {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)),
         n > 0 ? Utf8(title, n) : std::string()});
    return TRUE;  // every window, to the last
}

}  // namespace

std::vector<TopLevelWindow> TopLevelWindows() {
    std::vector<TopLevelWindow> windows;
    ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool PostClose(std::uint64_t id) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    return ::IsWindow(window) && ::PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace platform::windows::win
