#include "platform/windows/WindowsPlatform.h"

#include <cctype>
#include <thread>

#include "platform/DrivePath.h"
#include "platform/Text.h"
#include "platform/TimeScale.h"
#include "platform/windows/DesktopWindows.h"
#include "platform/windows/DeviceInterfaces.h"
#include "platform/windows/DeviceNotifier.h"
#include "platform/windows/HidInterface.h"
#include "platform/windows/KernelObjects.h"
#include "platform/windows/SystemInfo.h"
#include "platform/windows/UsbHubs.h"
#include "platform/windows/Volumes.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

namespace fs = std::filesystem;

struct WindowsPlatform::Object {
    Kind kind;
    win::OwnedHandle handle;
    std::unique_ptr<win::HidInterface> hid;  // kHid only
};

namespace {


}  // namespace

WindowsPlatform::WindowsPlatform() = default;
WindowsPlatform::~WindowsPlatform() = default;

std::shared_ptr<WindowsPlatform::Object> WindowsPlatform::Find(Handle handle, Kind kind) const {
    auto object = objects_.Get(handle);
    return object && object->kind == kind ? object : nullptr;
}

// ---------------------------------------------------------------- volumes

Handle WindowsPlatform::OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                   std::uint32_t* error) {
    win::OwnedHandle volume = win::OpenVolumePath(letter, access, flags, error);
    if (!volume.Valid()) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kVolume, std::move(volume), {}}));
}

bool WindowsPlatform::CloseHandle(Handle handle) {
    return objects_.Remove(handle) != nullptr;
}

bool WindowsPlatform::LockVolume(Handle volume) {
    const auto v = Find(volume, Kind::kVolume);
    return v && win::VolumeControl(v->handle.Get(), FSCTL_LOCK_VOLUME);
}

bool WindowsPlatform::UnlockVolume(Handle volume) {
    const auto v = Find(volume, Kind::kVolume);
    return v && win::VolumeControl(v->handle.Get(), FSCTL_UNLOCK_VOLUME);
}

bool WindowsPlatform::DismountVolume(Handle volume) {
    const auto v = Find(volume, Kind::kVolume);
    return v && win::VolumeControl(v->handle.Get(), FSCTL_DISMOUNT_VOLUME);
}

std::uint32_t WindowsPlatform::ScsiPassThrough(Handle volume, ScsiPassThroughRequest& request) {
    const auto v = Find(volume, Kind::kVolume);
    return v ? win::PassThrough(v->handle.Get(), request) : kErrorInvalidHandle;
}

std::uint32_t WindowsPlatform::GetStorageDeviceNumber(Handle volume, StorageDeviceNumber* out) {
    auto v = Find(volume, Kind::kVolume);
    if (!v) v = Find(volume, Kind::kStorage);
    return v ? win::StorageNumber(v->handle.Get(), out) : kErrorInvalidHandle;
}

std::uint32_t WindowsPlatform::GetLogicalDrives() {
    return ::GetLogicalDrives();
}

DriveType WindowsPlatform::GetDriveType(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    return static_cast<DriveType>(::GetDriveTypeA(root.c_str()));
}

std::uint32_t WindowsPlatform::GetDiskFreeSpace(char letter, DiskFreeSpace* out) {
    return win::FreeSpace(letter, out);
}

std::optional<fs::path> WindowsPlatform::ResolveDrivePath(std::string_view drivePath) {
    const auto parsed = ParseDrivePath(drivePath);
    if (!parsed) return std::nullopt;
    fs::path path = std::string(1, parsed->letter) + ":\\";
    for (const auto& part : parsed->components) path /= win::Wide(part);
    return path;
}

std::optional<char> WindowsPlatform::DriveLetterOfPath(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(absolute.c_str(), volume, MAX_PATH + 1)) return std::nullopt;
    // A volume mounted in a folder, or a network share, has no letter of its own.
    if (!std::iswalpha(volume[0]) || volume[1] != L':' || volume[2] != L'\\' || volume[3] != 0)
        return std::nullopt;
    return Upper(static_cast<char>(volume[0]));
}

// ---------------------------------------------------------------- version and privilege

bool WindowsPlatform::GetVersionEx(OsVersion* out) {
    return win::Version(out);
}

