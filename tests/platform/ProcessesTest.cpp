// Several processes on one machine: locks and mutexes that die with their
// holder, state that survives a holder killed at any moment.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "TestHost.h"
#include "hostio/HostFile.h"
#include "platform/sim/MachineStore.h"
#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

using namespace platform;
using testhost::Child;
using testhost::Hear;
using testhost::Tell;

// The parts the children run: each opens the machine in args[0] on its own.

TEST_CHILD(HoldVolumeLock) {
    platform::sim::SimPlatform p(args.at(0));
    Volumes& volumes = p.volumes();
    const VolumeHandle h = volumes.OpenVolume('F', kAccessRead | kAccessWrite, 0, nullptr);
    // Sent only after the attempt, so a parent that receives 'L' knows the lock is already held.
    Tell(volumes.LockVolume(h) ? 'L' : 'x');
    Hear();  // holds the lock until killed
    return 0;
}

TEST_CHILD(HoldNamedMutex) {
    platform::sim::SimPlatform p(args.at(0));
    Sync& sync = p.sync();
    // The name must match the one the parent uses character for character. It has the form of a
    // device path, so backslashes and other special characters have to work in mutex names.
    const MutexHandle m = sync.CreateNamedMutex("\\\\?\\hid#vid_1234&pid_5678#7&abc");
    Tell(sync.WaitForMutex(m, kInfiniteWait) == WaitResult::kSignaled ? 'H' : 'x');
    if (Hear() == 'r') Tell(sync.ReleaseMutex(m) ? 'R' : 'x');
    // Waits again after the release, so the parent can take the mutex while this process is alive
    // and knows it was released, not abandoned.
    Hear();
    return 0;
}

TEST_CHILD(ChangeMachineForEver) {
    const std::filesystem::path dir = args.at(0);
    platform::sim::SimPlatform p(dir);
    auto m = platform::sim::Machine::Open(dir, nullptr);
    std::vector<std::uint8_t> data(4096);
    // Runs until killed, changing the drive record, its data, the tool runs and the plug state in
    // turn, so the kill can land in any of them. Results are ignored because some steps meet an
    // unplugged drive: round 0 leaves it unplugged, and round 1 plugs it in only at its end.
    for (std::uint32_t i = 0;; ++i) {
        // The hint is at most 31 characters long, which lets the parent recognise a damaged one.
        m->ModifyDrive(
            "PR", [i](emu::DriveState& s) { s.hint = std::string(i % 32, 'h'); }, nullptr);
        std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(i));
        WriteSectors(p, 'F', i % 64, 8, data.data());
        p.desktop().FormatNtfs('F', "PUBLIC");
        m->SetPlugged("PR", i % 2 == 1, nullptr);
        // One dot for each finished round, so the parent can count them before it kills.
        Tell('.');
    }
}

class ProcessesTest : public SimFixture {
protected:
    void SetUp() override {
        // Must run first: AddDrive needs the machine that the base fixture sets up.
        SimFixture::SetUp();
        AddDrive("PR", 7, 131072, {'E', 'F'});
    }
};

TEST_F(ProcessesTest, VolumeLockOfAnotherProcessHoldsUntilItDies) {
    Child child("HoldVolumeLock", {dir_.string()});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Receive(), 'L');

    Volumes& volumes = platform_->volumes();
    const VolumeHandle mine = volumes.OpenVolume('F', kAccessRead | kAccessWrite, 0, nullptr);
    EXPECT_FALSE(volumes.LockVolume(mine));
    // The lock taken in the child shows in the machine's record, so it is shared state and not
    // something kept inside one process.
    EXPECT_TRUE(machine_->Drive("PR")->units[1].volumeLocked);
    // The child has no chance to unlock or close its handle, so the lock must become free through
    // its death alone.
    child.Kill();
    EXPECT_TRUE(volumes.LockVolume(mine));
    volumes.CloseVolume(mine);
}

TEST_F(ProcessesTest, NamedMutexIsSharedAndAbandonedWhenItsHolderDies) {
    Sync& sync = platform_->sync();
    const MutexHandle m = sync.CreateNamedMutex("\\\\?\\hid#vid_1234&pid_5678#7&abc");
    ASSERT_TRUE(m.Valid());
    {
        Child child("HoldNamedMutex", {dir_.string()});
        ASSERT_EQ(child.Receive(), 'H');
        EXPECT_EQ(sync.WaitForMutex(m, 0), WaitResult::kTimeout);
        child.Send('r');
        ASSERT_EQ(child.Receive(), 'R');
        // The child is still alive and has released the mutex, so the result is a plain kSignaled.
        EXPECT_EQ(sync.WaitForMutex(m, 0), WaitResult::kSignaled);
        EXPECT_TRUE(sync.ReleaseMutex(m));
    }
    {
        Child child("HoldNamedMutex", {dir_.string()});
        ASSERT_EQ(child.Receive(), 'H');
        child.Kill();
        // kAbandoned still makes the caller the owner, which is why the release succeeds. The
        // state is reported once; the next wait is a normal kSignaled.
        EXPECT_EQ(sync.WaitForMutex(m, 0), WaitResult::kAbandoned);
        EXPECT_TRUE(sync.ReleaseMutex(m));
        EXPECT_EQ(sync.WaitForMutex(m, 0), WaitResult::kSignaled);
        EXPECT_TRUE(sync.ReleaseMutex(m));
    }
    sync.CloseMutex(m);
}

