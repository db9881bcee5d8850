// Smoke tests of the Windows backend on the machine they run on. Without our
// drive they reach what any Windows (or wine) shows: the system volume, the
// HID devices present, kernel objects, windows and device notices, and the
// failure paths the SDK meets when no drive is there. What depends on wine's
// own answers (no pass-through, no USB hubs, no format.com) is checked only
// under wine, where it is known.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WinApi.h"
#include "platform/windows/WindowsPlatform.h"
#include "transport/CDeviceIO.h"
#include "transport/CPauseThread.h"
#include "transport/CUsbScan.h"
#include "transport/DriveLetterMap.h"
#include "transport/HidExchange.h"

namespace {

using platform::Handle;
using platform::kInvalidHandle;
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
    Handle handle = kInvalidHandle;
    std::string path;
    platform::HidCaps caps;
};
OpenHid FirstOpenableHid() {
    WindowsPlatform& os = Backend();
    for (const std::string& path : os.EnumerateHidInterfaces()) {
        std::uint32_t error = 0;
        const Handle h = os.OpenHid(path, &error);
        if (h == kInvalidHandle) continue;
        OpenHid hid{h, path, {}};
        if (os.HidGetCaps(h, &hid.caps) && hid.caps.inputReportByteLength > 0) return hid;
        os.CloseHandle(h);
    }
    return {};
}

// ---------------------------------------------------------------- volumes

TEST(WindowsVolumes, SystemVolumeOpensLocksAndReportsItsDisk) {
    WindowsPlatform& os = Backend();
    std::uint32_t error = 0;
    const Handle c = os.OpenVolume('C', platform::kAccessRead | platform::kAccessWrite,
                                   platform::kAttributeNormal, &error);
    ASSERT_NE(c, kInvalidHandle) << "error " << error;
    EXPECT_EQ(error, 0u);

    platform::StorageDeviceNumber number;
    ASSERT_EQ(os.GetStorageDeviceNumber(c, &number), 0u);
    EXPECT_EQ(number.deviceType, platform::kFileDeviceDisk);

    if (UnderWine()) {
        // Real Windows refuses to lock the volume the system runs from.
        EXPECT_TRUE(os.LockVolume(c));
        EXPECT_TRUE(os.UnlockVolume(c));
    }
    EXPECT_TRUE(os.CloseHandle(c));
    EXPECT_FALSE(os.CloseHandle(c)) << "a handle closes once";
    EXPECT_FALSE(os.LockVolume(c));
    platform::ScsiPassThroughRequest request;
    EXPECT_EQ(os.ScsiPassThrough(c, request), platform::kErrorInvalidHandle);
}

TEST(WindowsVolumes, MissingLetterFailsWithTheSystemsError) {
    WindowsPlatform& os = Backend();
    char missing = 0;
    const std::uint32_t drives = os.GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D' && missing == 0; --letter)
        if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
    ASSERT_NE(missing, 0) << "every letter taken";
    std::uint32_t error = 0;
    EXPECT_EQ(os.OpenVolume(missing, platform::kAccessRead, platform::kAttributeNormal, &error),
              kInvalidHandle);
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    EXPECT_EQ(os.GetDriveType(missing), platform::kDriveNoRootDir);
    platform::DiskFreeSpace space;
    EXPECT_NE(os.GetDiskFreeSpace(missing, &space), 0u);

    // The SDK's pass-through by letter: no volume is result 2.
    CDeviceIO io;
    ASSERT_EQ(io.SetDriveOrHandle(missing, 0), 0);
    const std::uint8_t inquiry[12] = {0x12, 0, 0, 0, 36};
    std::uint8_t data[36] = {};
    EXPECT_EQ(io.SendCommand(inquiry, 1, data, sizeof data, 5), 2);
}

TEST(WindowsVolumes, SystemDriveQueries) {
    WindowsPlatform& os = Backend();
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
    ASSERT_EQ(io.SetDriveOrHandle('C', 0), 0);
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
        EXPECT_TRUE(os.EnumerateStorageInterfaces(platform::StorageClass::kDisk).empty());
        EXPECT_TRUE(os.EnumerateStorageInterfaces(platform::StorageClass::kCdrom).empty());
        EXPECT_TRUE(os.EnumerateUsbHostControllers().empty());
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
    EXPECT_EQ(os.OpenUsbHub("NoSuchHub#0", &error), kInvalidHandle);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(os.OpenStorageInterface("\\\\?\\usbstor#disk&ven_x#NONE&0#{x}", &error),
              kInvalidHandle);
    EXPECT_NE(error, 0u);
    platform::UsbNodeInformation node;
    EXPECT_FALSE(os.GetUsbNodeInformation(kInvalidHandle, &node));
}

