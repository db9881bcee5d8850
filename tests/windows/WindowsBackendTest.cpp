// Smoke tests of the Windows backend on the machine they run on. Without our
// drive they reach what any Windows (or wine) shows: the system volume, the
// HID devices present, named mutexes, windows and device notices, and the
// failure paths the SDK meets when no drive is there. What depends on wine's
// own answers (no pass-through, no USB hubs, no format or convert tool) is
// checked only under wine, where it is known.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/DesktopWindows.h"
#include "platform/windows/SystemInfo.h"
#include "platform/windows/WinApi.h"
#include "platform/windows/WindowsPlatform.h"
#include "transport/CDeviceIO.h"
#include "transport/CPauseThread.h"
#include "transport/CUsbScan.h"
#include "transport/DriveLetterMap.h"
#include "transport/HidExchange.h"

namespace {

using platform::HidHandle;
using platform::HubHandle;
using platform::MutexHandle;
using platform::VolumeHandle;
using platform::WaitResult;
using platform::windows::WindowsPlatform;

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The backend the SDK and the transport reach through platform::Get().
WindowsPlatform& Backend() {
    static WindowsPlatform* backend = [] {
        auto made = std::make_unique<WindowsPlatform>();
        WindowsPlatform* raw = made.get();
        platform::Install(std::move(made));
        return raw;
    }();
    return *backend;
}

// A HID interface this user can open (wine's virtual mouse and keyboard,
// or whatever the machine has), with its capabilities.
struct OpenHid {
    HidHandle handle;
    std::string path;
    platform::HidCaps caps;
};
OpenHid FirstOpenableHid() {
    platform::Hid& hid = Backend().hid();
    for (const std::string& path : hid.EnumerateHidInterfaces()) {
        std::uint32_t error = 0;
        const HidHandle h = hid.OpenHid(path, &error);
        if (!h.Valid()) continue;
        OpenHid open{h, path, {}};
        if (hid.HidGetCaps(h, &open.caps) && open.caps.inputReportByteLength > 0) return open;
        hid.CloseHid(h);
    }
    return {};
}

// ---------------------------------------------------------------- volumes

TEST(WindowsVolumes, SystemVolumeOpensLocksAndReportsItsDisk) {
    platform::Volumes& volumes = Backend().volumes();
    std::uint32_t error = 0;
    const VolumeHandle c = volumes.OpenVolume('C', platform::kAccessRead | platform::kAccessWrite,
                                              platform::kAttributeNormal, &error);
    ASSERT_TRUE(c.Valid()) << "error " << error;
    EXPECT_EQ(error, 0u);

    platform::StorageDeviceNumber number;
    ASSERT_EQ(volumes.GetStorageDeviceNumber(c, &number), 0u);
    EXPECT_EQ(number.deviceType, platform::kFileDeviceDisk);

    if (UnderWine()) {
        // Real Windows refuses to lock the volume the system runs from.
        EXPECT_TRUE(volumes.LockVolume(c));
        EXPECT_TRUE(volumes.UnlockVolume(c));
    }
    EXPECT_TRUE(volumes.CloseVolume(c));
    EXPECT_FALSE(volumes.CloseVolume(c)) << "a handle closes once";
    EXPECT_FALSE(volumes.LockVolume(c));
    platform::ScsiPassThroughRequest request;
    EXPECT_EQ(volumes.ScsiPassThrough(c, request), platform::kErrorInvalidHandle);
}

TEST(WindowsVolumes, MissingLetterFailsWithTheSystemsError) {
    platform::Drives& drives = Backend().drives();
    char missing = 0;
    const std::uint32_t present = drives.GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D' && missing == 0; --letter)
        if ((present & (1u << (letter - 'A'))) == 0) missing = letter;
    ASSERT_NE(missing, 0) << "every letter taken";
    std::uint32_t error = 0;
    EXPECT_FALSE(Backend()
                     .volumes()
                     .OpenVolume(missing, platform::kAccessRead, platform::kAttributeNormal, &error)
                     .Valid());
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    EXPECT_EQ(drives.GetDriveType(missing), platform::kDriveNoRootDir);
    platform::DiskFreeSpace space;
    EXPECT_NE(drives.GetDiskFreeSpace(missing, &space), 0u);

    // The SDK's pass-through by letter: no volume is result 2.
    CDeviceIO io;
    ASSERT_EQ(io.SetDriveOrHandle(missing, nullptr), 0);
    const std::uint8_t inquiry[12] = {0x12, 0, 0, 0, 36};
    std::uint8_t data[36] = {};
    EXPECT_EQ(io.SendCommand(inquiry, 1, data, sizeof data, 5), 2);
}

TEST(WindowsVolumes, SystemDriveQueries) {
    platform::Drives& os = Backend().drives();
    EXPECT_NE(os.GetLogicalDrives() & (1u << ('C' - 'A')), 0u);
    EXPECT_EQ(os.GetDriveType('c'), platform::kDriveFixed);
    platform::DiskFreeSpace space;
    ASSERT_EQ(os.GetDiskFreeSpace('C', &space), 0u);
    EXPECT_GT(space.bytesPerSector, 0u);
    EXPECT_GT(space.totalClusters, 0u);
    EXPECT_LE(space.freeClusters, space.totalClusters);

    EXPECT_EQ(os.DriveLetterOfPath("C:\\windows\\system32"), 'C');
    EXPECT_EQ(os.ResolveDrivePath("e:/dir/file.txt"), std::filesystem::path("E:\\dir\\file.txt"));
    EXPECT_EQ(os.ResolveDrivePath("E:\\..\\x"), std::nullopt);
}

// Wine has no SCSI port driver behind its volumes: the request fails with
// "not supported", and the transport hands that code on as its result.
TEST(WindowsVolumes, PassThroughWithoutScsiPortIsNotSupported) {
    if (!UnderWine()) GTEST_SKIP() << "real Windows answers from the system disk";
    CDeviceIO io;
    ASSERT_EQ(io.SetDriveOrHandle('C', nullptr), 0);
    const std::uint8_t inquiry[12] = {0x12, 0, 0, 0, 36};
    std::uint8_t data[36] = {};
    constexpr int kNotSupported = platform::kErrorNotSupported;
    EXPECT_EQ(io.SendCommand(inquiry, 1, data, sizeof data, 5), kNotSupported);
    const std::uint8_t testUnitReady[12] = {};
    std::uint8_t sense[18] = {};
    EXPECT_EQ(io.SendCommand(testUnitReady, 2, sense, 0, 5), kNotSupported);
}

// ---------------------------------------------------------------- storage and USB

TEST(WindowsDevices, NoDriveMeansNoLettersAndNoScanResult) {
    WindowsPlatform& os = Backend();
    if (UnderWine()) {
        EXPECT_TRUE(os.drives().EnumerateStorageInterfaces(platform::StorageClass::kDisk).empty());
        EXPECT_TRUE(os.drives().EnumerateStorageInterfaces(platform::StorageClass::kCdrom).empty());
        EXPECT_TRUE(os.usb().EnumerateUsbHostControllers().empty());
    }
    DriveLetterRequest request;
    request.vid = 0x1234;
    request.pid = 0x5678;
    std::strcpy(request.serial, "NO-SUCH-DRIVE-7Q");
    EXPECT_EQ(getSN_LUN_from_PartitionPath(&request), 0);
    EXPECT_EQ(request.count, 0);
    EXPECT_EQ(request.letters[0], 0);

    // The USB scan finds no drive of ours (3), whatever the machine's bus holds.
    const std::int32_t vids[] = {0x1234}, pids[] = {0x5678};
    ASSERT_EQ(CUsbScan::SetUsbFilter(vids, pids, 1), 0);
    CUsbScan scan;
    UsbScanResult result{};
    EXPECT_EQ(scan.ScanTwoPass(&result), 3);
    EXPECT_EQ(result.count, 0);
    CUsbScan::SetUsbFilter(nullptr, nullptr, 0);

    std::uint32_t error = 0;
    EXPECT_FALSE(os.usb().OpenUsbHub("NoSuchHub#0", &error).Valid());
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(
        os.volumes().OpenStorageInterface("\\\\?\\usbstor#disk&ven_x#NONE&0#{x}", &error).Valid());
    EXPECT_NE(error, 0u);
    platform::UsbNodeInformation node;
    EXPECT_FALSE(os.usb().GetUsbNodeInformation(HubHandle(), &node));
}

// ---------------------------------------------------------------- HID

TEST(WindowsHid, PresentDevicesAnswerTheClassQueries) {
    platform::Hid& os = Backend().hid();
    OpenHid hid = FirstOpenableHid();
    if (!hid.handle.Valid()) GTEST_SKIP() << "no HID device this user can open";
    platform::HidAttributes attributes;
    EXPECT_TRUE(os.HidGetAttributes(hid.handle, &attributes));
    EXPECT_TRUE(attributes.vendorId != 0 || attributes.productId != 0);
    EXPECT_TRUE(os.HidSetNumInputBuffers(hid.handle, 32));
    // The number of another kind's handle is refused, not misread.
    platform::Sync& sync = Backend().sync();
    const MutexHandle mutex =
        sync.CreateNamedMutex("strongbox-test-hid-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(mutex.Valid());
    const HidHandle notHid(mutex.Value());
    EXPECT_FALSE(os.HidGetAttributes(notHid, &attributes));
    EXPECT_EQ(os.HidRead(notHid, nullptr, 0, 0).error, platform::kErrorInvalidHandle);
    sync.CloseMutex(mutex);
    os.CloseHid(hid.handle);
}

// A read nobody answers ends at its time-out with the transfer cancelled: the
// same buffer and handle serve the next read, which times out the same way.
TEST(WindowsHid, UnansweredReadTimesOutAndIsCancelled) {
    platform::Hid& os = Backend().hid();
    OpenHid hid = FirstOpenableHid();
    if (!hid.handle.Valid()) GTEST_SKIP() << "no HID device this user can open";
    std::vector<std::uint8_t> report(hid.caps.inputReportByteLength);
    for (int round = 0; round < 2; ++round) {
        const platform::HidTransfer t = os.HidRead(hid.handle, report.data(), report.size(), 20);
        if (t.error == platform::kErrorSuccess) GTEST_SKIP() << "the device sent a report";
        EXPECT_EQ(t.error, platform::kErrorWaitTimeout) << "round " << round;
        EXPECT_EQ(t.transferred, 0u);
    }
    os.CloseHid(hid.handle);
}

// A device whose reports cannot carry the command report is refused by the
// channel before any transfer (capabilities unusable: 7FFFFFFEh).
TEST(WindowsHid, ExchangeRefusesADeviceWithoutRoomForCommands) {
    OpenHid hid = FirstOpenableHid();
    if (!hid.handle.Valid()) GTEST_SKIP() << "no HID device this user can open";
    Backend().hid().CloseHid(hid.handle);
    if (hid.caps.outputReportByteLength >= 29) GTEST_SKIP() << "device with output reports";
    MutexHandle mutex;
    CPauseThread pause;
    const HidLink link{1, mutex, pause, 20};
    const std::uint8_t cdb[12] = {};
    EXPECT_EQ(HidExchange(link, hid.path.c_str(), cdb, 2, 0, nullptr), 0x7FFFFFFE);
    ASSERT_TRUE(mutex.Valid());
    // The exchange let go of the device's mutex.
    platform::Sync& sync = Backend().sync();
    EXPECT_EQ(sync.WaitForMutex(mutex, 0), WaitResult::kSignaled);
    sync.ReleaseMutex(mutex);
    sync.CloseMutex(mutex);
}

// ---------------------------------------------------------------- named mutexes

// A named mutex is one object for every handle of that name; one whose holder
// ended without releasing it is reported abandoned, which the HID channel
// takes as not obtained (2) without touching the device.
TEST(WindowsKernelObjects, NamedMutexSharedHeldAndAbandoned) {
    platform::Sync& os = Backend().sync();
    const std::string name = "strongbox-test-mutex-" + std::to_string(::GetCurrentProcessId());
    const MutexHandle a = os.CreateNamedMutex(name);
    const MutexHandle b = os.CreateNamedMutex(name);
    ASSERT_TRUE(a.Valid());
    ASSERT_TRUE(b.Valid());
    ASSERT_EQ(os.WaitForMutex(a, 0), WaitResult::kSignaled);
    std::thread([&] { EXPECT_EQ(os.WaitForMutex(b, 0), WaitResult::kTimeout); }).join();
    EXPECT_TRUE(os.ReleaseMutex(a));
    EXPECT_FALSE(os.ReleaseMutex(a)) << "released once";

    std::thread([&] { ASSERT_EQ(os.WaitForMutex(b, 0), WaitResult::kSignaled); }).join();
    EXPECT_EQ(os.WaitForMutex(a, 0), WaitResult::kAbandoned);
    EXPECT_TRUE(os.ReleaseMutex(a));

    // The HID channel names its mutex after the path's last component.
    const std::string path = "\\\\?\\hid#" + name;
    const MutexHandle channel = os.CreateNamedMutex("hid#" + name);
    std::thread([&] { ASSERT_EQ(os.WaitForMutex(channel, 0), WaitResult::kSignaled); }).join();
    MutexHandle linkMutex;
    CPauseThread pause;
    const HidLink link{1, linkMutex, pause, 20};
    const std::uint8_t cdb[12] = {};
    EXPECT_EQ(HidExchange(link, path.c_str(), cdb, 2, 0, nullptr), 2);
    for (MutexHandle h : {a, b, channel, linkMutex}) EXPECT_TRUE(os.CloseMutex(h));
    EXPECT_EQ(os.WaitForMutex(a, 0), WaitResult::kFailed);
}

// A volume is no mutex and the reverse: the number of another kind's handle
// names nothing in the other table.
TEST(WindowsKernelObjects, HandlesOfAnotherKindAreRefused) {
    WindowsPlatform& os = Backend();
    const MutexHandle mutex = os.sync().CreateNamedMutex("strongbox-test-kind-" +
                                                         std::to_string(::GetCurrentProcessId()));
    const VolumeHandle volume = os.volumes().OpenVolume(
        'C', platform::kAccessRead | platform::kAccessWrite, platform::kAttributeNormal, nullptr);
    ASSERT_TRUE(mutex.Valid());
    ASSERT_TRUE(volume.Valid());

    const MutexHandle volumeAsMutex(volume.Value());
    EXPECT_EQ(os.sync().WaitForMutex(volumeAsMutex, 0), WaitResult::kFailed);
    EXPECT_FALSE(os.sync().ReleaseMutex(volumeAsMutex));
    EXPECT_FALSE(os.sync().CloseMutex(volumeAsMutex));
    const VolumeHandle mutexAsVolume(mutex.Value());
    platform::StorageDeviceNumber number;
    EXPECT_EQ(os.volumes().GetStorageDeviceNumber(mutexAsVolume, &number),
              platform::kErrorInvalidHandle);
    EXPECT_FALSE(os.volumes().CloseVolume(mutexAsVolume));

    EXPECT_TRUE(os.sync().CloseMutex(mutex));
    EXPECT_TRUE(os.volumes().CloseVolume(volume));
}

// ---------------------------------------------------------------- system

TEST(WindowsSystem, VersionFactsAndMembership) {
    platform::System& os = Backend().system();
    EXPECT_TRUE(os.Facts().has_value()) << "the version could not be read";
    const platform::Membership member = os.IsAdministratorMember();
    EXPECT_NE(member, platform::Membership::kUnknown);
    if (UnderWine()) {
        EXPECT_EQ(member, platform::Membership::kMember);
    }
}

// What callers branch on, by the versions they meet: the XP family (5.x, its
// servers too) converts in place; every workstation of major 6 (Vista to 8.1),
// and no server, makes membership unreliable.
TEST(WindowsSystem, FactsFollowTheVersion) {
    struct Case {
        const char* system;
        std::uint32_t major;
        bool workstation;
        bool convertsInPlace, membershipUnreliable;
    };
    for (const Case& c :
         {Case{"XP", 5, true, true, false}, Case{"Server 2003", 5, false, true, false},
          Case{"Vista", 6, true, false, true}, Case{"Server 2008", 6, false, false, false},
          Case{"7", 6, true, false, true}, Case{"10", 10, true, false, false},
          Case{"Server 2019", 10, false, false, false}}) {
        SCOPED_TRACE(c.system);
        const platform::SystemFacts facts =
            platform::windows::FactsOfVersion(c.major, c.workstation);
        EXPECT_EQ(facts.convertsToNtfsInPlace, c.convertsInPlace);
        EXPECT_EQ(facts.membershipUnreliable, c.membershipUnreliable);
    }
}

TEST(WindowsSystem, HiddenToolRunsAreWaitedFor) {
    using platform::windows::win::RunHidden;
    const platform::ToolRun run = RunHidden("cmd.exe /c exit 3");
    EXPECT_EQ(run.error, 0u);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(RunHidden("strongbox-no-such-tool.exe C: /X").error, platform::kErrorFileNotFound);

    EXPECT_EQ(platform::windows::win::FormatNtfsCommand('Q', "SECURE"),
              "format Q: /v:SECURE /X /Q /A:64K /FS:NTFS /backup");
    EXPECT_EQ(platform::windows::win::ConvertToNtfsCommand('Q'), "convert Q: /X /FS:NTFS");
    platform::Desktop& desktop = Backend().desktop();
    // Never on a real system: it would format the volume.
    if (UnderWine()) {
        EXPECT_EQ(desktop.FormatNtfs('Q', "SECURE").error, platform::kErrorFileNotFound);
        EXPECT_EQ(desktop.ConvertToNtfs('Q').error, platform::kErrorFileNotFound);
    }
    desktop.NotifyVolumeChanged('q');  // no view shows Q:; the shell takes the notice all the same
}

LRESULT CALLBACK TestWindowProcedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(w, m, wp, lp);
}

// A top-level window of this test, titled as a file view of drive F: is,
// listed and closed by request. Needs a display.
TEST(WindowsSystem, TopLevelWindowIsListedAndClosedOnRequest) {
    struct Shown {
        std::mutex mutex;
        std::condition_variable changed;
        HWND window = nullptr;
        bool created = false, closed = false;
    } shown;
    std::thread owner([&shown] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = TestWindowProcedure;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.lpszClassName = L"StrongboxTestWindow";
        ::RegisterClassW(&cls);
        HWND w =
            ::CreateWindowExW(0, cls.lpszClassName, L"Removable Disk (F:)", WS_OVERLAPPEDWINDOW, 0,
                              0, 100, 100, nullptr, nullptr, cls.hInstance, nullptr);
        {
            std::lock_guard<std::mutex> lock(shown.mutex);
            shown.window = w;
            shown.created = true;
        }
        shown.changed.notify_all();
        if (w == nullptr) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        std::lock_guard<std::mutex> lock(shown.mutex);
        shown.closed = true;
        shown.changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(shown.mutex);
    shown.changed.wait(lock, [&] { return shown.created; });
    if (shown.window == nullptr) {
        lock.unlock();
        owner.join();
        GTEST_SKIP() << "no top-level window can be made here (no display)";
    }
    lock.unlock();

    platform::Desktop& os = Backend().desktop();
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(shown.window));
    std::string title;
    for (const auto& w : os.EnumerateTopLevelWindows())
        if (w.id == id) title = w.title;
    EXPECT_EQ(title, "Removable Disk (F:)");
    EXPECT_TRUE(os.RequestCloseWindow(id));
    lock.lock();
    shown.changed.wait(lock, [&] { return shown.closed; });
    lock.unlock();
    owner.join();
    EXPECT_FALSE(os.RequestCloseWindow(id)) << "the window is gone";
}

// Notices reach every subscriber on the notifier's thread: an arrival and a
// completed removal; other device messages and ended subscriptions do not.
TEST(WindowsSystem, DeviceNoticesReachSubscribers) {
    platform::windows::WindowsDesktop os;
    std::mutex mutex;
    std::vector<platform::DeviceChange> seen;
    const int token = os.SubscribeDeviceChanges([&](platform::DeviceChange change) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(change);
    });
    ASSERT_GT(token, 0) << "no notification window or registration";
    const HWND window = os.DeviceChangeWindow();
    ASSERT_NE(window, nullptr);

    DEV_BROADCAST_HDR header{};
    header.dbch_size = sizeof header;
    header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    const auto notice = [&](WPARAM what) {
        ::SendMessageW(window, WM_DEVICECHANGE, what, reinterpret_cast<LPARAM>(&header));
    };
    notice(DBT_DEVICEARRIVAL);
    notice(DBT_DEVNODES_CHANGED);
    notice(DBT_DEVICEREMOVECOMPLETE);
    os.UnsubscribeDeviceChanges(token);
    notice(DBT_DEVICEREMOVECOMPLETE);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen,
              (std::vector{platform::DeviceChange::kArrival, platform::DeviceChange::kRemoval}));
}

}  // namespace
