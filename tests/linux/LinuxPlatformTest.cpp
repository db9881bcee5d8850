// The Linux backend over a umockdev testbed whose drives are those of a
// simulated machine: letters, names, errors, volume locks, tools, device changes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>

#include "FakeVolumeManager.h"
#include "MachineBedTest.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

using namespace umockdev_harness;
using namespace platform;
using linux::LinuxPlatform;

// Runs the backend `os_` against drives that the base class plugs into the testbed, with `vm_` as
// the volume manager's state behind it. A test sets things up through `Plug`, `Unplug` or `vm_`,
// calls `os_`, then checks the answer and often the calls recorded in `vm_`. Backend and test
// share `vm_`, so a mount entered by the test is there at the backend's next question. Letters are
// kept in a file in the test's own directory, so they outlive one backend object but not the test.
class LinuxPlatformTest : public MachineBedTest {
protected:
    // `vm_` has to be set before `MakePlatform()`, which passes it on; the other way round the
    // backend would hold a null state.
    void SetUp() override {
        MachineBedTest::SetUp();
        vm_ = std::make_shared<FakeVolumeManager::State>();
        os_ = MakePlatform();
    }
    // A further call gives a second backend over the same letters file and the same `vm_`, which
    // lets a test play another process.
    std::unique_ptr<LinuxPlatform> MakePlatform() {
        return std::make_unique<LinuxPlatform>(std::make_unique<FakeVolumeManager>(vm_),
                                               dir_.path() / "state" / "letters.json");
    }
    // Bit 0 of the mask is A, so a mask of 28 (bits 2, 3 and 4) gives "CDE". The mask is fetched
    // anew on each call, so plugging and unplugging show at once.
    std::string Letters() {
        std::string out;
        const std::uint32_t mask = os_->GetLogicalDrives();
        for (char c = 'A'; c <= 'Z'; ++c)
            if (mask & (1u << (c - 'A'))) out += c;
        return out;
    }

    std::shared_ptr<FakeVolumeManager::State> vm_;
    std::unique_ptr<LinuxPlatform> os_;
};

// ---------------------------------------------------------------- letters

TEST_F(LinuxPlatformTest, UnitsKeepTheirLettersAcrossPortsAndProcesses) {
    Plug("LETA", 7, 1);
    EXPECT_EQ(Letters(), "CDE");  // C: the system disk; LUN 0 then LUN 1 from D:
    Plug("LETB", 21, 2);
    EXPECT_EQ(Letters(), "CDEFG");
    EXPECT_EQ(os_->GetDriveType('C'), kDriveFixed);
    EXPECT_EQ(os_->GetDriveType('E'), kDriveRemovable);
    EXPECT_EQ(os_->GetDriveType('F'), kDriveCdrom);  // mode 21 shows its CD-ROM unit first
    EXPECT_EQ(os_->GetDriveType('Q'), kDriveNoRootDir);

    // Gone, and back in another port: the same letters; a stick not ours gets none.
    Unplug("LETA");
    bed_.AddForeignStick("STICK", "USB Flash Disk");
    // D and E leave the mask but stay reserved for LETA: F and G do not move up, and the foreign
    // stick gets neither.
    EXPECT_EQ(Letters(), "CFG");
    Plug("LETA", 7, 5);
    EXPECT_EQ(Letters(), "CDEFG");
    // The new backend knows the assignments only from letters.json, so equal masks mean they were
    // written there.
    EXPECT_EQ(MakePlatform()->GetLogicalDrives(), os_->GetLogicalDrives());  // another process

    // A forgotten drive gives its letters to the next new one.
    Unplug("LETA");
    // Forgetting goes by serial and covers the units of that drive. The second call finds nothing
    // left and says so with false.
    EXPECT_TRUE(os_->Letters().Forget("LETA"));
    EXPECT_FALSE(os_->Letters().Forget("LETA"));
    Plug("LETC", 8, 3);
    // LETC has one unit and takes D, the lower of the two freed letters; E stays free.
    EXPECT_EQ(Letters(), "CDFG");
    EXPECT_EQ(os_->Letters().Entries().at("LETC/0"), 'D');
}

