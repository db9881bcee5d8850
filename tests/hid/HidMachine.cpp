#include "HidMachine.h"

#include <cstring>
#include <thread>

#include "TestLinuxPlatform.h"
#include "UmockdevTestbed.h"
#include "UsbTestbed.h"
#include "platform/Platform.h"
#include "platform/sim/SimHidDevices.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CDeviceIO.h"

namespace hidtest {

namespace fs = std::filesystem;

namespace {
// Enough ports for the most drives a scenario attaches.
constexpr int kRootPorts = 15;
}  // namespace

std::string BackendName(Backend backend) {
    return backend == Backend::kSim ? "Sim" : "Linux";
}

HidMachine::HidMachine() = default;
HidMachine::~HidMachine() = default;

void HidMachine::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() /
           ("sva-hid-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
            "-" + name);
    fs::remove_all(dir_);
    sim::MachineSettings settings;
    settings.administrator = administrator_;
    settings.os = sim::Os::kWin10;
    std::string error;
    machine_ = sim::Machine::Create(dir_ / "machine", settings, &error);
    ASSERT_TRUE(machine_) << error;
    if (!Native()) {
        platform::UseSimulatedMachine(dir_ / "machine");
        ASSERT_NE(sim::Current(), nullptr);
        return;
    }
    // Its own letter map, and a system bus that does not exist (so the volume
    // manager finds nothing mounted instead of asking the host's udisks2).
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    testbed_ = std::make_unique<umockdev_harness::Testbed>();
    machineDrives_ = std::make_unique<umockdev_harness::MachineDrives>(dir_ / "machine");
    testbed_->SetCommandHandler(machineDrives_->Handler());
    bed_ = std::make_unique<linuxtest::UsbTestbed>(*testbed_, dir_ / "machine");
    bed_->AddRootHub(kRootPorts);
    platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
}

void HidMachine::TearDown() {
    // Nothing of the testbed may outlive it in the platform.
    if (Native()) platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
    bed_.reset();
    testbed_.reset();
    machineDrives_.reset();
    machine_.reset();
    if (Native()) {
        unsetenv("XDG_STATE_HOME");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

emu::DriveConfig HidMachine::Config(const std::string& serial, int mode, int layout) {
    emu::DriveConfig config;
    config.serial = serial;
    config.mode = mode;
    config.hidLayout = layout;
    config.capacitySectors = 1u << 18;  // 128 MiB
    return config;
}

void HidMachine::AddDrive(const emu::DriveConfig& config, bool hidIdentity,
                          const std::vector<char>& letters) {
    std::string error;
    ASSERT_TRUE(machine_->AddDrive(config, letters, &error)) << error;
    if (hidIdentity) Modify(config.serial, [](emu::DriveState& s) { s.hidIdentity = true; });
    if (!Native()) return;
    umockdev_harness::PresetLetters(dir_ / "machine", config.serial);
    bed_->PlugDrive(config.serial, "1-" + std::to_string(nextPort_++));
}

void HidMachine::Modify(const std::string& serial,
                        const std::function<void(emu::DriveState&)>& change) {
    std::string error;
    ASSERT_TRUE(machine_->ModifyDrive(serial, change, &error)) << error;
}

emu::DriveState HidMachine::State(const std::string& serial) {
    auto drive = machine_->Drive(serial);
    return drive ? drive->state : emu::DriveState{};
}

std::string HidMachine::HidPath(const std::string& serial) {
    if (Native()) return bed_->HidNode(serial);
    for (const std::string& path : platform::Get().EnumerateHidInterfaces()) {
        if (sim::SimHidDevices::SerialOfPath(path) == serial) return path;
    }
    return {};
}

sim::SimPlatform& HidMachine::DriveSide() {
    return Native() ? bed_->Drives() : *sim::Current();
}

void HidMachine::Address(CSCSIFunction& fn, const std::string& serial) {
    const std::string path = HidPath(serial);
    ASSERT_FALSE(path.empty());
    char field[kHidPathSize] = {};
    std::memcpy(field, path.data(), path.size());
    ASSERT_EQ(fn.SetHidPath(field, sizeof field,
                            static_cast<std::uint8_t>(State(serial).config.hidLayout)),
              0);
}

int HidMachine::Send(const std::string& serial, const std::uint8_t* cdb, int direction, void* data,
                     std::uint32_t length, std::uint32_t hidTimeoutMs) {
    const std::string path = HidPath(serial);
    CDeviceIO io;
    io.SetHidPath(path.c_str(), path.size() + 1,
                  static_cast<std::uint8_t>(State(serial).config.hidLayout));
    io.SetHidTimeout(hidTimeoutMs);
    return io.SendCommand(cdb, direction, data, length, 10);
}

}  // namespace hidtest
