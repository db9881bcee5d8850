/*
 * Keeps the one backend the process works with and supplies the fallback answers of services a
 * backend does not implement. The first Get() picks a backend from the environment, unless
 * Install() has already put one in place; later calls only read an atomic pointer. Choosing and
 * replacing happen under one mutex, and ownership stays in a list that only grows. The fallbacks
 * report failure or emptiness through the normal return values, so callers need no separate test
 * for a missing service.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/SimPlatform.h"

namespace platform {

namespace {

// A local static, like the two below, so that it exists even when another file's static
// initialiser calls Get().
std::mutex& BackendMutex() {
    static std::mutex m;
    return m;
}
std::atomic<Platform*>& Current() {
    static std::atomic<Platform*> current{nullptr};
    return current;
}
// Every backend ever installed stays alive until the process ends: callers may
// still hold a reference to the one they got from Get() before a test replaced it.
std::vector<std::unique_ptr<Platform>>& Backends() {
    static std::vector<std::unique_ptr<Platform>> backends;
    return backends;
}

// The caller holds BackendMutex(). The raw pointer has to be stored before the move empties
// `backend`; the object itself stays at the same address when its owner moves into the list.
void InstallLocked(std::unique_ptr<Platform> backend) {
    Current().store(backend.get(), std::memory_order_release);
    Backends().push_back(std::move(backend));
}

// An unset or empty SVA_SIM, or one that names no machine directory, falls through to the Linux
// backend without a message.
std::unique_ptr<Platform> ChooseBackend() {
    const char* machine = std::getenv("SVA_SIM");
    if (machine != nullptr && *machine != '\0' && sim::IsMachineDirectory(machine)) {
        return std::make_unique<sim::SimPlatform>(machine);
    }
    return std::make_unique<host::LinuxPlatform>();
}

}  // namespace

// Double-checked: the acquire load pairs with the release store in InstallLocked, so a thread that
// sees the pointer also sees the finished backend. The second load, under the lock, catches a
// backend another thread installed while this one waited. ChooseBackend runs with the lock held,
// so a backend's constructor must not call Get() or Install().
Platform& Get() {
    Platform* current = Current().load(std::memory_order_acquire);
    if (current != nullptr) return *current;
    std::lock_guard<std::mutex> lock(BackendMutex());
    current = Current().load(std::memory_order_acquire);
    if (current == nullptr) {
        InstallLocked(ChooseBackend());
        current = Current().load(std::memory_order_acquire);
    }
    return *current;
}

// Unlike ChooseBackend, this does not test whether the path is a machine directory.
void UseSimulatedMachine(const std::filesystem::path& machineDir) {
    Install(std::make_unique<sim::SimPlatform>(machineDir));
}

void Install(std::unique_ptr<Platform> backend) {
    // Null is ignored and the current backend stays, so Get() can rely on a non-null pointer after
    // an install.
    if (!backend) return;
    std::lock_guard<std::mutex> lock(BackendMutex());
    InstallLocked(std::move(backend));
}

// ---------------------------------------------------------------- defaults
// A backend without a service answers as a system without that hardware would.

std::vector<std::string> Platform::EnumerateHidInterfaces() {
    return {};
}
// The error code is set along with the invalid handle, since callers read it to tell why an open
// failed; they may pass null.
Handle Platform::OpenHid(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}
bool Platform::HidGetAttributes(Handle, HidAttributes*) {
    return false;
}
bool Platform::HidGetSerialNumberString(Handle, std::u16string*) {
    return false;
}
bool Platform::HidGetIndexedString(Handle, std::uint32_t, std::u16string*) {
    return false;
}
bool Platform::HidGetCaps(Handle, HidCaps*) {
    return false;
}
bool Platform::HidSetNumInputBuffers(Handle, std::uint32_t) {
    return false;
}
HidTransfer Platform::HidWrite(Handle, const std::uint8_t*, std::size_t, std::uint32_t) {
    return {kErrorNotSupported, 0};
}
HidTransfer Platform::HidRead(Handle, std::uint8_t*, std::size_t, std::uint32_t) {
    return {kErrorNotSupported, 0};
}

std::vector<UsbHostController> Platform::EnumerateUsbHostControllers() {
    return {};
}
std::optional<std::string> Platform::GetRootHubName(const std::string&) {
    return std::nullopt;
}
Handle Platform::OpenUsbHub(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}
bool Platform::GetUsbNodeInformation(Handle, UsbNodeInformation*) {
    return false;
}
bool Platform::GetUsbConnectionInformation(Handle, std::uint32_t, UsbConnectionInformation*) {
    return false;
}
std::optional<std::string> Platform::GetUsbExternalHubName(Handle, std::uint32_t) {
    return std::nullopt;
}
std::optional<std::vector<std::uint8_t>> Platform::GetUsbDescriptorFromPort(Handle, std::uint32_t,
                                                                            const UsbSetupPacket&) {
    return std::nullopt;
}

std::vector<StorageInterface> Platform::EnumerateStorageInterfaces(StorageClass) {
    return {};
}
Handle Platform::OpenStorageInterface(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}

Handle Platform::CreateEvent(const std::string&, bool, bool) {
    return kInvalidHandle;
}
bool Platform::SetEvent(Handle) {
    return false;
}
bool Platform::ResetEvent(Handle) {
    return false;
}
// kFailed and not kTimeout: there is no event that a longer wait could still see signalled.
WaitResult Platform::WaitForEvent(Handle, std::uint32_t) {
    return WaitResult::kFailed;
}

void Platform::NotifyVolumeChanged(char) {}

ToolRun Platform::RunHiddenAndWait(const std::string&) {
    return {kErrorNotSupported, 0};
}

std::vector<TopLevelWindow> Platform::EnumerateTopLevelWindows() {
    return {};
}
bool Platform::RequestCloseWindow(std::uint64_t) {
    return false;
}

// 0 means no subscription, the same answer DeviceMonitor::Subscribe gives when it cannot start.
int Platform::SubscribeDeviceChanges(DeviceChangeCallback) {
    return 0;
}
void Platform::UnsubscribeDeviceChanges(int) {}

}  // namespace platform