TEST(LetterMapTest, AllocationEdges) {
    TempDir dir("sva-letters");
    const auto file = dir.path() / "letters.json";
    linux::LetterMap map(file);
    std::vector<std::string> keys;
    // One key more than there are letters from D to Z, to see what happens when they run out.
    for (int i = 0; i < 24; ++i) keys.push_back("S" + std::to_string(i) + "/0");
    const auto given = map.Assign(keys);
    ASSERT_EQ(given.size(), 23u);  // D..Z: 23 letters, the 24th unit has none
    EXPECT_EQ(given.at("S0/0"), 'D');
    // Sorted as text, S9/0 would come last and be the one left out. That it has a letter shows
    // that keys are served in the order given.
    EXPECT_EQ(given.count("S9/0"), 1u);
    // A unit without a letter is missing from the result; it has no entry with an empty value.
    EXPECT_EQ(map.Assign({"S23/0"}).size(), 0u);
    EXPECT_TRUE(map.Forget("S5"));
    EXPECT_EQ(map.Assign({"S23/0"}).at("S23/0"), given.at("S5/0"));

    // A damaged file or foreign entries never give C: or a second copy of a letter.
    std::ofstream(file, std::ios::trunc) << R"({"A/0": "C", "B/0": "E", "X/0": 5, "Y/0": "EE")";
    // The closing brace is missing, so nothing in the file counts, not even the valid B/0 entry: E
    // is free and goes to N/1.
    linux::LetterMap damaged(file);
    const auto fresh = damaged.Assign({"N/0", "N/1"});
    EXPECT_EQ(fresh.at("N/0"), 'D');
    EXPECT_EQ(fresh.at("N/1"), 'E');
    std::ofstream(file, std::ios::trunc) << R"({"A/0": "C", "B/0": "E", "X/0": 5})";
    // This file parses, and its entries are judged one by one: C and the number 5 are dropped, B/0
    // keeps E. N/1 therefore skips from D to F, although B/0 comes after it in the request.
    const auto mixed = linux::LetterMap(file).Assign({"N/0", "N/1", "B/0"});
    EXPECT_EQ(mixed.at("N/0"), 'D');
    EXPECT_EQ(mixed.at("N/1"), 'F');
    EXPECT_EQ(mixed.at("B/0"), 'E');
}

// ---------------------------------------------------------------- names and paths

TEST_F(LinuxPlatformTest, NamesAndPathsLeadToTheirLetters) {
    const AddedDrive a = Plug("NAMES", 7);
    const AddedDrive b = Plug("OTHER", 8);
    const std::string mount = (dir_.path() / "mnt").string();
    std::filesystem::create_directories(mount + "/dir");
    // Only the second unit's partition is mounted, so E has a path and D has none. The checks
    // below need both kinds.
    vm_->mounted[a.units[1].partitions[0]] = mount;

    // A 0 stands for "no letter". A serial without a LUN means the drive's first unit, and a path
    // below a mount point leads to the volume mounted there.
    const std::pair<std::string, char> cases[] = {
        {"E", 'E'},
        {"e:", 'E'},
        {a.units[0].diskNode, 'D'},
        {a.units[1].partitions[0], 'E'},
        {a.units[1].sgNode, 'E'},
        {b.units[0].sgNode, 'F'},
        {mount, 'E'},
        {mount + "/dir", 'E'},
        {"serial:NAMES", 'D'},
        {"serial:NAMES/1", 'E'},
        {"serial:OTHER/0", 'F'},
        {"serial:NOPE", 0},
        {"serial:NAMES/7", 0},
        {"/dev/null", 0},
        {"/no/such/path", 0},
        {"EF", 0},
    };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ(os_->LetterOfName(name).value_or(0), letter) << name;

    EXPECT_EQ(os_->ResolveDrivePath("E:/dir/file"), std::filesystem::path(mount) / "dir" / "file");
    EXPECT_EQ(os_->ResolveDrivePath("D:/x"), std::nullopt);  // not mounted
    // C: is the host's root, so only the prefix is cut off. The reverse holds below: a path on no
    // drive of ours belongs to C.
    EXPECT_EQ(os_->ResolveDrivePath("C:/etc"), std::filesystem::path("/etc"));
    EXPECT_EQ(os_->DriveLetterOfPath(mount + "/dir/file"), 'E');
    EXPECT_EQ(os_->DriveLetterOfPath("/"), 'C');

    DiskFreeSpace space;
    EXPECT_EQ(os_->GetDiskFreeSpace('E', &space), 0u);
    EXPECT_EQ(space.bytesPerSector, 512u);
    // The mount point is a plain directory of the host, so the cluster counts are not known
    // beforehand and only their relation can be checked.
    EXPECT_GT(space.totalClusters, 0u);
    EXPECT_LE(space.freeClusters, space.totalClusters);
    // Two different failures: D exists but has nothing mounted, Q is no drive at all.
    EXPECT_EQ(os_->GetDiskFreeSpace('D', &space), kErrorNotReady);
    EXPECT_EQ(os_->GetDiskFreeSpace('Q', &space), kErrorFileNotFound);
    EXPECT_EQ(os_->GetDiskFreeSpace('C', &space), 0u);
}

