/*
 * Lets one test body drive HID commands against either the simulated machine or a native testbed.
 * SetUp builds the machine first and then installs it as the platform or starts the testbed over
 * it; drives are added after that. Helpers find a drive by its serial number: HidPath asks the
 * backend for the path, State supplies the layout, and Address and Send hand both to the SDK.
 */
#include "HidMachine.h"

#include <cstring>

#include "platform/Platform.h"
#include "platform/sim/SimHidDevices.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CDeviceIO.h"

namespace hidtest {

void HidMachine::SetUp() {
    platform::sim::MachineSettings settings;
    // Read only here, so a test that needs administrator rights must set the flag before SetUp
    // runs.
    settings.administrator = administrator_;
    settings.os = platform::sim::Os::kWin10;
    // A fatal failure inside a helper ends only that helper; the wrapper makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(MakeMachine("sva-hid", settings));
    if (!Native()) {
        InstallMachine();
        ASSERT_NE(platform::sim::Current(), nullptr);
        return;
    }
    StartNativeBed();
}

void HidMachine::TearDown() {
    // The testbed goes first because it serves the drives of the machine removed next.
    if (Native()) StopNativeBed();
    RemoveMachine();
}

emu::DriveConfig HidMachine::Config(const std::string& serial, int mode, int layout) {
    emu::DriveConfig config = DriveOfMode(serial, mode, 1u << 18);  // 128 MiB
    config.hidLayout = layout;
    return config;
}

void HidMachine::AddDrive(const emu::DriveConfig& config, bool hidIdentity,
                          const std::vector<char>& letters) {
    ASSERT_NO_FATAL_FAILURE(AttachDrive(config, letters));
    // Changed before the drive is plugged in, so the testbed shows the HID identity from the
    // start.
    if (hidIdentity) Modify(config.serial, [](emu::DriveState& s) { s.hidIdentity = true; });
    if (Native()) PlugNative(config.serial);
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
    // The length includes the terminating zero.
    io.SetHidPath(path.c_str(), path.size() + 1,
                  static_cast<std::uint8_t>(State(serial).config.hidLayout));
    io.SetHidTimeout(hidTimeoutMs);
    return io.SendCommand(cdb, direction, data, length, 10);
}

}  // namespace hidtest
