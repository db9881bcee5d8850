// The Win32 headers of this backend, in the one order that works with
// mingw-w64, and the small helpers every file of the backend shares.
//
// Include this file, never <windows.h> itself, in platform/windows/:
//  - windows.h turns GetDriveType and GetDiskFreeSpace into macros (…A/…W).
//    They are method names of platform::Drives; a file that saw the macros
//    would declare or call other names than the rest of the program. They are
//    undefined here, and the backend calls the A/W functions by their full
//    names.
//  - initguid.h comes before winioctl.h so that the disk and CD-ROM interface
//    GUIDs are defined once; ntddstor.h is left out, it redefines them.
//  - the HID headers carry no C linkage guards: without extern "C" the HidD_
//    and HidP_ functions would be looked up under C++ names and not link.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <dbt.h>
#include <usbioctl.h>
#include <usbiodef.h>
#include <shellapi.h>
#include <shlobj.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#undef GetDriveType
#undef GetDiskFreeSpace

#include <cstdint>
#include <string>
#include <utility>

namespace platform::windows::win {

// A kernel handle closed when its owner goes. Null and INVALID_HANDLE_VALUE
// both mean "none", as different Win32 calls use one or the other.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    ~OwnedHandle() { Reset(); }

    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr) {
        if (Valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

// UTF-16 to UTF-8 and back (window titles, shell paths).
std::string Utf8(const wchar_t* text, int length = -1);
std::wstring Wide(const std::string& utf8);
// A counted UTF-16 name of a USB request, to the ANSI code page as the
// program has always read these names (they are plain ASCII in practice).
std::string Ansi(const wchar_t* text, std::size_t length);

// DeviceIoControl on a synchronous handle; the bytes returned, or the error.
struct IoResult {
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
};
IoResult Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);

}  // namespace platform::windows::win