// ---------------------------------------------------------------- pass-through errors

std::uint32_t Inquiry(Volumes& volumes, VolumeHandle volume, ScsiPassThroughRequest* request) {
    // Static because `DataBuffer` still points here after the return, while the caller goes on
    // using the request.
    static std::uint8_t data[44];
    *request = ScsiPassThroughRequest{};
    auto& sptd = request->sptd;
    sptd.Length = sizeof sptd;
    sptd.CdbLength = 12;
    sptd.SenseInfoLength = 24;
    sptd.DataIn = kDataIn;
    // The buffer's size is given twice, here and in byte 4 of the command (the INQUIRY allocation
    // length); the two have to agree.
    sptd.DataTransferLength = sizeof data;
    sptd.TimeOutValue = 5;
    sptd.DataBuffer = data;
    sptd.Cdb[0] = 0x12;
    sptd.Cdb[4] = sizeof data;
    // The return value is the platform's error only. SCSI status, sense and the length really
    // transferred come back in `request`.
    return volumes.ScsiPassThrough(volume, *request);
}

TEST_F(LinuxPlatformTest, PassThroughFailuresMapToThePlatformsErrors) {
    const AddedDrive drive = Plug("ERRORS", 7);
    // The node of LUN 1, the unit behind E. Failures are set per node, so one set on LUN 0 would
    // never reach the volume opened below.
    const std::string sg = drive.units[1].sgNode;
    std::uint32_t error = 0;
    const VolumeHandle volume = os_->OpenVolume('E', kAccessRead | kAccessWrite, 0, &error);
    ASSERT_TRUE(volume.Valid()) << error;
    ScsiPassThroughRequest request;
    ASSERT_EQ(Inquiry(*os_, volume, &request), 0u);
    EXPECT_EQ(request.sptd.ScsiStatus, 0);
    EXPECT_GE(request.sptd.DataTransferLength, 36u);

    struct Case {
        const char* what;
        // In order: errno of the ioctl, host status, driver status, SCSI status, sense bytes.
        SgFailure failure;
        std::uint32_t expected;
    };
    // The first three fields become platform errors. A SCSI status does not: in the last row the
    // call succeeds with 0 and the caller finds the 8 in the request.
    const Case cases[] = {
        {"unplugged (ioctl)", {ENODEV, 0, 0, 0, {}}, kErrorDeviceNotConnected},
        {"no access", {EACCES, 0, 0, 0, {}}, kErrorAccessDenied},
        {"not permitted", {EPERM, 0, 0, 0, {}}, kErrorAccessDenied},
        {"bad request", {EINVAL, 0, 0, 0, {}}, kErrorInvalidParameter},
        {"no connection", {0, 0x01, 0, 0, {}}, kErrorDeviceNotConnected},
        {"host time-out", {0, 0x03, 0, 0, {}}, kErrorSemTimeout},
        {"driver time-out", {0, 0, 0x06, 0, {}}, kErrorSemTimeout},
        {"bus busy", {0, 0x02, 0, 0, {}}, kErrorBusy},
        {"host error", {0, 0x07, 0, 0, {}}, kErrorIoDevice},
        {"busy status", {0, 0, 0, 8, {}}, 0},
    };
    for (const Case& c : cases) {
        // A failure serves one command, so each case sets its own just before its INQUIRY.
        bed_.FailNextSgIo(sg, c.failure);
        EXPECT_EQ(Inquiry(*os_, volume, &request), c.expected) << c.what;
    }
    // Reads what the last case left in the request, so "busy status" has to stay at the end of the
    // table.
    EXPECT_EQ(request.sptd.ScsiStatus, 8);

    // Sense longer than asked for stops at SenseInfoLength.
    std::vector<std::uint8_t> sense(32, 0x5A);
    sense[0] = 0x70;
    // Driver status 0x08 comes with sense data and is no failure of the call, unlike 0x06 above:
    // the result is 0 and the SCSI status 2 tells the rest.
    bed_.FailNextSgIo(sg, {0, 0, 0x08, 2, sense});
    ASSERT_EQ(Inquiry(*os_, volume, &request), 0u);
    EXPECT_EQ(request.sptd.ScsiStatus, 2);
    EXPECT_EQ(request.sense[23], 0x5A);
    // 32 bytes were offered and 24 asked for: byte 23 is the last one copied, and byte 24 keeps
    // the zero from the reset in `Inquiry`.
    EXPECT_EQ(request.sense[24], 0);

    // The drive leaves in the middle of a command, and a command that times out.
    emu::Fault timeout;
    timeout.kind = emu::Fault::Kind::kTransportError;
    timeout.platformError = kErrorSemTimeout;
    timeout.nthCommand = 1;
    emu::Fault unplug;
    unplug.kind = emu::Fault::Kind::kUnplug;
    unplug.nthCommand = 2;
    // These faults sit in the emulated drive and not in the testbed's node, so they take the whole
    // way through the command handler.
    machine_->ModifyDrive(
        "ERRORS",
        [&](emu::DriveState& s) {
            s.faults = {timeout, unplug};
        },
        nullptr);
    EXPECT_EQ(Inquiry(*os_, volume, &request), kErrorSemTimeout);
    EXPECT_EQ(Inquiry(*os_, volume, &request), kErrorDeviceNotConnected);
    // No fault is left for the third command; it fails because the drive stays away.
    EXPECT_EQ(Inquiry(*os_, volume, &request), kErrorDeviceNotConnected);
    os_->CloseVolume(volume);
}

