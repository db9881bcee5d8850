// The choice of backend. It sits above the backends, so that the interface they
// implement (Platform.cpp) never needs to know them.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "hostio/HostFile.h"
#include "platform/DrivelessPlatform.h"
#include "platform/Platform.h"
#if defined(_WIN32) && defined(STRONGBOX_WINDOWS_BACKEND)
#include "platform/windows/WindowsPlatform.h"
#elif !defined(_WIN32)
#include "platform/linux/LinuxPlatform.h"
#endif
#include "platform/sim/MachineStore.h"
#include "platform/sim/SimPlatform.h"

namespace platform {

namespace {

// The backend of the system we run on, for when no simulated machine is named.
#if defined(_WIN32) && defined(STRONGBOX_WINDOWS_BACKEND)
using HostBackend = windows::WindowsPlatform;
#elif defined(_WIN32)
using HostBackend = DrivelessPlatform;  // until the Windows backend is built in
#else
using HostBackend = linux::LinuxPlatform;
#endif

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

void InstallLocked(std::unique_ptr<Platform> backend) {
    Current().store(backend.get(), std::memory_order_release);
    Backends().push_back(std::move(backend));
}

std::unique_ptr<Platform> ChooseBackend() {
    const char* machine = std::getenv("SVA_SIM");
    if (machine != nullptr && *machine != '\0' && sim::IsMachineDirectory(machine)) {
        return std::make_unique<sim::SimPlatform>(machine);
    }
    return std::make_unique<HostBackend>();
}

}  // namespace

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

std::optional<std::string> BackendProblem() {
    const char* machine = std::getenv("SVA_SIM");
    if (machine == nullptr || *machine == '\0') return std::nullopt;
    if (!sim::IsMachineDirectory(machine)) {
        return "SVA_SIM names " + std::string(machine) +
               ", which is not a simulated machine (no machine.json): no drive is reachable";
    }
    if (auto* simulated = dynamic_cast<sim::SimPlatform*>(Current().load())) {
        return simulated->Problem();
    }
    sim::MachineStore store(machine);
    sim::MachineStore::Guard guard(store, false);
    return store.CheckAll();
}

void OpenClosedStandardStreams() {
    hostio::OpenClosedStandardStreams();
}

void UseSimulatedMachine(const std::filesystem::path& machineDir) {
    Install(std::make_unique<sim::SimPlatform>(machineDir));
}

void Install(std::unique_ptr<Platform> backend) {
    if (!backend) return;
    std::lock_guard<std::mutex> lock(BackendMutex());
    InstallLocked(std::move(backend));
}

}  // namespace platform
