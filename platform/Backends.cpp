// The choice of backend. It sits above the backends, so that the interface they
// implement (Platform.cpp) never needs to know them.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/Platform.h"
#include "platform/native/NativePlatform.h"
#include "platform/sim/SimPlatform.h"

namespace platform {

namespace {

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
    return std::make_unique<NativePlatform>();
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

void UseSimulatedMachine(const std::filesystem::path& machineDir) {
    Install(std::make_unique<sim::SimPlatform>(machineDir));
}

void Install(std::unique_ptr<Platform> backend) {
    if (!backend) return;
    std::lock_guard<std::mutex> lock(BackendMutex());
    InstallLocked(std::move(backend));
}

}  // namespace platform