// ---------------------------------------------------------------- volumes and tools

TEST_F(LinuxPlatformTest, LockUnmountsAndUnlockRereadsAndMountsAgain) {
    const AddedDrive drive = Plug("LOCKS", 7);
    const std::string part = drive.units[1].partitions[0];
    const std::string mount = (dir_.path() / "mnt").string();
    vm_->mounted[part] = mount;
    // `mounted` is the present state, `mountAt` the place where a later mount puts the partition.
    // Without the second, the mount after unlocking would have nowhere to go.
    vm_->mountAt[part] = mount;

    std::uint32_t error = 0;
    // Access 0 opens a handle for queries only: locking and pass-through are refused, the device
    // number is still given.
    const VolumeHandle query = os_->OpenVolume('E', 0, 0, &error);
    ASSERT_TRUE(query.Valid());
    EXPECT_FALSE(os_->LockVolume(query));  // a handle without access rights
    ScsiPassThroughRequest request;
    EXPECT_EQ(Inquiry(*os_, query, &request), kErrorAccessDenied);
    StorageDeviceNumber number;
    ASSERT_EQ(os_->GetStorageDeviceNumber(query, &number), 0u);
    EXPECT_EQ(number.deviceType, kFileDeviceDisk);
    EXPECT_EQ(number.partitionNumber, 1u);
    os_->CloseVolume(query);

    const VolumeHandle volume = os_->OpenVolume('E', kAccessRead | kAccessWrite, 0, &error);
    ASSERT_TRUE(volume.Valid());
    EXPECT_FALSE(os_->DismountVolume(volume));  // only a locked volume
    ASSERT_TRUE(os_->LockVolume(volume));
    // Locking has already unmounted the file system, so this succeeds without a second "Unmount"
    // in the calls below.
    EXPECT_TRUE(os_->DismountVolume(volume));
    EXPECT_TRUE(vm_->mounted.empty());
    EXPECT_EQ(os_->GetDiskFreeSpace('E', nullptr), kErrorInvalidParameter);
    DiskFreeSpace space;
    EXPECT_EQ(os_->GetDiskFreeSpace('E', &space), kErrorNotReady);
    ASSERT_TRUE(os_->UnlockVolume(volume));
    EXPECT_FALSE(os_->UnlockVolume(volume));
    // The disk is read again before its partition is mounted, as its contents may have changed
    // under the lock. The refused second unlock adds no call.
    const std::vector<std::string> calls = {"Unmount " + part, "Rescan " + drive.units[1].diskNode,
                                            "Mount " + part};
    EXPECT_EQ(vm_->calls, calls);
    EXPECT_EQ(vm_->mounted.at(part), mount);

    // A file system that will not unmount keeps the volume unlocked.
    vm_->refuseUnmount = true;
    // The same handle can be locked again after an unlock, so the refusal here comes from the
    // failed unmount alone.
    EXPECT_FALSE(os_->LockVolume(volume));
    os_->CloseVolume(volume);
}