Membership WindowsPlatform::IsAdministratorMember() {
    return win::AdministratorMembership();
}

// ---------------------------------------------------------------- HID

std::vector<std::string> WindowsPlatform::EnumerateHidInterfaces() {
    return win::HidInterfacePaths();
}

Handle WindowsPlatform::OpenHid(const std::string& path, std::uint32_t* error) {
    auto device = win::HidInterface::Open(path, error);
    if (!device) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kHid, {}, std::move(device)}));
}

bool WindowsPlatform::HidGetAttributes(Handle hid, HidAttributes* out) {
    const auto h = Find(hid, Kind::kHid);
    return h && h->hid->Attributes(out);
}

bool WindowsPlatform::HidGetSerialNumberString(Handle hid, std::u16string* out) {
    const auto h = Find(hid, Kind::kHid);
    return h && h->hid->SerialNumber(out);
}

bool WindowsPlatform::HidGetIndexedString(Handle hid, std::uint32_t index, std::u16string* out) {
    const auto h = Find(hid, Kind::kHid);
    return h && h->hid->IndexedString(index, out);
}

bool WindowsPlatform::HidGetCaps(Handle hid, HidCaps* out) {
    const auto h = Find(hid, Kind::kHid);
    return h && h->hid->Caps(out);
}

bool WindowsPlatform::HidSetNumInputBuffers(Handle hid, std::uint32_t count) {
    const auto h = Find(hid, Kind::kHid);
    return h && h->hid->SetNumInputBuffers(count);
}

HidTransfer WindowsPlatform::HidWrite(Handle hid, const std::uint8_t* report, std::size_t length,
                                      std::uint32_t timeoutMs) {
    const auto h = Find(hid, Kind::kHid);
    if (!h) return {kErrorInvalidHandle, 0};
    return h->hid->Write(report, length, timeoutMs);
}

HidTransfer WindowsPlatform::HidRead(Handle hid, std::uint8_t* report, std::size_t length,
                                     std::uint32_t timeoutMs) {
    const auto h = Find(hid, Kind::kHid);
    if (!h) return {kErrorInvalidHandle, 0};
    return h->hid->Read(report, length, timeoutMs);
}

// ---------------------------------------------------------------- USB

std::vector<UsbHostController> WindowsPlatform::EnumerateUsbHostControllers() {
    return win::HostControllers();
}

std::optional<std::string> WindowsPlatform::GetRootHubName(const std::string& controllerPath) {
    return win::RootHubName(controllerPath);
}

Handle WindowsPlatform::OpenUsbHub(const std::string& hubName, std::uint32_t* error) {
    win::OwnedHandle hub = win::OpenHub(hubName, error);
    if (!hub.Valid()) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kHub, std::move(hub), {}}));
}

bool WindowsPlatform::GetUsbNodeInformation(Handle hub, UsbNodeInformation* out) {
    const auto h = Find(hub, Kind::kHub);
    return h && win::NodeInformation(h->handle.Get(), out);
}

bool WindowsPlatform::GetUsbConnectionInformation(Handle hub, std::uint32_t port,
                                                  UsbConnectionInformation* out) {
    const auto h = Find(hub, Kind::kHub);
    return h && win::ConnectionInformation(h->handle.Get(), port, out);
}

std::optional<std::string> WindowsPlatform::GetUsbExternalHubName(Handle hub, std::uint32_t port) {
    const auto h = Find(hub, Kind::kHub);
    if (!h) return std::nullopt;
    return win::ExternalHubName(h->handle.Get(), port);
}

std::optional<std::vector<std::uint8_t>> WindowsPlatform::GetUsbDescriptorFromPort(
    Handle hub, std::uint32_t port, const UsbSetupPacket& setup) {
    const auto h = Find(hub, Kind::kHub);
    if (!h) return std::nullopt;
    return win::DescriptorFromPort(h->handle.Get(), port, setup);
}

// ---------------------------------------------------------------- storage interfaces

