// The HID channel against the simulated machine's drives: the same firmware as
// pass-through, reached through the drive's HID interface by a user without
// administrator rights, on the simulated machine and through Linux's hidraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "HidMachine.h"
#include "TestHost.h"
#include "platform/Platform.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CDeviceIO.h"
#include "transport/HidExchange.h"

namespace {

using hidtest::Backend;
using hidtest::kShortHidTimeoutMs;

// Sends firmware commands as HID reports, from direct report writes up to the command classes, and
// checks what comes back along with what the emulated drive recorded. A scenario attaches a drive
// in HID identity, reaches it through its interface path, and often injects a fault into the drive
// state first. Exchanges with one drive take turns through a mutex named after the end of that
// path. The last tests rely on this by running two threads and then two processes against the same
// drive.
class SimHidChannelTest : public OnSimulatedAndLinux<hidtest::HidMachine> {};

TEST_P(SimHidChannelTest, OnlyDrivesInTheirHidIdentityShowAnInterface) {
    AddDrive(Config("MASSONLY1"), false);
    AddDrive(Config("HIDSIDE01", 7, 2), true);
    platform::Hid& hids = platform::Get().hid();
    const auto paths = hids.EnumerateHidInterfaces();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], HidPath("HIDSIDE01"));
    platform::HidAttributes attributes;
    std::uint32_t error = 0;
    const platform::HidHandle hid = hids.OpenHid(paths[0], &error);
    ASSERT_TRUE(hid.Valid());
    EXPECT_TRUE(hids.HidGetAttributes(hid, &attributes));
    EXPECT_EQ(attributes.productId, 0x5678);  // layout 2 keeps its identity
    hids.CloseHid(hid);

    // The list in paths was taken before this drive was attached, so paths[0] is still HIDSIDE01.
    AddDrive(Config("LAYOUTONE"), true);
    if (!Native()) {
        // The simulated machine names interfaces as the original system does.
        EXPECT_EQ(paths[0],
                  "\\\\?\\hid#vid_1234&pid_5678#7&HIDSIDE01&0&0000#"
                  "{4d1e55b2-f16f-11cf-88cb-001111000030}");
        EXPECT_NE(HidPath("LAYOUTONE").find("vid_1234&pid_e678"), std::string::npos);
    }
    // On the simulated machine this is the path MASSONLY1 would have. That drive is attached but
    // not in HID identity, so its interface must not open.
    const std::string absent = Native() ? "/dev/hidraw99"
                                        : "\\\\?\\hid#vid_1234&pid_e678#7&MASSONLY1&0&0000#"
                                          "{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_FALSE(platform::Get().hid().OpenHid(absent, &error).Valid());
    EXPECT_EQ(error, platform::kErrorFileNotFound);
}

INSTANTIATE_ON_BACKENDS(SimHidChannelTest);

// Both layouts, and report lengths other than the default.
class SimHidLayoutTest : public OnSimulatedAndLinux<hidtest::HidMachine, int, int, int> {};

// The parameters after the backend are layout, input report length and output report length, set
// on the drive before it is attached.
TEST_P(SimHidLayoutTest, PagesWritesAndReadsGoThroughTheFirmware) {
    auto config = Config("LAYOUTDRV", 7, std::get<1>(GetParam()));
    config.hidInputLength = static_cast<std::uint16_t>(std::get<2>(GetParam()));
    config.hidOutputLength = static_cast<std::uint16_t>(std::get<3>(GetParam()));
    AddDrive(config, true);

    CSCSIFunction fn;
    Address(fn, "LAYOUTDRV");
    std::uint8_t page[kPageSize] = {};
    ASSERT_EQ(fn.ReadInfoPage("INFO", page), 0);
    EXPECT_EQ(page[172], 7);
    // Over HID only the first kHidPageSize bytes of the page carry data; the rest of the caller's
    // buffer must be zero.
    for (std::size_t i = kHidPageSize; i < kPageSize; ++i) ASSERT_EQ(page[i], 0);
    std::uint32_t sectors = 0;
    EXPECT_EQ(fn.ReadTotalCapacity(&sectors, nullptr), 0);
    EXPECT_GT(sectors, 0u);

    // 64 KiB to the public unit (selector 0) and back with READ(10) over HID.
    std::vector<std::uint8_t> out(65536), in(65536);
    // The pattern repeats only every 256 bytes: it starts 1, 14, 27. A lost 64-byte payload, or
    // two neighbouring ones swapped, would therefore show in the comparison.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
    ASSERT_EQ(fn.WriteMarked(63, 128, out.data(), 0), 0);
    // READ(10) is big-endian: bytes 2 to 5 hold address 63 and bytes 7 and 8 hold the count 128.
    // At 512 bytes a sector that is the 65536 bytes asked for, from the place just written.
    const std::uint8_t read10[12] = {0x28, 0, 0, 0, 0, 63, 'P', 0, 128, 'H', 'S', 0};
    ASSERT_EQ(Send("LAYOUTDRV", read10, kDirIn, in.data(), 65536), 0);
    EXPECT_EQ(in, out);

    std::uint8_t state = 0, result = 0;
    EXPECT_EQ(fn.GetPasswordState(&state, &result), 0);
    EXPECT_EQ(state, kStateNoPassword);
}

