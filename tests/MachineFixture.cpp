/*
 * Gives a test its own folder and simulated machine, and passes drive changes on to that machine.
 * MakeMachine comes first, since the drive methods dereference machine_ and the others work from
 * root_. Failures surface as gtest assertions carrying the machine's error text.
 */
#include "MachineFixture.h"

#include <cctype>
#include <random>

#include "platform/Platform.h"

namespace fs = std::filesystem;

void MachineFixture::MakeMachine(const std::string& prefix,
                                 const platform::sim::MachineSettings& settings) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized names contain slashes, which would name nested folders:
    // "Backends/ResizeTest.Case/Linux" becomes "Backends_ResizeTest_Case_Linux".
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    // A folder no other test, and no earlier run of this one, has: tests run
    // side by side, and a failed test leaves its folder behind.
    std::random_device random;
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        const fs::path folder =
            fs::temp_directory_path() / (prefix + "-" + name + "-" + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so root_ is set only to
        // one made here; otherwise the next round draws another number.
        if (fs::create_directory(folder, ec)) root_ = folder;
    }
    ASSERT_FALSE(root_.empty()) << "no folder for the test: " << ec.message();
    std::string error;
    machine_ = platform::sim::Machine::Create(MachineDir(), settings, &error);
    ASSERT_TRUE(machine_) << error;
}

void MachineFixture::InstallMachine() const {
    platform::UseSimulatedMachine(MachineDir());
}

void MachineFixture::RemoveMachine() {
    // The machine goes before the folder it was created in.
    machine_.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ec);
}

emu::DriveConfig MachineFixture::DriveOfMode(const std::string& serial, int mode,
                                             std::uint64_t capacitySectors,
                                             std::uint32_t unitSectors) {
    emu::DriveConfig config;
    config.serial = serial;
    config.mode = mode;
    config.capacitySectors = capacitySectors;
    config.unitSectors = unitSectors;
    return config;
}

void MachineFixture::AttachDrive(const emu::DriveConfig& config, const std::vector<char>& letters) {
    std::string error;
    ASSERT_TRUE(machine_->AddDrive(config, letters, &error)) << error;
}

void MachineFixture::Modify(const std::string& serial,
                            const std::function<void(emu::DriveState&)>& change) {
    std::string error;
    ASSERT_TRUE(machine_->ModifyDrive(serial, change, &error)) << error;
}

emu::DriveState MachineFixture::State(const std::string& serial) {
    auto drive = machine_->Drive(serial);
    // ASSERT_TRUE needs a void function, so a missing drive is recorded as a failure and the
    // caller continues with a default state.
    EXPECT_TRUE(drive);
    return drive ? drive->state : emu::DriveState{};
}
