// Choosing the backend, and what every backend offers by default.
#include <chrono>
#include <optional>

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
    EXPECT_EQ(Get().drives().GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5));

    Install(std::make_unique<DrivelessPlatform>());
    EXPECT_EQ(platform::sim::Current(), nullptr);
    EXPECT_EQ(Get().drives().GetLogicalDrives(), 0u);
}

TEST_F(BackendTest, TimeScaleZeroMakesSleepInstant) {
    const auto start = std::chrono::steady_clock::now();
    platform_->sync().Sleep(3600 * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The facts the program branches on follow the machine's system: XP converts
// to NTFS in place, a Vista-family workstation filters an administrator's
// rights until elevation.
TEST_F(BackendTest, SystemFactsAndMembershipFollowTheMachineSettings) {
    struct Case {
        platform::sim::Os os;
        bool admin;
        bool convertsToNtfsInPlace, membershipUnreliable;
    };
    for (const Case c : {Case{platform::sim::Os::kXp, true, true, false},
                         Case{platform::sim::Os::kWin7, false, false, true},
                         Case{platform::sim::Os::kWin10, true, false, false}}) {
        ASSERT_TRUE(machine_->SetSettings({c.admin, c.os}));
        System& system = platform_->system();
        const std::optional<SystemFacts> facts = system.Facts();
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->convertsToNtfsInPlace, c.convertsToNtfsInPlace);
        EXPECT_EQ(facts->membershipUnreliable, c.membershipUnreliable);
        EXPECT_EQ(system.IsAdministratorMember(),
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

TEST_F(BackendTest, WindowsListTheirCloseRequests) {
    const auto id = machine_->AddWindow("Removable Disk (F:)");
    machine_->AddWindow("F - backup");
    Desktop& desktop = platform_->desktop();
    const auto windows = desktop.EnumerateTopLevelWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, "Removable Disk (F:)");
    EXPECT_TRUE(desktop.RequestCloseWindow(id));
    EXPECT_TRUE(desktop.RequestCloseWindow(id));
    EXPECT_FALSE(desktop.RequestCloseWindow(999));
    const auto recorded = machine_->Windows();
    EXPECT_EQ(recorded[0].closeRequests, 2);
    EXPECT_EQ(recorded[1].closeRequests, 0);
}

}  // namespace
}  // namespace simtest