// ---------------------------------------------------------------- HID

TEST(WindowsHid, PresentDevicesAnswerTheClassQueries) {
    WindowsPlatform& os = Backend();
    OpenHid hid = FirstOpenableHid();
    if (hid.handle == kInvalidHandle) GTEST_SKIP() << "no HID device this user can open";
    platform::HidAttributes attributes;
    EXPECT_TRUE(os.HidGetAttributes(hid.handle, &attributes));
    EXPECT_TRUE(attributes.vendorId != 0 || attributes.productId != 0);
    EXPECT_TRUE(os.HidSetNumInputBuffers(hid.handle, 32));
    // Handles of another kind are refused, not misread.
    const Handle event = os.CreateEvent("", true, false);
    EXPECT_FALSE(os.HidGetAttributes(event, &attributes));
    EXPECT_EQ(os.HidRead(event, nullptr, 0, 0).error, platform::kErrorInvalidHandle);
    os.CloseHandle(event);
    os.CloseHandle(hid.handle);
}

// A read nobody answers ends at its time-out with the transfer cancelled: the
// same buffer and handle serve the next read, which times out the same way.
TEST(WindowsHid, UnansweredReadTimesOutAndIsCancelled) {
    WindowsPlatform& os = Backend();
    OpenHid hid = FirstOpenableHid();
    if (hid.handle == kInvalidHandle) GTEST_SKIP() << "no HID device this user can open";
    std::vector<std::uint8_t> report(hid.caps.inputReportByteLength);
    for (int round = 0; round < 2; ++round) {
        const platform::HidTransfer t = os.HidRead(hid.handle, report.data(), report.size(), 20);
        if (t.error == platform::kErrorSuccess) GTEST_SKIP() << "the device sent a report";
        EXPECT_EQ(t.error, platform::kErrorWaitTimeout) << "round " << round;
        EXPECT_EQ(t.transferred, 0u);
    }
    os.CloseHandle(hid.handle);
}

// A device whose reports cannot carry the command report is refused by the
// channel before any transfer (capabilities unusable: 7FFFFFFEh).
TEST(WindowsHid, ExchangeRefusesADeviceWithoutRoomForCommands) {
    OpenHid hid = FirstOpenableHid();
    if (hid.handle == kInvalidHandle) GTEST_SKIP() << "no HID device this user can open";
    Backend().CloseHandle(hid.handle);
    if (hid.caps.outputReportByteLength >= 29) GTEST_SKIP() << "device with output reports";
    Handle mutex = kInvalidHandle;
    CPauseThread pause;
    const HidLink link{1, mutex, pause, 20};
    const std::uint8_t cdb[12] = {};
    EXPECT_EQ(HidExchange(link, hid.path.c_str(), cdb, 2, 0, nullptr), 0x7FFFFFFE);
    ASSERT_NE(mutex, kInvalidHandle);
    // The exchange let go of the device's mutex.
    EXPECT_EQ(Backend().WaitForMutex(mutex, 0), WaitResult::kSignaled);
    Backend().ReleaseMutex(mutex);
    Backend().CloseHandle(mutex);
}

// ---------------------------------------------------------------- kernel objects

// A named mutex is one object for every handle of that name; one whose holder
// ended without releasing it is reported abandoned, which the HID channel
// takes as not obtained (2) without touching the device.
TEST(WindowsKernelObjects, NamedMutexSharedHeldAndAbandoned) {
    WindowsPlatform& os = Backend();
    const std::string name = "strongbox-test-mutex-" + std::to_string(::GetCurrentProcessId());
    const Handle a = os.CreateNamedMutex(name);
    const Handle b = os.CreateNamedMutex(name);
    ASSERT_NE(a, kInvalidHandle);
    ASSERT_NE(b, kInvalidHandle);
    ASSERT_EQ(os.WaitForMutex(a, 0), WaitResult::kSignaled);
    std::thread([&] { EXPECT_EQ(os.WaitForMutex(b, 0), WaitResult::kTimeout); }).join();
    EXPECT_TRUE(os.ReleaseMutex(a));
    EXPECT_FALSE(os.ReleaseMutex(a)) << "released once";

    std::thread([&] { ASSERT_EQ(os.WaitForMutex(b, 0), WaitResult::kSignaled); }).join();
    EXPECT_EQ(os.WaitForMutex(a, 0), WaitResult::kAbandoned);
    EXPECT_TRUE(os.ReleaseMutex(a));

    // The HID channel names its mutex after the path's last component.
    const std::string path = "\\\\?\\hid#" + name;
    const Handle channel = os.CreateNamedMutex("hid#" + name);
    std::thread([&] { ASSERT_EQ(os.WaitForMutex(channel, 0), WaitResult::kSignaled); }).join();
    Handle linkMutex = kInvalidHandle;
    CPauseThread pause;
    const HidLink link{1, linkMutex, pause, 20};
    const std::uint8_t cdb[12] = {};
    EXPECT_EQ(HidExchange(link, path.c_str(), cdb, 2, 0, nullptr), 2);
    for (Handle h : {a, b, channel, linkMutex}) EXPECT_TRUE(os.CloseHandle(h));
    EXPECT_EQ(os.WaitForMutex(a, 0), WaitResult::kFailed);
}

