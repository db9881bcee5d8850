// The fixture's Linux half: the Linux backend over a umockdev testbed whose
// USB ports hold the simulated machine's drives.
#include "HidMachine.h"
#include "TestHost.h"
#include "TestLinuxPlatform.h"
#include "UmockdevTestbed.h"
#include "UsbTestbed.h"
#include "platform/Platform.h"
#include "platform/linux/LetterMap.h"

namespace hidtest {

namespace fs = std::filesystem;

namespace {
// Enough ports for the most drives a scenario attaches.
constexpr int kRootPorts = 15;
}  // namespace

struct HidMachine::NativeBed {
    explicit NativeBed(const fs::path& machine) : drives(machine), usb(testbed, machine) {
        testbed.SetCommandHandler(drives.Handler());
        usb.AddRootHub(kRootPorts);
    }
    // Goes last: the testbed answers with it until the testbed is gone.
    umockdev_harness::MachineDrives drives;
    umockdev_harness::Testbed testbed;
    linuxtest::UsbTestbed usb;
    int nextPort = 1;
};

HidMachine::HidMachine() = default;
HidMachine::~HidMachine() = default;

void HidMachine::StartNativeBed() {
    // Its own letter map, and a system bus that does not exist (so the volume
    // manager finds nothing mounted instead of asking the host's udisks2).
    testhost::SetEnv("XDG_STATE_HOME", (dir_ / "state").string());
    testhost::SetEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
    native_ = std::make_unique<NativeBed>(dir_ / "machine");
    platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
}

void HidMachine::StopNativeBed() {
    // Nothing of the testbed may outlive it in the platform.
    platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
    native_.reset();
    testhost::UnsetEnv("XDG_STATE_HOME");
    testhost::UnsetEnv("DBUS_SYSTEM_BUS_ADDRESS");
}

void HidMachine::PlugNative(const std::string& serial) {
    umockdev_harness::PresetLetters(dir_ / "machine", serial);
    native_->usb.PlugDrive(serial, "1-" + std::to_string(native_->nextPort++));
}

std::string HidMachine::NativeHidPath(const std::string& serial) {
    return native_->usb.HidNode(serial);
}

platform::sim::SimPlatform& HidMachine::NativeDriveSide() {
    return native_->usb.Drives();
}

void UseBackendInChild(const std::string& backendName, const fs::path& machine,
                       bool takeTurnsForLong) {
    if (backendName == BackendName(Backend::kSimulated)) {
        platform::UseSimulatedMachine(machine);
        if (takeTurnsForLong) platform::sim::Current()->SetShortestScaledWaitMs(kLongTurnMs);
        return;
    }
    // The testbed's directory, its preload and the letter map come with the
    // environment.
    auto os = std::make_unique<linuxtest::TestLinuxPlatform>();
    if (takeTurnsForLong) os->mutexWaitCapMs = kLongTurnMs;
    platform::Install(std::move(os));
}

void HidMachine::TakeTurnsForLong() {
    if (auto* os = dynamic_cast<linuxtest::TestLinuxPlatform*>(&platform::Get()))
        os->mutexWaitCapMs = kLongTurnMs;
    if (platform::sim::SimPlatform* os = platform::sim::Current())
        os->SetShortestScaledWaitMs(kLongTurnMs);
}

void HidMachine::HoldNextAnswer(const std::string& serial) {
    native_->usb.HoldNextAnswer(serial);
}

void HidMachine::ReleaseHeldReports(const std::string& serial) {
    native_->usb.ReleaseHeldReports(serial);
}

void HidMachine::OpenNodesToEveryUserButSg(bool busNodes) {
    native_->usb.OpenToEveryUserButSg(busNodes);
    const fs::path state = platform::linux::LetterMap::DefaultFile().parent_path();
    fs::create_directories(state);
    for (fs::path p = state; p != dir_.parent_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::all, fs::perm_options::add);
    }
    for (const auto& entry : fs::recursive_directory_iterator(state)) {
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
}

std::string HidMachine::UnprivilegedChildPrefix() const {
    // UMOCKDEV_DIR, XDG_STATE_HOME and the bus address are inherited.
    return "setpriv --reuid=65534 --regid=65534 --clear-groups env LD_PRELOAD=" +
           std::string(umockdev_harness::kPreloadLibrary) +
           " ASAN_OPTIONS=verify_asan_link_order=0 SVA_SIM_TIMESCALE=0";
}

std::uint64_t HidMachine::SgIoCount() const {
    return native_->testbed.SgIoCount();
}

}  // namespace hidtest