TEST_F(LinuxPlatformTest, UnlockWaitsForTheDiskServiceOnlyWhileTheDiskHoldsAMedium) {
    enum class Gone { kNothing, kPartitions, kMedium, kDrive };
    struct Case {
        const char* what;
        int unknownFor;  // failed mounts before the service knows the partition
        Gone gone;       // what leaves while the volume is locked
        long mounts;
        bool mounted;
    };
    // Mounts are counted per unlock: three failures and the success make 4, and a partition that
    // never appears ends the wait after 75 tries. With medium or drive gone, one try is all.
    const Case cases[] = {
        {"known at once", 0, Gone::kNothing, 1, true},
        {"known after three failed mounts", 3, Gone::kNothing, 4, true},
        {"never known: a bounded wait", 1000, Gone::kNothing, 75, false},
        {"partitions being read again: waited for", 3, Gone::kPartitions, 4, true},
        {"medium gone, as after a logout: no wait", 1000, Gone::kMedium, 1, false},
        {"drive gone: no wait", 1000, Gone::kDrive, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string serial = "WAIT" + std::to_string(n++);
        const AddedDrive drive = Plug(serial, 7);
        const std::string part = drive.units[1].partitions[0];
        vm_->mounted[part] = vm_->mountAt[part] = "/media/" + serial;
        vm_->unknownFor[part] = c.unknownFor;
        // Letters of unplugged drives stay reserved, so each round's drive gets new ones: E in the
        // first round, G in the second. The letter has to be looked up.
        const auto letter = os_->LetterOfName(drive.units[1].diskNode);
        ASSERT_TRUE(letter);
        std::uint32_t error = 0;
        const VolumeHandle volume = os_->OpenVolume(*letter, kAccessRead | kAccessWrite, 0, &error);
        ASSERT_TRUE(os_->LockVolume(volume));
        // Both calls take the partitions away; the size left tells them apart. 131072 is the
        // capacity `Plug` configures (1 << 17 sectors), so the medium is still there; 0 means
        // there is none.
        if (c.gone == Gone::kPartitions) bed_.DropPartitions(drive.units[1], 131072);
        if (c.gone == Gone::kMedium) bed_.DropPartitions(drive.units[1], 0);
        if (c.gone == Gone::kDrive) Unplug(serial);
        // Drops calls from locking and from earlier rounds, which may name the same node, so that
        // only this unlock is counted.
        vm_->calls.clear();
        // True even where the mount never succeeds: the result speaks of the lock, not of the file
        // system.
        ASSERT_TRUE(os_->UnlockVolume(volume));
        EXPECT_EQ(std::count(vm_->calls.begin(), vm_->calls.end(), "Mount " + part), c.mounts);
        EXPECT_EQ(vm_->mounted.count(part), c.mounted ? 1u : 0u);
        os_->CloseVolume(volume);
        if (c.gone != Gone::kDrive) Unplug(serial);
    }
}

TEST_F(LinuxPlatformTest, FormatToolGoesThroughTheDiskService) {
    const AddedDrive drive = Plug("TOOLS", 7);
    const std::string part = drive.units[1].partitions[0];
    vm_->mounted[part] = "/media/old";
    vm_->mountAt[part] = "/media/VAULT";
    Desktop& desktop = os_->desktop();
    ToolRun run = desktop.FormatNtfs('E', "VAULT");
    EXPECT_EQ(run.error, 0u);
    EXPECT_EQ(run.exitCode, 0u);
    // Unmounting has to come before formatting, and the new file system is mounted at the end so
    // that the user finds it ready.
    const std::vector<std::string> calls = {"Unmount " + part, "Format " + part + " ntfs VAULT",
                                            "Mount " + part};
    EXPECT_EQ(vm_->calls, calls);

    vm_->refuseFormat = true;  // no mkntfs
    EXPECT_EQ(desktop.FormatNtfs('E', "VAULT").exitCode, 1u);
    // A letter without a drive and the system disk both end as a failed run with exit code 1,
    // before anything is formatted.
    EXPECT_EQ(desktop.FormatNtfs('Q', "").exitCode, 1u);
    EXPECT_EQ(desktop.FormatNtfs('C', "").exitCode, 1u);
    // No other tool exists here: nothing converts a volume in place.
    EXPECT_EQ(desktop.ConvertToNtfs('E').error, kErrorFileNotFound);
}

// ---------------------------------------------------------------- access and privilege

TEST_F(LinuxPlatformTest, NoAccessNamesTheNodeAndTheRuleThatGrantsIt) {
    const AddedDrive drive = Plug("ACCESS", 8);
    const auto units = linux::Topology().Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(linux::AccessProblems(units).empty());  // the testbed's nodes open
    // The second argument replaces the attempt to open a node and returns an errno, so a denial
    // can be shown even when the tests run as root.
    const auto denied = linux::AccessProblems(units, [](const std::string&) { return EACCES; });
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0].node, drive.units[0].sgNode);
    EXPECT_NE(denied[0].message.find("No access to " + drive.units[0].sgNode), std::string::npos);
    EXPECT_NE(denied[0].message.find("70-strongbox.rules"), std::string::npos);
    // An empty `sgNode` stands for a unit without an sg node. That is a different problem with
    // different advice: load the module, not install a rule.
    auto noSg = units;
    noSg[0].sgNode.clear();
    const auto missing = linux::AccessProblems(noSg);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].message.find("modprobe sg"), std::string::npos);
}

