#include "HidMachine.h"

#include <cstring>
#include <thread>

#include "platform/Platform.h"
#include "platform/sim/SimHidDevices.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CDeviceIO.h"

namespace hidtest {

namespace fs = std::filesystem;

std::string BackendName(Backend backend) {
    return backend == Backend::kSim ? "Sim" : "Linux";
}

void HidMachine::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() /
           ("sva-hid-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
            "-" + name);
    fs::remove_all(dir_);
    platform::sim::MachineSettings settings;
    settings.administrator = administrator_;
    settings.os = platform::sim::Os::kWin10;
    std::string error;
    machine_ = platform::sim::Machine::Create(dir_ / "machine", settings, &error);
    ASSERT_TRUE(machine_) << error;
    if (!Native()) {
        platform::UseSimulatedMachine(dir_ / "machine");
        ASSERT_NE(platform::sim::Current(), nullptr);
        return;
    }
    StartNativeBed();
}

void HidMachine::TearDown() {
    if (Native()) StopNativeBed();
    machine_.reset();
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
    if (Native()) PlugNative(config.serial);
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
    if (Native()) return NativeHidPath(serial);
    for (const std::string& path : platform::Get().hid().EnumerateHidInterfaces()) {
        if (platform::sim::SimHidDevices::SerialOfPath(path) == serial) return path;
    }
    return {};
}

platform::sim::SimPlatform& HidMachine::DriveSide() {
    return Native() ? NativeDriveSide() : *platform::sim::Current();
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