std::vector<StorageInterface> WindowsPlatform::EnumerateStorageInterfaces(StorageClass cls) {
    const GUID& guid =
        cls == StorageClass::kCdrom ? GUID_DEVINTERFACE_CDROM : GUID_DEVINTERFACE_DISK;
    std::vector<StorageInterface> out;
    for (auto& i : win::PresentInterfaces(guid, true)) {
        out.push_back({std::move(i.path), std::move(i.parentId)});
    }
    return out;
}

// No access rights: the handle answers queries (the storage device number)
// and never keeps anyone else from the disk.
Handle WindowsPlatform::OpenStorageInterface(const std::string& interfacePath,
                                             std::uint32_t* error) {
    win::OwnedHandle device = win::OpenDevicePath(interfacePath, 0, FILE_ATTRIBUTE_NORMAL, error);
    if (!device.Valid()) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kStorage, std::move(device), {}}));
}

// ---------------------------------------------------------------- kernel objects

Handle WindowsPlatform::CreateNamedMutex(const std::string& name) {
    win::OwnedHandle mutex = win::NamedMutex(name);
    if (!mutex.Valid()) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kMutex, std::move(mutex), {}}));
}

WaitResult WindowsPlatform::WaitForMutex(Handle mutex, std::uint32_t timeoutMs) {
    const auto m = Find(mutex, Kind::kMutex);
    return m ? win::Wait(m->handle.Get(), timeoutMs) : WaitResult::kFailed;
}

bool WindowsPlatform::ReleaseMutex(Handle mutex) {
    const auto m = Find(mutex, Kind::kMutex);
    return m && ::ReleaseMutex(m->handle.Get());
}

Handle WindowsPlatform::CreateEvent(const std::string& name, bool manualReset, bool initialState) {
    win::OwnedHandle event = win::NamedEvent(name, manualReset, initialState);
    if (!event.Valid()) return kInvalidHandle;
    return objects_.Add(std::make_shared<Object>(Object{Kind::kEvent, std::move(event), {}}));
}

bool WindowsPlatform::SetEvent(Handle event) {
    const auto e = Find(event, Kind::kEvent);
    return e && ::SetEvent(e->handle.Get());
}

bool WindowsPlatform::ResetEvent(Handle event) {
    const auto e = Find(event, Kind::kEvent);
    return e && ::ResetEvent(e->handle.Get());
}

WaitResult WindowsPlatform::WaitForEvent(Handle event, std::uint32_t timeoutMs) {
    const auto e = Find(event, Kind::kEvent);
    return e ? win::Wait(e->handle.Get(), timeoutMs) : WaitResult::kFailed;
}

// Pauses follow SVA_SIM_TIMESCALE as on the other backends, so that the
// scenarios tests run never wait for real; without it a pause lasts its time.
void WindowsPlatform::Sleep(std::uint32_t ms) {
    ScaledSleep(ms);
}

// ---------------------------------------------------------------- shell and windows

ToolRun WindowsPlatform::RunHiddenAndWait(const std::string& commandLine) {
    return win::RunHidden(commandLine);
}

void WindowsPlatform::NotifyVolumeChanged(char letter) {
    win::NotifyShell(Upper(letter));
}

std::vector<TopLevelWindow> WindowsPlatform::EnumerateTopLevelWindows() {
    return win::TopLevelWindows();
}

bool WindowsPlatform::RequestCloseWindow(std::uint64_t id) {
    return win::PostClose(id);
}

int WindowsPlatform::SubscribeDeviceChanges(DeviceChangeCallback callback) {
    std::lock_guard<std::mutex> lock(notifierMutex_);
    if (!notifier_) notifier_ = std::make_unique<win::DeviceNotifier>();
    return notifier_->Subscribe(std::move(callback));
}

void WindowsPlatform::UnsubscribeDeviceChanges(int token) {
    std::lock_guard<std::mutex> lock(notifierMutex_);
    if (notifier_) notifier_->Unsubscribe(token);
}

std::uintptr_t WindowsPlatform::DeviceChangeWindow() {
    std::lock_guard<std::mutex> lock(notifierMutex_);
    return notifier_ ? reinterpret_cast<std::uintptr_t>(notifier_->Window()) : 0;
}

void WindowsPlatform::DebugOutput(std::u16string_view text) {
    const std::wstring wide(text.begin(), text.end());
    ::OutputDebugStringW(wide.c_str());
}

}  // namespace platform::windows