TEST_F(ProcessesTest, ProcessKilledMidChangeLeavesTheMachineConsistent) {
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Child child("ChangeMachineForEver", {dir_.string()});
        // Waits for 40, 80 and then 120 finished rounds, so the kills come at different stages of
        // the machine's life.
        for (int i = 0; i < 40 * round; ++i) ASSERT_EQ(child.Receive(), '.');
        child.Kill();

        std::string error;
        auto machine = platform::sim::Machine::Open(dir_, &error);
        ASSERT_TRUE(machine) << error;
        // The child may have died with the drive unplugged. Plugging it in must work from either
        // state, and the read below needs it.
        ASSERT_TRUE(machine->SetPlugged("PR", true, &error)) << error;
        const auto drive = machine->Drive("PR");
        ASSERT_TRUE(drive);
        EXPECT_LT(drive->state.hint.size(), 32u);
        EXPECT_TRUE(drive->state.faults.empty());
        // Reading a consistent record is not enough: the machine must also accept a new change, so
        // no lock or half-made write of the dead child may stand in the way.
        EXPECT_TRUE(machine->ModifyDrive(
            "PR", [](emu::DriveState& s) { s.hint = "ok"; }, &error));
        std::vector<std::uint8_t> data(512);
        EXPECT_EQ(ReadSectors(*platform_, 'F', 0, 1, data.data()).status, 0);
        // Each counted round includes a format, so the recorded runs must survive the kill as
        // well: round 3 expects at least 119.
        EXPECT_GE(machine->ToolRuns().size(), 40u * round - 1);
    }
}

// Readers take no lock: one that keeps reading the drive table must neither
// stop a writer replacing it nor ever find it missing.
TEST_F(ProcessesTest, WritesSucceedWhileAnotherStoreKeepsReadingTheDriveTable) {
    std::atomic<bool> done{false};
    std::string seen;
    int reads = 0;
    std::thread reader([&] {
        platform::sim::MachineStore store(dir_);
        while (!done.load() && seen.empty()) {
            // A new guard for each pass, so the table is looked up again while the writer goes on
            // replacing it.
            platform::sim::MachineStore::Guard guard(store, false);
            // Stops at the first failure and keeps the store's own explanation if it has one. The
            // main thread reads seen and reads only after the join, so they need no lock.
            if (store.Drives().Find("PR") == nullptr) seen = store.Problem().value_or("no drive");
            ++reads;
        }
    });
    std::string error;
    // Alternates unplug and plug for 100 writes and stops at the first error, whose text the check
    // below then shows.
    for (int i = 0; i < 100 && error.empty(); ++i) machine_->SetPlugged("PR", i % 2 == 1, &error);
    done = true;
    reader.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(seen, "");
    // Without at least one read the test would pass without having tried anything.
    EXPECT_GT(reads, 0);
}

// Where a rename cannot replace an open file, a writer moves the old version
// aside before renaming the new one in; killed in between, it leaves the file
// missing and the machine's counter odd.
TEST_F(ProcessesTest, AWriterKilledBetweenItsTwoRenamesHasItsReplaceFinished) {
    namespace fs = std::filesystem;
    const auto table = dir_ / "drives.json", aside = dir_ / "drives.json.old-7-1";
    // Rebuilds by hand what such a writer leaves: the new version complete under its side name,
    // the old one moved aside, and no drives.json.
    fs::copy_file(table, dir_ / "drives.json.new");
    fs::rename(table, aside);
    hostio::File lock(dir_ / "lock", hostio::OpenMode::kReadWrite);
    std::uint64_t generation = 0;
    ASSERT_EQ(lock.ReadAt(&generation, 8, 0), 8);
    // The counter is the first eight bytes of the lock file. Setting its lowest bit makes it odd
    // whatever it was: 6 becomes 7, and 7 stays 7.
    generation |= 1;
    ASSERT_TRUE(lock.WriteAt(&generation, 8, 0));

    std::string error;
    // An ordinary change by the next writer must first finish the interrupted replace, then apply
    // its own, and clear away the old version.
    EXPECT_TRUE(machine_->SetPlugged("PR", false, &error)) << error;
    EXPECT_TRUE(fs::exists(table));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(platform_->drives().GetLogicalDrives(), 1u << 2) << "the drive table was read back";
}

TEST_F(ProcessesTest, SubscribersHearAnotherProcessUnplugAndPlugTheDrive) {
    using Change = platform::DeviceChange;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Change> changes;
    const int token = platform_->desktop().SubscribeDeviceChanges([&](Change c) {
        // The callback may run on another thread than the test, so changes is touched only under
        // the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(c);
        changed.notify_all();
    });
    // Runs the command-line tool as a separate process on the same machine directory. The status
    // is returned so that the test body can assert on it and stop.
    const auto svasim = [&](const char* verb) {
        const auto run = testhost::Run({SVASIM_PATH, verb, dir_.string(), "PR"});
        EXPECT_EQ(run.status, 0) << verb << ": " << run.output;
        return run.status;
    };
    const auto waitFor = [&](std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate looks at the number of changes, so one that arrived before the wait began
        // is not missed. The time limit turns a lost notice into a failure instead of a hang.
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return changes.size() >= n; });
    };
    ASSERT_EQ(svasim("unplug"), 0);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(platform_->drives().GetLogicalDrives(), 1u << 2);
    ASSERT_EQ(svasim("plug"), 0);
    ASSERT_TRUE(waitFor(2));
    // The callback refers to local variables, so it is removed before they go out of scope and
    // before the final list is compared.
    platform_->desktop().UnsubscribeDeviceChanges(token);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(changes, (std::vector<Change>{Change::kRemoval, Change::kArrival}));
}

}  // namespace
}  // namespace simtest
