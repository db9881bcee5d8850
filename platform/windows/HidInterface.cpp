/*
 * Finds, opens and queries HID interfaces and exchanges reports with them. WindowsHid keeps open
 * interfaces in a handle table; a call on a handle looks the interface up there and passes the
 * work to HidInterface, or fails when the lookup gives nothing. Reads and writes share one
 * routine, Transfer, which starts overlapped I/O, waits on the interface's own event and cancels a
 * request that outlasts its time-out. A mutex held for the whole transfer keeps the event and its
 * signal to one request at a time.
 */
#include "platform/windows/HidInterface.h"

#include "platform/windows/DeviceInterfaces.h"

namespace platform::windows {

namespace win {

namespace {

// Strings of the HID class driver are at most 126 characters and a terminator
// (the USB limit of a string descriptor); the buffer keeps one more zero.
using StringBuffer = wchar_t[128];
// Counted in bytes, not characters: 128 × 2 − 2 = 254. The driver therefore cannot reach the last
// element, which stays zero from the initialisation and ends the string even when the driver fills
// everything it was given.
constexpr ULONG kStringBytes = sizeof(StringBuffer) - sizeof(wchar_t);

// Copies up to the first zero and has no other bound, so the text must be terminated. wchar_t is a
// UTF-16 unit on Windows, so the cast keeps surrogate pairs intact.
std::u16string Text(const wchar_t* text) {
    std::u16string out;
    for (const wchar_t* c = text; *c != L'\0'; ++c) out.push_back(static_cast<char16_t>(*c));
    return out;
}

}  // namespace

HidInterface::HidInterface(OwnedHandle file, OwnedHandle event)
    : file_(std::move(file)), event_(std::move(event)) {}

std::unique_ptr<HidInterface> HidInterface::Open(const std::string& path, std::uint32_t* error) {
    // Without FILE_FLAG_OVERLAPPED a read would block inside ReadFile until a report came, and
    // Transfer could not apply its time-out.
    OwnedHandle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.Valid()) {
        if (error) *error = ::GetLastError();
        return nullptr;
    }
    // Manual reset and not signalled at first. A wait that sees the completion leaves the event
    // set, so Transfer resets it before starting the next request.
    OwnedHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event.Valid()) {
        if (error) *error = ::GetLastError();
        return nullptr;
    }
    if (error) *error = 0;
    return std::unique_ptr<HidInterface>(new HidInterface(std::move(file), std::move(event)));
}

bool HidInterface::Attributes(HidAttributes* out) {
    HIDD_ATTRIBUTES a{};
    // The class driver requires Size to be filled in before the call.
    a.Size = sizeof a;
    if (out == nullptr || !::HidD_GetAttributes(file_.Get(), &a)) return false;
    out->vendorId = a.VendorID;
    out->productId = a.ProductID;
    out->versionNumber = a.VersionNumber;
    return true;
}

bool HidInterface::SerialNumber(std::u16string* out) {
    StringBuffer text = {};
    if (out == nullptr || !::HidD_GetSerialNumberString(file_.Get(), text, kStringBytes))
        return false;
    *out = Text(text);
    return true;
}

bool HidInterface::IndexedString(std::uint32_t index, std::u16string* out) {
    StringBuffer text = {};
    if (out == nullptr || !::HidD_GetIndexedString(file_.Get(), index, text, kStringBytes))
        return false;
    *out = Text(text);
    return true;
}

bool HidInterface::Caps(HidCaps* out) {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (out == nullptr || !::HidD_GetPreparsedData(file_.Get(), &preparsed)) return false;
    HIDP_CAPS caps{};
    // The preparsed data is allocated by the call above and must be given back; it is freed before
    // the status is tested, so a failure does not leak it.
    const NTSTATUS status = ::HidP_GetCaps(preparsed, &caps);
    ::HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS) return false;
    // These lengths count the leading report ID byte: a device with 64-byte reports and no report
    // IDs shows 65 here.
    out->inputReportByteLength = caps.InputReportByteLength;
    out->outputReportByteLength = caps.OutputReportByteLength;
    out->featureReportByteLength = caps.FeatureReportByteLength;
    return true;
}

bool HidInterface::SetNumInputBuffers(std::uint32_t count) {
    return ::HidD_SetNumInputBuffers(file_.Get(), count) != FALSE;
}

