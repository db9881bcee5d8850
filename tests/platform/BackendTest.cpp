// Choosing the backend, and what every backend offers by default.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/MachineStore.h"
#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

using namespace platform;

class BackendTest : public SimFixture {};

TEST_F(BackendTest, UseSimulatedMachineMakesGetReturnThatMachine) {
    AddDrive("B1", 7, 131072, {'E', 'F'});
    UseSimulatedMachine(dir_);
    ASSERT_NE(sim::Current(), nullptr);
    EXPECT_EQ(sim::Current()->MachineDir(), dir_);
    EXPECT_EQ(Get().GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5));

    Install(std::make_unique<host::LinuxPlatform>());
    EXPECT_EQ(sim::Current(), nullptr);
    EXPECT_NE(host::Current(), nullptr);
    EXPECT_EQ(Get().GetLogicalDrives() & (1u << 2), 1u << 2);  // C: the system disk
}

// On a host without our drives (this test runs outside any testbed).
TEST(LinuxBackendTest, ReportsTheSystemDiskAndTheHostsPrivilege) {
    host::LinuxPlatform native;
    std::uint32_t error = 0;
    EXPECT_EQ(native.GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(native.GetDriveType('C'), kDriveFixed);
    EXPECT_EQ(native.OpenVolume('E', kAccessRead, 0, &error), kInvalidHandle);
    EXPECT_EQ(error, kErrorFileNotFound);
    OsVersion version;
    ASSERT_TRUE(native.GetVersionEx(&version));
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.productType, kProductWorkstation);
    EXPECT_EQ(native.IsAdministratorMember(),
              geteuid() == 0 ? Membership::kMember : Membership::kNotMember);
}

// Services a backend does not have answer like a system without that hardware.
// This machine has no USB or HID devices: every service finds nothing.
TEST(LinuxBackendTest, ServicesWithoutHardwareFindNothing) {
    host::LinuxPlatform native;
    std::uint32_t error = 0;
    EXPECT_TRUE(native.EnumerateHidInterfaces().empty());
    EXPECT_EQ(native.OpenHid("/dev/hidraw99", &error), kInvalidHandle);
    EXPECT_EQ(error, kErrorFileNotFound);
    error = 0;
    EXPECT_EQ(native.OpenUsbHub("usb99", &error), kInvalidHandle);
    EXPECT_EQ(error, kErrorFileNotFound);
    error = 0;
    EXPECT_EQ(native.OpenStorageInterface("disk#x", &error), kInvalidHandle);
    EXPECT_EQ(error, kErrorFileNotFound);
    EXPECT_TRUE(native.EnumerateUsbHostControllers().empty());
    EXPECT_TRUE(native.EnumerateStorageInterfaces(StorageClass::kDisk).empty());
    std::uint8_t report[65] = {};
    EXPECT_EQ(native.HidWrite(kInvalidHandle, report, sizeof report, 10).error,
              kErrorInvalidHandle);
    EXPECT_EQ(native.RunHiddenAndWait("format E: /FS:NTFS").exitCode, 1u);  // no such volume
    EXPECT_EQ(native.RunHiddenAndWait("convert E: /FS:NTFS").error, kErrorFileNotFound);
    EXPECT_TRUE(native.EnumerateTopLevelWindows().empty());
}

TEST(LinuxBackendTest, NamedMutexExcludesOtherThreadsAndNestsForItsOwner) {
    host::LinuxPlatform native;
    const std::string name = "platform-test-" + std::to_string(getpid());
    const Handle mine = native.CreateNamedMutex(name);
    ASSERT_NE(mine, kInvalidHandle);
    ASSERT_EQ(native.WaitForMutex(mine, 0), WaitResult::kSignaled);
    EXPECT_EQ(native.WaitForMutex(mine, 0), WaitResult::kSignaled);  // owner again

    WaitResult other = WaitResult::kFailed;
    std::thread([&] {
        const Handle theirs = native.CreateNamedMutex(name);
        other = native.WaitForMutex(theirs, 0);
        native.CloseHandle(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kTimeout);

    EXPECT_TRUE(native.ReleaseMutex(mine));
    EXPECT_TRUE(native.ReleaseMutex(mine));
    EXPECT_FALSE(native.ReleaseMutex(mine));  // no longer owned
    std::thread([&] {
        const Handle theirs = native.CreateNamedMutex(name);
        other = native.WaitForMutex(theirs, 0);
        native.ReleaseMutex(theirs);
        native.CloseHandle(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kSignaled);
    native.CloseHandle(mine);
}

TEST_F(BackendTest, TimeScaleZeroMakesSleepInstant) {
    const auto start = std::chrono::steady_clock::now();
    platform_->Sleep(3600 * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BackendTest, VersionAndMembershipFollowTheMachineSettings) {
    struct Case {
        sim::Os os;
        bool admin;
        std::uint32_t major, minor;
    };
    for (const Case c : {Case{sim::Os::kXp, true, 5, 1}, Case{sim::Os::kWin7, false, 6, 1},
                         Case{sim::Os::kWin10, true, 10, 0}}) {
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
        ASSERT_TRUE(sim::WriteFileAtomically(dir_ / "machine.json", text));
        sim::MachineStore store(dir_);
        sim::MachineStore::Guard guard(store, false);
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
