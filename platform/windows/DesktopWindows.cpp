/*
 * Carries out desktop work through the shell and window calls. The NTFS tools go from a command
 * line built here to RunHidden, which blocks its caller until the tool ends. Device notices are
 * passed on to one DeviceNotifier, made on demand and shared by the subscriptions; notifierMutex_
 * guards that pointer.
 */
#include "platform/windows/DesktopWindows.h"

#include <cstdio>

#include "platform/Text.h"
#include "platform/windows/DeviceNotifier.h"

namespace platform::windows {

namespace {

constexpr int kTitleChars = 260;

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    wchar_t title[kTitleChars + 1] = {};
    // Titles longer than 260 characters are cut. A window without a title is listed too, with an
    // empty string.
    const int n = ::GetWindowTextW(window, title, kTitleChars + 1);
    reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(
        {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)),
         n > 0 ? win::Utf8(title, n) : std::string()});
    return TRUE;  // every window, to the last
}

}  // namespace

std::string win::FormatNtfsCommand(char letter, std::string_view label) {
    char parameters[128];
    // The label is copied because %s needs a terminating zero, which a string_view does not
    // promise.
    std::snprintf(parameters, sizeof parameters, "%c: /v:%s /X /Q /A:64K /FS:NTFS /backup", letter,
                  std::string(label).c_str());
    return std::string("format ") + parameters;
}

std::string win::ConvertToNtfsCommand(char letter) {
    char parameters[128];
    std::snprintf(parameters, sizeof parameters, "%c: /X /FS:NTFS", letter);
    return std::string("convert ") + parameters;
}

// Splits at the first space: "convert E: /X /FS:NTFS" gives the tool "convert" and the parameters
// "E: /X /FS:NTFS". Without a space the whole line is the tool. In the result the start error
// comes first, then the tool's own exit code, so a tool that ran and failed still has
// kErrorSuccess in front.
ToolRun win::RunHidden(const std::string& commandLine) {
    const auto space = commandLine.find(' ');
    const std::wstring tool = Wide(commandLine.substr(0, space));
    const std::wstring parameters =
        space == std::string::npos ? std::wstring() : Wide(commandLine.substr(space + 1));
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    // Without SEE_MASK_NOCLOSEPROCESS there would be no process handle to wait on. The other flag
    // keeps the shell from showing error boxes.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"open";
    run.lpFile = tool.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&run)) {
        const DWORD error = ::GetLastError();
        // A failed start must not look like success, so a last error of 0 is replaced.
        return {error != 0 ? error : static_cast<std::uint32_t>(kErrorFileNotFound), 0};
    }
    // A document opened by a running program gives no process to wait for.
    if (run.hProcess == nullptr) return {};
    const OwnedHandle process(run.hProcess);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.Get(), &exitCode);
    return {kErrorSuccess, exitCode};
}

WindowsDesktop::WindowsDesktop() = default;
// Defined here, where DeviceNotifier is complete, as the unique_ptr needs that to delete it.
WindowsDesktop::~WindowsDesktop() = default;

ToolRun WindowsDesktop::FormatNtfs(char letter, std::string_view label) {
    return win::RunHidden(win::FormatNtfsCommand(letter, label));
}

ToolRun WindowsDesktop::ConvertToNtfs(char letter) {
    return win::RunHidden(win::ConvertToNtfsCommand(letter));
}

void WindowsDesktop::NotifyVolumeChanged(char letter) {
    // The shell wants the root as a zero-terminated wide path: 'e' gives "E:\".
    const wchar_t root[] = {static_cast<wchar_t>(Upper(letter)), L':', L'\\', L'\0'};
    ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, root, nullptr);
    ::SHChangeNotify(SHCNE_ALLEVENTS, SHCNF_PATHW, root, nullptr);
}

std::vector<TopLevelWindow> WindowsDesktop::EnumerateTopLevelWindows() {
    std::vector<TopLevelWindow> windows;
    ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool WindowsDesktop::RequestCloseWindow(std::uint64_t id) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    // True means the message was posted, not that the window closed; its program may still refuse.
    // The IsWindow test also rules out a null handle, with which PostMessageW would post to the
    // calling thread itself.
    return ::IsWindow(window) && ::PostMessageW(window, WM_CLOSE, 0, 0);
}

int WindowsDesktop::SubscribeDeviceChanges(DeviceChangeCallback callback) {
    // Held while the notifier is made, so two first subscribers cannot start two of them.
    std::lock_guard<std::mutex> lock(notifierMutex_);
    if (!notifier_) notifier_ = std::make_unique<win::DeviceNotifier>();
    return notifier_->Subscribe(std::move(callback));
}

void WindowsDesktop::UnsubscribeDeviceChanges(int token) {
    std::lock_guard<std::mutex> lock(notifierMutex_);
    if (notifier_) notifier_->Unsubscribe(token);
}

HWND WindowsDesktop::DeviceChangeWindow() {
    std::lock_guard<std::mutex> lock(notifierMutex_);
    return notifier_ ? notifier_->Window() : nullptr;
}

}  // namespace platform::windows