// Repeats the four combinations for each backend available. A report length includes the report ID
// byte, so 65 leaves 64 bytes for the payload. The pairs 9 and 29, and 513 and 1025, differ by
// direction, so mixing up the two lengths would break the transfer.
std::vector<std::tuple<Backend, int, int, int>> LayoutCases() {
    std::vector<std::tuple<Backend, int, int, int>> cases;
    for (const Backend backend : SimHidLayoutTest::Backends()) {
        for (const auto& [layout, in, out] : {std::tuple{1, 65, 65}, std::tuple{2, 65, 65},
                                              std::tuple{1, 9, 29}, std::tuple{2, 513, 1025}}) {
            cases.emplace_back(backend, layout, in, out);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Reports, SimHidLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) {
                             // Gives names ending in layout, input and output length, such as
                             // "_1_9_29".
                             return hidtest::BackendName(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_" +
                                    std::to_string(std::get<2>(info.param)) + "_" +
                                    std::to_string(std::get<3>(info.param));
                         });

TEST_P(SimHidChannelTest, FaultsReachTheChannel) {
    AddDrive(Config("FAULTYHID"), true);
    const std::uint8_t refresh[12] = {0x06, 0x30, 0};
    const std::uint8_t info[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    struct Case {
        const char* name;
        emu::Fault::Kind kind;
        int expected;
    };
    const Case cases[] = {
        {"no status report", emu::Fault::Kind::kHidNoAnswer, 258},
        {"short status report", emu::Fault::Kind::kHidShortStatus, 0x7FFFFFFA},
        {"non-zero status", emu::Fault::Kind::kStatus, -1},
    };
    // Each fault strikes the first command only. The INFO read that follows must succeed, which
    // shows that a failed exchange leaves nothing behind that spoils the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Fault fault;
        fault.kind = c.kind;
        fault.nthCommand = 1;
        Modify("FAULTYHID", [&](emu::DriveState& s) { s.faults.push_back(fault); });
        // The short time-out matters for the case without a status report, which ends only when
        // the wait runs out.
        EXPECT_EQ(Send("FAULTYHID", refresh, kDirNone, nullptr, 0, kShortHidTimeoutMs), c.expected);
        std::uint8_t page[512];
        EXPECT_EQ(Send("FAULTYHID", info, kDirIn, page, 512), 0);  // the next one is fine
    }

    // The drive leaves the bus at the command: gone before its status report.
    Modify("FAULTYHID", [](emu::DriveState& s) {
        // Clears the list first so that the unplug is the only fault waiting.
        s.faults.clear();
        emu::Fault unplug;
        unplug.kind = emu::Fault::Kind::kUnplug;
        s.faults.push_back(unplug);
    });
    EXPECT_EQ(Send("FAULTYHID", refresh, kDirNone, nullptr, 0),
              static_cast<int>(platform::kErrorDeviceNotConnected));
    // It was the only drive attached, so no interface is left.
    EXPECT_TRUE(platform::Get().hid().EnumerateHidInterfaces().empty());
}

// A device that answers after the host gave up: its reports wait in the
// node's queue and must not pass for the answer to the next command.
TEST_P(SimHidChannelTest, LateReportAfterATimeOutIsNotTheNextAnswer) {
    if (!Native()) GTEST_SKIP() << "the simulated machine's drive never answers late";
    AddDrive(Config("LATEREPLY"), true);
    platform::Hid& hids = platform::Get().hid();
    std::uint32_t error = 0;
    const platform::HidHandle hid = hids.OpenHid(HidPath("LATEREPLY"), &error);
    ASSERT_TRUE(hid.Valid());
    platform::HidCaps caps;
    ASSERT_TRUE(hids.HidGetCaps(hid, &caps));
    ASSERT_EQ(caps.inputReportByteLength, 65);
    // Room for 32 reports, 2080 bytes, well above the nine reports (585 bytes) of the held answer.
    // Stale reports would thus show up in the transferred count.
    std::vector<std::uint8_t> report(65), in(65 * 32);

    const std::uint8_t info[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    // Asks for 512 bytes, which arrive as eight reports of 64 payload bytes, followed by a status
    // report.
    BuildHidCommandReport(1, info, kDirIn, 512, 8, report.data());
    HoldNextAnswer("LATEREPLY");
    ASSERT_EQ(hids.HidWrite(hid, report.data(), report.size(), 5000).error, 0u);
    // The answer is held back, so this read times out just as for a host that gives up.
    EXPECT_EQ(hids.HidRead(hid, in.data(), in.size(), kShortHidTimeoutMs).error,
              platform::kErrorWaitTimeout);
    ReleaseHeldReports("LATEREPLY");  // eight data reports and the status arrive now

    const std::uint8_t refresh[12] = {0x06, 0x30, 0};
    std::fill(report.begin(), report.end(), 0);
    // This command has no data stage, so its whole answer is one status report of 65 bytes.
    BuildHidCommandReport(1, refresh, kDirNone, 0, 0, report.data());
    ASSERT_EQ(hids.HidWrite(hid, report.data(), report.size(), 5000).error, 0u);
    const platform::HidTransfer t = hids.HidRead(hid, in.data(), in.size(), 5000);
    ASSERT_EQ(t.error, 0u);
    EXPECT_EQ(t.transferred, 65u);  // the refresh's status report, nothing older
    EXPECT_TRUE(std::all_of(in.begin(), in.begin() + 65, [](std::uint8_t b) { return b == 0; }));
    // The queue must now be empty; an old report still waiting would be returned here instead of a
    // time-out.
    EXPECT_EQ(hids.HidRead(hid, in.data(), in.size(), kShortHidTimeoutMs).error,
              platform::kErrorWaitTimeout);
    hids.CloseHid(hid);
}

// The fault is queued before a pass-through command and must survive it, then strike the first HID
// command.
TEST_P(SimHidChannelTest, PassThroughNeverMeetsTheHidOnlyFaults) {
    if (Native()) GTEST_SKIP() << "pass-through by letter is the SCSI backend's own scenario";
    AddDrive(Config("FAULTYHID"), true);
    const std::uint8_t refresh[12] = {0x06, 0x30, 0};
    emu::Fault fault;
    fault.kind = emu::Fault::Kind::kHidNoAnswer;
    fault.nthCommand = 1;
    Modify("FAULTYHID", [&](emu::DriveState& s) { s.faults.push_back(fault); });
    platform::sim::MachineSettings admin;
    admin.administrator = true;
    ASSERT_TRUE(machine_->SetSettings(admin));
    // Addressed by drive letter, so this command takes the pass-through route to the same drive.
    CSCSIFunction byLetter;
    ASSERT_EQ(byLetter.SetDriveOrHandle(machine_->Drive("FAULTYHID")->units[0].record.letter, 0),
              0);
    std::uint8_t page[kPageSize];
    EXPECT_EQ(byLetter.ReadInfoPage("INFO", page), 0);
    // Still one fault: the pass-through read neither triggered it nor used it up.
    EXPECT_EQ(State("FAULTYHID").faults.size(), 1u);
    EXPECT_EQ(Send("FAULTYHID", refresh, kDirNone, nullptr, 0, kShortHidTimeoutMs), 258);
    EXPECT_TRUE(State("FAULTYHID").faults.empty());
}

// Takes the named mutex (args: backend, machine, name), says whether it holds
// it, and keeps it until the test ends it.
TEST_CHILD(HoldNamedMutex) {
    hidtest::UseBackendInChild(args.at(0), args.at(1), false);
    platform::Sync& sync = platform::Get().sync();
    const platform::MutexHandle m = sync.CreateNamedMutex(args.at(2));
    // A wait of 0 does not block. Only a plain kSignaled counts as holding, so an abandoned mutex
    // would answer 'N'.
    testhost::Tell(sync.WaitForMutex(m, 0) == platform::WaitResult::kSignaled ? 'H' : 'N');
    // Blocks here so that the process stays alive and keeps the mutex.
    testhost::Hear();
    return 0;
}

TEST_P(SimHidChannelTest, MutexHeldByAnotherProcessGivesTwoWithoutTouchingTheDrive) {
    AddDrive(Config("MUTEXHELD"), true);
    const std::string path = HidPath("MUTEXHELD");
    // Takes what follows the last backslash. A Linux path has none: find_last_of gives npos,
    // adding 1 wraps to 0, and the whole path becomes the name. This must match the name the
    // channel uses, or the child would hold an unrelated mutex.
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    testhost::Child holder("HoldNamedMutex",
                           {hidtest::BackendName(GetParam()), (dir_ / "machine").string(), name});
    ASSERT_EQ(holder.Receive(), 'H');
    // The count is read once the child holds the mutex; finding it unchanged proves that the
    // refused command never reached the drive.
    const auto before = State("MUTEXHELD").commandCount;
    const std::uint8_t refresh[12] = {0x06, 0x30, 0};
    EXPECT_EQ(Send("MUTEXHELD", refresh, kDirNone, nullptr, 0), 2);
    EXPECT_EQ(State("MUTEXHELD").commandCount, before);
    holder.Kill();
    // The mutex died with its holder: the next exchange obtains it abandoned,
    // which counts as not obtained (2) and gives it back at once, so the one
    // after that reaches the drive.
    EXPECT_EQ(Send("MUTEXHELD", refresh, kDirNone, nullptr, 0), 2);
    EXPECT_EQ(Send("MUTEXHELD", refresh, kDirNone, nullptr, 0), 0);
}

// Each side writes its own sectors and reads them back, over and over; an
// exchange that interleaved with the other side's would mix their reports.
int WriteAndReadBack(CSCSIFunction& fn, std::uint8_t seed) {
    int failures = 0;
    std::vector<std::uint8_t> data(4096), back(4096);
    for (int round = 0; round < 400; ++round) {
        // The fill byte changes every round and wraps at 256, so data left over from the previous
        // round never matches.
        std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(seed + round));
        // Each seed owns eight sectors: seed 1 has 1008 to 1015, seed 2 has 1016 to 1023.
        // Different seeds never overlap, so a mismatch cannot come from the other side's
        // legitimate writes. A one-byte seed keeps the address at 3040 or below, which fits the
        // two address bytes filled in below.
        const std::uint32_t lba = 1000u + seed * 8u;
        if (fn.WriteMarked(lba, 8, data.data(), 0) != 0) ++failures;
        std::uint8_t read10[12] = {0x28,
                                   0,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(lba >> 8),
                                   static_cast<std::uint8_t>(lba),
                                   'P',
                                   0,
                                   8,
                                   'H',
                                   'S',
                                   0};
        CDeviceIO io;
        io.SetHidPath(fn.hidPath, kHidPathSize, fn.hidLayout);
        // A failed command and wrong data both count, and the short-circuit keeps a failed read
        // from being counted twice.
        if (io.SendCommand(read10, kDirIn, back.data(), 4096, 10) != 0 || back != data) {
            ++failures;
        }
    }
    return failures;
}

TEST_P(SimHidChannelTest, ExchangesOfTwoThreadsNeverInterleave) {
    TakeTurnsForLong();
    AddDrive(Config("SHAREDHID"), true);
    std::atomic<int> failures{0};
    auto worker = [&](std::uint8_t seed) {
        // Each thread has its own object, so the two share only the drive and the process-wide
        // platform.
        CSCSIFunction fn;
        Address(fn, "SHAREDHID");
        failures += WriteAndReadBack(fn, seed);
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // The drive's own count of collisions also catches an overlap that happened to leave the data
    // intact.
    EXPECT_EQ(State("SHAREDHID").hidCollisions, 0u);
}

// One side of the exchanges below (args: backend, machine, HID path, layout);
// its result is its failures, at most 100.
TEST_CHILD(WriteAndReadBackOverHid) {
    hidtest::UseBackendInChild(args.at(0), args.at(1), true);
    CSCSIFunction fn;
    char field[kHidPathSize] = {};
    // copy adds no terminator; the zeroed array and the byte kept free provide it.
    args.at(2).copy(field, sizeof field - 1);
    if (fn.SetHidPath(field, sizeof field, static_cast<std::uint8_t>(std::stoi(args.at(3)))) != 0)
        return 101;
    // An exit status keeps only eight bits on Linux, so 256 failures would read as 0 without the
    // cap. The value 101 above stays distinct as the sign that the path was refused.
    return std::min(WriteAndReadBack(fn, 3), 100);
}

TEST_P(SimHidChannelTest, ExchangesOfTwoProcessesNeverInterleave) {
    TakeTurnsForLong();
    AddDrive(Config("SHAREDPRC"), true);
    CSCSIFunction fn;
    Address(fn, "SHAREDPRC");
    testhost::Child other(
        "WriteAndReadBackOverHid",
        {hidtest::BackendName(GetParam()), (dir_ / "machine").string(), HidPath("SHAREDPRC"),
         std::to_string(State("SHAREDPRC").config.hidLayout)});
    ASSERT_TRUE(other.Started());
    // Uses seed 4 while the child uses 3, so the two processes write to separate sectors.
    EXPECT_EQ(WriteAndReadBack(fn, 4), 0);
    // Zero means that the child accepted the path and had no failed round.
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_EQ(State("SHAREDPRC").hidCollisions, 0u);
}

}  // namespace