HidTransfer HidInterface::Write(const std::uint8_t* report, std::size_t length,
                                std::uint32_t timeoutMs) {
    // WriteFile takes the report as it is; only ReadFile writes into it.
    return Transfer(false, const_cast<std::uint8_t*>(report), length, timeoutMs);
}

HidTransfer HidInterface::Read(std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs) {
    return Transfer(true, report, length, timeoutMs);
}

HidTransfer HidInterface::Transfer(bool read, std::uint8_t* report, std::size_t length,
                                   std::uint32_t timeoutMs) {
    // Held through the wait as well as the start. A caller's time-out begins once it has the lock:
    // a write of 200 ms queued behind a read of 1000 ms can take about 1200 ms.
    std::lock_guard<std::mutex> lock(transfer_);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.Get();
    ::ResetEvent(event_.Get());
    const auto size = static_cast<DWORD>(length);
    // The byte count pointer is null because an overlapped count is read from GetOverlappedResult.
    // A request that completes at once also sets the event, so it takes the same path below as a
    // pending one.
    const BOOL started = read ? ::ReadFile(file_.Get(), report, size, nullptr, &overlapped)
                              : ::WriteFile(file_.Get(), report, size, nullptr, &overlapped);
    if (!started) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) return {error, 0};
    }
    DWORD moved = 0;
    const DWORD waited = ::WaitForSingleObject(event_.Get(), timeoutMs);
    if (waited == WAIT_OBJECT_0) {
        if (!::GetOverlappedResult(file_.Get(), &overlapped, &moved, FALSE))
            return {::GetLastError(), 0};
        return {kErrorSuccess, moved};
    }
    // Ran out (or the wait failed): the transfer must end before the record and
    // the buffer go. One that completed in the meantime still counts.
    ::CancelIoEx(file_.Get(), &overlapped);
    // TRUE blocks until the request has really ended, since the driver may use the stack record
    // and the caller's buffer until then. A cancelled request makes this call fail.
    if (::GetOverlappedResult(file_.Get(), &overlapped, &moved, TRUE))
        return {kErrorSuccess, moved};
    return {kErrorWaitTimeout, 0};
}

}  // namespace win

// ---------------------------------------------------------------- the devices

std::vector<std::string> WindowsHid::EnumerateHidInterfaces() {
    GUID hid{};
    ::HidD_GetHidGuid(&hid);
    std::vector<std::string> paths;
    for (auto& i : win::PresentInterfaces(hid, false, 1024)) paths.push_back(std::move(i.path));
    return paths;
}

HidHandle WindowsHid::OpenHid(const std::string& path, std::uint32_t* error) {
    std::shared_ptr<win::HidInterface> device = win::HidInterface::Open(path, error);
    if (!device) return {};
    return devices_.Add(std::move(device));
}

bool WindowsHid::CloseHid(HidHandle hid) {
    // A null result means that there was nothing to close under this handle, which is reported as
    // false.
    return devices_.Remove(hid) != nullptr;
}

bool WindowsHid::HidGetAttributes(HidHandle hid, HidAttributes* out) {
    const auto device = devices_.Get(hid);
    return device && device->Attributes(out);
}

bool WindowsHid::HidGetSerialNumberString(HidHandle hid, std::u16string* out) {
    const auto device = devices_.Get(hid);
    return device && device->SerialNumber(out);
}

bool WindowsHid::HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) {
    const auto device = devices_.Get(hid);
    return device && device->IndexedString(index, out);
}

bool WindowsHid::HidGetCaps(HidHandle hid, HidCaps* out) {
    const auto device = devices_.Get(hid);
    return device && device->Caps(out);
}

bool WindowsHid::HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) {
    const auto device = devices_.Get(hid);
    return device && device->SetNumInputBuffers(count);
}

HidTransfer WindowsHid::HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                                 std::uint32_t timeoutMs) {
    const auto device = devices_.Get(hid);
    if (!device) return {kErrorInvalidHandle, 0};
    return device->Write(report, length, timeoutMs);
}

HidTransfer WindowsHid::HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                                std::uint32_t timeoutMs) {
    const auto device = devices_.Get(hid);
    if (!device) return {kErrorInvalidHandle, 0};
    return device->Read(report, length, timeoutMs);
}

}  // namespace platform::windows