// ---------------------------------------------------------------- device changes

TEST_F(LinuxPlatformTest, RemovalAndArrivalOfOurDrivesReachSubscribers) {
    // Plugged in before subscribing, so this arrival is not among the notices counted below.
    Plug("WATCH", 7);
    // Guards `seen`, as the callback may run on another thread than the test.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceChange> seen;
    const int token = os_->SubscribeDeviceChanges([&](DeviceChange c) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(c);
        changed.notify_all();
    });
    ASSERT_NE(token, 0);
    // `n` counts from the start of the test, not from the last wait. A notice that came before the
    // call is found by the predicate at once.
    auto waitFor = [&](std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= n; });
    };

    bed_.AddForeignStick("NOTOURS", "USB Flash Disk");  // no notice
    Unplug("WATCH");
    ASSERT_TRUE(waitFor(1));
    // Had the foreign stick been reported, its arrival would stand here first.
    EXPECT_EQ(seen[0], DeviceChange::kRemoval);
    EXPECT_EQ(Letters(), "C");

    Plug("WATCH", 7);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(seen[1], DeviceChange::kArrival);
    os_->UnsubscribeDeviceChanges(token);
    std::lock_guard<std::mutex> lock(mutex);
    // The drive has two units, yet unplugging and plugging it gave one notice each.
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
