// The Linux backend on a host without our drives.
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/LinuxPlatform.h"

namespace simtest {
namespace {

using namespace platform;

// On a host without our drives (this test runs outside any testbed).
TEST(LinuxBackendTest, ReportsTheSystemDiskAndTheHostsPrivilege) {
    // Install makes this the backend that Get returns. The checks below use a second, separate
    // instance, so they do not depend on the installed one.
    Install(std::make_unique<host::LinuxPlatform>());
    EXPECT_NE(host::Current(), nullptr);
    EXPECT_EQ(Get().GetLogicalDrives() & (1u << 2), 1u << 2);  // C: the system disk

    host::LinuxPlatform native;
    std::uint32_t error = 0;
    // Exact equality here: without our drives, no letter but C may be reported.
    EXPECT_EQ(native.GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(native.GetDriveType('C'), kDriveFixed);
    EXPECT_EQ(native.OpenVolume('E', kAccessRead, 0, &error), kInvalidHandle);
    EXPECT_EQ(error, kErrorFileNotFound);
    OsVersion version;
    ASSERT_TRUE(native.GetVersionEx(&version));
    // The program is told a Windows-style version, 10 and workstation, whatever the Linux host
    // runs.
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.productType, kProductWorkstation);
    // Root counts as an administrator, judged by the effective user id.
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
    // Cleared before each open so that the code checked afterwards was set by that call and not
    // left by the one before.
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
    // The two tools report a missing volume in different fields: format through its exit code,
    // convert through the error.
    EXPECT_EQ(native.RunHiddenAndWait("format E: /FS:NTFS").exitCode, 1u);  // no such volume
    EXPECT_EQ(native.RunHiddenAndWait("convert E: /FS:NTFS").error, kErrorFileNotFound);
    EXPECT_TRUE(native.EnumerateTopLevelWindows().empty());
}

TEST(LinuxBackendTest, NamedMutexExcludesOtherThreadsAndNestsForItsOwner) {
    host::LinuxPlatform native;
    // The process id keeps test runs going on at the same time from sharing one mutex.
    const std::string name = "platform-test-" + std::to_string(getpid());
    const Handle mine = native.CreateNamedMutex(name);
    ASSERT_NE(mine, kInvalidHandle);
    ASSERT_EQ(native.WaitForMutex(mine, 0), WaitResult::kSignaled);
    // Waiting again as the owner succeeds at once but adds a level, so two releases are needed
    // before another thread can get in.
    EXPECT_EQ(native.WaitForMutex(mine, 0), WaitResult::kSignaled);  // owner again

    WaitResult other = WaitResult::kFailed;
    // Ownership goes by thread, so the rival has to be a real second thread with its own handle.
    // Joining at once makes it safe to read other afterwards.
    std::thread([&] {
        const Handle theirs = native.CreateNamedMutex(name);
        other = native.WaitForMutex(theirs, 0);
        native.CloseHandle(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kTimeout);

    EXPECT_TRUE(native.ReleaseMutex(mine));
    EXPECT_TRUE(native.ReleaseMutex(mine));
    // Two waits were matched by two releases, so a third has nothing to give up and fails.
    EXPECT_FALSE(native.ReleaseMutex(mine));  // no longer owned
    // The same attempt as before now succeeds, which shows that the second release really freed
    // the mutex.
    std::thread([&] {
        const Handle theirs = native.CreateNamedMutex(name);
        other = native.WaitForMutex(theirs, 0);
        native.ReleaseMutex(theirs);
        native.CloseHandle(theirs);
    }).join();
    EXPECT_EQ(other, WaitResult::kSignaled);
    native.CloseHandle(mine);
}

}  // namespace
}  // namespace simtest
