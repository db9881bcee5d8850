/*
 * Converts text between UTF-16 and UTF-8 or the ANSI code page, and sends device controls. Each
 * conversion calls the system twice, first without a buffer to learn the size, then to fill a
 * string of exactly that size. Empty input or a failed size query gives an empty string.
 */
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

std::string Utf8(const wchar_t* text, int length) {
    if (text == nullptr || length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // With a negative length the system counts the terminator too: L"ab" gives n = 3, and dropping
    // the final zero leaves 2 characters.
    if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string Ansi(const wchar_t* text, std::size_t length) {
    while (length > 0 && text[length - 1] == L'\0') --length;
    if (length == 0) return {};
    const int size = static_cast<int>(length);
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, size, out.data(), n, nullptr, nullptr);
    return out;
}

IoResult Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out,
                 DWORD outSize) {
    IoResult result;
    if (!::DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &result.bytes,
                           nullptr)) {
        result.error = ::GetLastError();
        // Zero in error means success, so a failed call that left no error code still has to
        // report one.
        if (result.error == ERROR_SUCCESS) result.error = ERROR_GEN_FAILURE;
    }
    return result;
}

}  // namespace platform::windows::win