TEST(WindowsKernelObjects, NamedEventsResetAsAsked) {
    WindowsPlatform& os = Backend();
    const std::string name = "strongbox-test-event-" + std::to_string(::GetCurrentProcessId());
    const Handle automatic = os.CreateEvent(name, false, false);
    const Handle same = os.CreateEvent(name, false, false);
    const Handle manual = os.CreateEvent("", true, true);
    for (Handle h : {automatic, same, manual}) ASSERT_NE(h, kInvalidHandle);

    EXPECT_EQ(os.WaitForEvent(same, 0), WaitResult::kTimeout);
    EXPECT_TRUE(os.SetEvent(automatic));
    EXPECT_EQ(os.WaitForEvent(same, 0), WaitResult::kSignaled) << "one object by name";
    EXPECT_EQ(os.WaitForEvent(automatic, 0), WaitResult::kTimeout) << "auto reset";

    EXPECT_EQ(os.WaitForEvent(manual, 0), WaitResult::kSignaled);
    EXPECT_EQ(os.WaitForEvent(manual, 0), WaitResult::kSignaled) << "stays set";
    EXPECT_TRUE(os.ResetEvent(manual));
    EXPECT_EQ(os.WaitForEvent(manual, 0), WaitResult::kTimeout);

    // An event is no mutex and the reverse.
    EXPECT_EQ(os.WaitForMutex(manual, 0), WaitResult::kFailed);
    EXPECT_FALSE(os.ReleaseMutex(manual));
    for (Handle h : {automatic, same, manual}) EXPECT_TRUE(os.CloseHandle(h));
    EXPECT_FALSE(os.SetEvent(manual));
}

// ---------------------------------------------------------------- system

TEST(WindowsSystem, VersionAndMembership) {
    WindowsPlatform& os = Backend();
    platform::OsVersion version;
    ASSERT_TRUE(os.GetVersionEx(&version));
    EXPECT_GE(version.major, 5u);
    EXPECT_GT(version.build, 0u);
    EXPECT_FALSE(os.GetVersionEx(nullptr));
    const platform::Membership member = os.IsAdministratorMember();
    EXPECT_NE(member, platform::Membership::kUnknown);
    if (UnderWine()) {
        EXPECT_EQ(member, platform::Membership::kMember);
    }
}

TEST(WindowsSystem, HiddenToolRunsAreWaitedFor) {
    WindowsPlatform& os = Backend();
    const platform::ToolRun run = os.RunHiddenAndWait("cmd.exe /c exit 3");
    EXPECT_EQ(run.error, 0u);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(os.RunHiddenAndWait("strongbox-no-such-tool.exe C: /X").error,
              platform::kErrorFileNotFound);
    // Never on a real system: it would format the volume.
    if (UnderWine()) {
        EXPECT_EQ(os.RunHiddenAndWait("format Q: /v:SECURE /X /Q /A:64K /FS:NTFS /backup").error,
                  platform::kErrorFileNotFound);
    }
    os.NotifyVolumeChanged('q');  // no view shows Q:; the shell takes the notice all the same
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

    WindowsPlatform& os = Backend();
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
    WindowsPlatform& os = Backend();
    std::mutex mutex;
    std::vector<platform::Platform::DeviceChange> seen;
    const int token = os.SubscribeDeviceChanges([&](platform::Platform::DeviceChange change) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(change);
    });
    ASSERT_GT(token, 0) << "no notification window or registration";
    const HWND window = reinterpret_cast<HWND>(os.DeviceChangeWindow());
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
    EXPECT_EQ(seen, (std::vector{platform::Platform::DeviceChange::kArrival,
                                 platform::Platform::DeviceChange::kRemoval}));
}

}  // namespace
