// Choosing the backend, and what every backend offers by default.
#include <chrono>
#include <thread>

#include "platform/DrivelessPlatform.h"
#include "platform/sim/MachineStore.h"
#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

using namespace platform;

class BackendTest : public SimFixture {};

TEST_F(BackendTest, UseSimulatedMachineMakesGetReturnThatMachine) {
    AddDrive("B1", 7, 131072, {'E', 'F'});
    UseSimulatedMachine(dir_);
    ASSERT_NE(platform::sim::Current(), nullptr);
    EXPECT_EQ(platform::sim::Current()->MachineDir(), dir_);
    EXPECT_EQ(Get().GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5));

    Install(std::make_unique<DrivelessPlatform>());
    EXPECT_EQ(platform::sim::Current(), nullptr);
    EXPECT_EQ(Get().GetLogicalDrives(), 0u);
}

TEST_F(BackendTest, TimeScaleZeroMakesSleepInstant) {
    const auto start = std::chrono::steady_clock::now();
    platform_->Sleep(3600 * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BackendTest, VersionAndMembershipFollowTheMachineSettings) {
    struct Case {
        platform::sim::Os os;
        bool admin;
        std::uint32_t major, minor;
    };
    for (const Case c : {Case{platform::sim::Os::kXp, true, 5, 1}, Case{platform::sim::Os::kWin7, false, 6, 1},
                         Case{platform::sim::Os::kWin10, true, 10, 0}}) {
        ASSERT_TRUE(machine_->SetSettings({c.admin, c.os}));
        OsVersion version;
        ASSERT_TRUE(platform_->GetVersionEx(&version));
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.productType, kProductWorkstation);
        EXPECT_EQ(platform_->IsAdministratorMember(),
                  c.admin ? Membership::kMember : Membership::kNotMember);
    }
}

// Settings another program or an editor left with values of the wrong type read
// as no settings at all, as broken JSON does, instead of ending the process.
TEST_F(BackendTest, SettingsOfTheWrongTypeAreUnreadable) {
    for (const char* text : {R"({"administrator": "yes"})", R"({"os": 7})",
                             R"({"administrator": null, "os": "win10"})", R"({"os": ["xp"]})"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(platform::sim::WriteFileAtomically(dir_ / "machine.json", text));
        platform::sim::MachineStore store(dir_);
        platform::sim::MachineStore::Guard guard(store, false);
        EXPECT_FALSE(store.Settings().has_value());
    }
}

TEST_F(BackendTest, EventsWakeWaitersAndAutoResetAfterOneWait) {
    const Handle event = platform_->CreateEvent("HID_command_event", false, false);
    ASSERT_NE(event, kInvalidHandle);
    EXPECT_EQ(platform_->WaitForEvent(event, 0), WaitResult::kTimeout);
    std::thread setter([&] {
        const Handle same = platform_->CreateEvent("HID_command_event", false, false);
        platform_->SetEvent(same);
        platform_->CloseHandle(same);
    });
    EXPECT_EQ(platform_->WaitForEvent(event, kInfiniteWait), WaitResult::kSignaled);
    setter.join();
    EXPECT_EQ(platform_->WaitForEvent(event, 0), WaitResult::kTimeout);  // auto-reset
    platform_->CloseHandle(event);
}

TEST_F(BackendTest, WindowsListTheirCloseRequests) {
    const auto id = machine_->AddWindow("Removable Disk (F:)");
    machine_->AddWindow("F - backup");
    const auto windows = platform_->EnumerateTopLevelWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, "Removable Disk (F:)");
    EXPECT_TRUE(platform_->RequestCloseWindow(id));
    EXPECT_TRUE(platform_->RequestCloseWindow(id));
    EXPECT_FALSE(platform_->RequestCloseWindow(999));
    const auto recorded = machine_->Windows();
    EXPECT_EQ(recorded[0].closeRequests, 2);
    EXPECT_EQ(recorded[1].closeRequests, 0);
}

}  // namespace
}  // namespace simtest
