#include "HidMachine.h"

#include <thread>

#include "platform/Platform.h"
#include "platform/sim/SimHidDevices.h"

namespace hidtest {

namespace fs = std::filesystem;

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
    platform::UseSimulatedMachine(dir_ / "machine");
    ASSERT_NE(sim::Current(), nullptr);
}

void HidMachine::TearDown() {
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
    for (const std::string& path : platform::Get().EnumerateHidInterfaces()) {
        if (sim::SimHidDevices::SerialOfPath(path) == serial) return path;
    }
    return {};
}

}  // namespace hidtest
