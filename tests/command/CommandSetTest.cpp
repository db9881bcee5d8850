/*
 * Checks what CSCSIFunction's commands send to a drive and what they hand back, with no real
 * device. The fixture installs a new FakePlatform for each test, which records volume opens and
 * pass-through calls, and addresses the command object to drive E. One table of expected commands
 * feeds two parameterised tests, one with addressing and one without. The remaining tests cover
 * data blocks, refused arguments and kinds, addressing rules and failed reads, for which PageDrive
 * supplies the answers. Where a command does not reach the fake, the trace file shows what was
 * handed on.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "PageDrive.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CdbTrace.h"

namespace {

using Cdb = std::array<std::uint8_t, 12>;

// Sends the command trace to a file of the test's own while it lives.
class TraceCapture {
public:
    // The folder name joins the given name with a hash of the thread id. Two captures alive on one
    // thread therefore need different names, or they would share a folder.
    explicit TraceCapture(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() /
               ("sva-" + name + "-" +
                std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())))) {
        std::filesystem::create_directories(dir_);
        SetTraceFile((dir_ / "trace.log").string());
    }
    ~TraceCapture() {
        // The trace is turned away from the file before the folder is removed, so later commands
        // do not write to a path that is gone.
        SetTraceFile("");
        std::filesystem::remove_all(dir_);
    }
    // Reads the file afresh on each call. A file that was never created gives an empty list,
    // because getline fails at once.
    std::vector<std::string> Lines() const {
        std::ifstream in(dir_ / "trace.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path dir_;
};

class CommandSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &FakePlatform::InstallNew();
        // Handle 0 means that the caller holds no open volume, so commands open drive E themselves
        // and must close it again.
        fn.SetDriveOrHandle('E', 0);
    }
    // Runs after every test of the fixture, so a command that leaves a volume open on any path,
    // failures included, fails its test.
    void TearDown() override { EXPECT_TRUE(fake->openHandles.empty()); }

    Cdb SentCdb(std::size_t i = 0) const {
        Cdb c;
        // at() throws when fewer commands were sent than the index asks for, which fails the test
        // instead of reading past the list.
        std::memcpy(c.data(), fake->passThroughs.at(i).sptd.Cdb, 12);
        return c;
    }

    FakePlatform* fake = nullptr;
    CSCSIFunction fn;
    // 528 bytes hold the longest answer read here, an info page fetched by drive letter.
    std::uint8_t buf[528] = {};
    std::uint8_t state = 0, result = 0;
    std::uint32_t value = 0;
};

// What each command sends by drive letter.
struct Vector {
    // Also becomes the end of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // One signature serves every command: the object, then a data buffer, state, result and value.
    // Each entry uses what its command needs and ignores the rest.
    std::function<int(CSCSIFunction&, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint32_t*)>
        call;
    Cdb cdb;
    // 0 sends data to the drive, 1 reads data from it, 2 moves none, which is why entries with 2
    // have length 0.
    int direction;
    std::uint32_t length;
    // In seconds, as the pass-through structure counts it.
    std::uint32_t timeout;
};

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Gives 1, 8, 15 and so on, modulo 256. As 7 is odd, the values repeat only after 256 bytes,
    // so data shifted by a few bytes does not compare equal.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}
const std::vector<std::uint8_t> kSectors = Pattern(128 * 512);

// Bytes left out of a CDB here are zero, and all twelve are compared. Byte order differs between
// commands: WriteMarked puts sector 63 and count 128 most significant byte first (00 00 00 3F, 00
// 80), while FillSectors puts 0x01020304 and 0x0506 least significant first (04 03 02 01, 06 05).
// A page name fills bytes 2 to 5: "RD" is padded with zeros, and a null name leaves them all zero.
const Vector kVectors[] = {
    {"TestUnitReady",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.TestUnitReady(b); },
     {},
     2,
     0,
     10},
    {"RequestSense",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.RequestSense(b, 18); },
     {0x03, 0, 0, 0, 18},
     1,
     18,
     10},
    {"Inquiry",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.Inquiry(b); },
     {0x12, 0, 0, 0, 44},
     1,
     44,
     10},
    {"ReadCapacity",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.ReadCapacity(b, 2); },
     {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
     1,
     8,
     20},
    {"ModeSense10",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.ModeSense10(b, 8, 1); },
     {0x5A, 0, 0, 0, 1},
     1,
     8,
     10},
    {"WriteMarked",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.WriteMarked(63, 128, kSectors.data(), 5); },
     {0x2A, 0, 0, 0, 0, 0x3F, 0x50, 0x00, 0x80, 0x48, 0, 0},
     0,
     65536,
     10},
    {"ReadInfoPageInfo",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.ReadInfoPage("INFO", b); },
     {0x06, 0x05, 0x49, 0x4E, 0x46, 0x4F},
     1,
     528,
     10},
    {"ReadInfoPageZero",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.ReadInfoPage(nullptr, b); },
     {0x06, 0x05},
     1,
     528,
     10},
    {"ReadInfoPageRd",
     [](auto& f, auto* b, auto*, auto*, auto*) { return f.ReadInfoPage("RD", b); },
     {0x06, 0x05, 'R', 'D', 0, 0},
     1,
     528,
     10},
    {"WriteAttemptCount",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.WriteAttemptCount(0x103); },
     {0x06, 0x06, 0x00},
     0,
     512,
     10},
    {"ReadReservedSize",
     [](auto& f, auto*, auto*, auto*, auto* v) { return f.ReadReservedSize(v); },
     {0x06, 0x0C},
     1,
     4,
     10},
    {"SendModeAW",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.SendModeAW(); },
     {0x06, 0x1D, 0, 0, 0x41, 0x57},
     2,
     0,
     10},
    {"RefreshLun",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.RefreshLun(2); },
     {0x06, 0x30, 0x02},
     2,
     0,
     10},
    {"FillSectors",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.FillSectors(0x01020304, 0x0506, 0x5A); },
     {0x06, 0x86, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0, 0, 0x5A, 0},
     2,
     0,
     50},
    {"GetPasswordState",
     [](auto& f, auto*, auto* s, auto* r, auto*) { return f.GetPasswordState(s, r); },
     {0x0D, 0, 0, 0, 0x08, 0x00},
     1,
     8,
     60},
    {"EraseSecureArea",
     [](auto& f, auto*, auto* s, auto* r, auto*) { return f.EraseSecureArea(s, r); },
     {0x0D, 0, 0, 0, 0, 0x01},
     1,
     8,
     60},
    {"SetPartitionSize",
     [](auto& f, auto*, auto* s, auto* r, auto*) {
         // The size goes into bytes 6 to 9 least significant first, so 0x11223344 becomes 44 33 22
         // 11, and the last argument goes into byte 11.
         return f.SetPartitionSize(0x11223344, s, r, 3);
     },
     {0x0D, 0, 0, 0, 0, 0x02, 0x44, 0x33, 0x22, 0x11, 0xA5, 0x03},
     1,
     8,
     180},
    {"SubmitPassword",
     [](auto& f, auto*, auto*, auto*, auto*) { return f.SubmitPassword("abcd", 4); },
     {0x0E, 0, 0, 0x55, 0xAA},
     0,
     512,
     10},
    {"WritePasswordBlock",
     [](auto& f, auto*, auto*, auto*, auto*) {
         // Neither the texts nor their lengths appear in the CDB. They travel in the 512-byte
         // block, whose layout DataOutGoesInZeroedBlocksOfTheCommandsSize checks.
         return f.WritePasswordBlock("1234", 4, "", 0, "hint!", 5);
     },
     {0x0E, 0, 0x01, 0x55, 0xAA},
     0,
     512,
     60},
};

class CommandVectorTest : public CommandSetTest, public ::testing::WithParamInterface<Vector> {};

TEST_P(CommandVectorTest, SendsItsCdbOnceWithDirectionLengthAndTimeout) {
    const Vector& v = GetParam();
    EXPECT_EQ(v.call(fn, buf, &state, &result, &value), 0);
    // Exactly one command must have gone out; a retry or an extra query would show here. It is an
    // ASSERT because the lines below read entry 0.
    ASSERT_EQ(fake->passThroughs.size(), 1u);
    EXPECT_EQ(SentCdb(), v.cdb);
    const auto& sptd = fake->passThroughs[0].sptd;
    EXPECT_EQ(sptd.DataIn, v.direction);
    EXPECT_EQ(sptd.DataTransferLength, v.length);
    EXPECT_EQ(sptd.TimeOutValue, v.timeout);
}

// With no addressing at all every command is refused before any I/O.
TEST_P(CommandVectorTest, UnaddressedObjectSendsNothing) {
    // A new object has the kind DEV_NONE. The fixture's own fn is already addressed and would not
    // do here.
    CSCSIFunction unaddressed;
    EXPECT_EQ(GetParam().call(unaddressed, buf, &state, &result, &value), 1);
    EXPECT_TRUE(fake->opens.empty());
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandVectorTest, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandSetTest, DataOutGoesInZeroedBlocksOfTheCommandsSize) {
    // The order of these five calls fixes the indexes 0 to 4 used in the checks below.
    ASSERT_EQ(fn.WriteAttemptCount(0x103), 0);
    ASSERT_EQ(fn.SubmitPassword("abcd", 4), 0);
    ASSERT_EQ(fn.WritePasswordBlock("1234", 4, "", 0, "hint!", 5), 0);
    ASSERT_EQ(fn.WritePasswordBlock("old", 3, "new-pw", 6, nullptr, 9), 0);
    ASSERT_EQ(fn.WriteMarked(63, 128, kSectors.data(), 0), 0);
    ASSERT_EQ(fake->passThroughs.size(), 5u);

    // Builds 512 zero bytes and lays each text at its offset. The whole block is compared, so
    // stray bytes between the fields or after them fail too.
    auto expectBlock = [&](std::size_t i, std::vector<std::pair<int, std::string>> fields) {
        std::vector<std::uint8_t> expected(512, 0);
        for (const auto& [offset, text] : fields) {
            std::memcpy(expected.data() + offset, text.data(), text.size());
        }
        EXPECT_EQ(fake->passThroughs[i].dataOut, expected) << "command " << i;
    };
    // Only the low byte of 0x103 is sent, so the block starts with 3 and the rest is zero.
    expectBlock(0, {{0, std::string(1, '\x03')}});
    expectBlock(1, {{0, "abcd"}});
    expectBlock(2, {{0, "1234"}, {32, "hint!"}});
    // The first password starts at byte 0, the second at 16 and the hint at 32. A length of 9 with
    // a null hint is accepted and its field stays zero.
    expectBlock(3, {{0, "old"}, {16, "new-pw"}});  // a null hint is not copied
    EXPECT_EQ(fake->passThroughs[4].dataOut, kSectors);
}

TEST_F(CommandSetTest, MissingArgumentsAreRefusedBeforeAnyIo) {
    const std::string seventeen(17, 'p');
    const std::string longHint(33, 'h');
    std::uint32_t blocks = 0, length = 0;
    // Many of these miss a limit by one: 17 sense bytes where 18 pass, 7 mode bytes where 8 pass,
    // 17 characters for a 16-byte password field, a page buffer of 527 for 528 bytes. A fill count
    // of 0x10000 does not fit the two bytes it has in the CDB. SubmitPassword is told 513 bytes
    // for a much shorter string, so the length must be refused before anything is copied.
    const std::vector<std::function<int()>> calls = {
        [&] { return fn.TestUnitReady(nullptr); },
        [&] { return fn.RequestSense(buf, 17); },
        [&] { return fn.RequestSense(nullptr, 18); },
        [&] { return fn.Inquiry(nullptr); },
        [&] { return fn.ReadCapacity(nullptr, 0); },
        [&] { return fn.ModeSense10(buf, 7, 0); },
        [&] { return fn.WriteMarked(0, 1, nullptr, 0); },
        [&] { return fn.ReadInfoPage("INFO", nullptr); },
        [&] { return fn.ReadReservedSize(nullptr); },
        [&] { return fn.FillSectors(0, 0x10000, 0); },
        [&] { return fn.GetPasswordState(nullptr, &result); },
        [&] { return fn.EraseSecureArea(&state, nullptr); },
        [&] { return fn.SetPartitionSize(1, nullptr, &result, 0); },
        [&] { return fn.SubmitPassword(seventeen.c_str(), 513); },
        [&] { return fn.WritePasswordBlock(seventeen.c_str(), 17, nullptr, 0, nullptr, 0); },
        [&] { return fn.WritePasswordBlock(nullptr, 0, seventeen.c_str(), 17, nullptr, 0); },
        [&] { return fn.WritePasswordBlock(nullptr, 0, nullptr, 0, longHint.c_str(), 33); },
        [&] { return fn.ReadCapacityBlocks(0, nullptr, &length); },
        [&] { return fn.ReadCapacityBlocks(0, &blocks, nullptr); },
        [&] { return fn.ReadHint(nullptr, 32); },
        [&] { return fn.ReadHint(reinterpret_cast<char*>(buf), 0); },
        [&] { return fn.ReadUnitSize(&value, buf, 527); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 1) << "call " << i;
    EXPECT_TRUE(fake->opens.empty());
}

// Commands that a kind does not accept are refused with 1 and never leave the
// object: no volume open, no trace line.
TEST_F(CommandSetTest, KindsACommandDoesNotAcceptAreRefusedBeforeAnyIo) {
    // Has to exist before the first command, since it starts the trace that is counted at the end.
    TraceCapture trace("kinds");

    struct Refusal {
        std::uint8_t kind;
        std::function<int(CSCSIFunction&)> call;
    };
    const Refusal refusals[] = {
        {DEV_HID_PATH, [&](CSCSIFunction& f) { return f.TestUnitReady(buf); }},
        {DEV_HID_PATH, [&](CSCSIFunction& f) { return f.Inquiry(buf); }},
        {DEV_HID_PATH, [&](CSCSIFunction& f) { return f.SendModeAW(); }},
        {DEV_NUMBER, [&](CSCSIFunction& f) { return f.ReadCapacity(buf, 0); }},
    };
    for (const Refusal& r : refusals) {
        CSCSIFunction f;
        // SetKind chooses the kind without giving a path or a number, which is enough here: the
        // refusal depends on the kind alone.
        ASSERT_EQ(f.SetKind(r.kind), 0);
        EXPECT_EQ(r.call(f), 1);
    }
    // Accepted by a device number: reaches the transport, which refuses it.
    CSCSIFunction byNumber;
    // No number has been set, so it is still -1. Inquiry accepts this kind and passes the command
    // on, and the refusal comes from the transport with its own code instead of 1.
    byNumber.SetKind(DEV_NUMBER);
    EXPECT_EQ(byNumber.Inquiry(buf), CDeviceIO::kBadArgument);

    const auto lines = trace.Lines();
    // The single line belongs to the last Inquiry, so the four refused commands left no trace.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("number -1 cdb 12 ", 0), 0u);
    EXPECT_TRUE(fake->opens.empty());
}

TEST_F(CommandSetTest, AddressingFollowsTheTransportRules) {
    CSCSIFunction f;
    // A digit is no drive letter. The refused call must leave the kind as it was, DEV_NONE.
    EXPECT_EQ(f.SetDriveOrHandle('5', 0), 1);
    EXPECT_EQ(f.GetKind(), DEV_NONE);
    EXPECT_EQ(f.SetKind(0), 1);
    EXPECT_EQ(f.SetKind(5), 1);
    EXPECT_EQ(f.SetDriveOrHandle('x', 0), 0);
    EXPECT_EQ(f.GetKind(), DEV_DRIVE_LETTER);
    EXPECT_EQ(f.SetKind(DEV_NUMBER), 0);
    EXPECT_EQ(f.driveLetter, 'x');  // the other fields stay
    EXPECT_EQ(f.deviceNumber, -1);
    // The null path is refused and the kind chosen before stays in force.
    EXPECT_EQ(f.SetHidPath(nullptr, 2048, 1), 1);
    EXPECT_EQ(f.GetKind(), DEV_NUMBER);
    EXPECT_EQ(f.SelectTransport(nullptr, kKindsAll), 2);

    // A handle the caller holds is used as it is and stays open.
    const platform::VolumeHandle own = CDeviceIO::OpenVolume('H');
    EXPECT_EQ(f.SetDriveOrHandle('x', own), 0);
    EXPECT_EQ(f.RefreshLun(1), 0);
    ASSERT_EQ(fake->passThroughs.size(), 1u);
    EXPECT_EQ(fake->passThroughs[0].handle, own);
    // The one open counted is the test's own OpenVolume call; RefreshLun did not add another.
    EXPECT_EQ(fake->opens.size(), 1u);
    // The command left the handle open, so the test that opened it must close it, or the check in
    // TearDown fails.
    CDeviceIO::CloseVolume(own);

    CSCSIFunctionBase& base = f;
    EXPECT_EQ(base.FillSectors(0, 1, 0), 0);  // dispatches to the command
    CSCSIFunctionBase plain;
    // The base class on its own answers 255, so the 0 above shows that the call through the base
    // reference reached the derived command.
    EXPECT_EQ(plain.FillSectors(0, 1, 0), 255);
}

TEST_F(CommandSetTest, FailedDataInLeavesTheCallersBufferAlone) {
    PageDrive drive;
    drive.pages["INFO"] = std::vector<std::uint8_t>(528, 0x5A);
    drive.failPage["INFO"] = 2;
    drive.state = {0xA1, 0xB0, 0, 0, 0, 0, 0, 0};
    drive.stateStatus = 2;
    // The responder goes on using this drive object: the changes made further down take effect
    // without installing it again, so drive must outlive the commands.
    fake->respond = drive.Responder();

    // The filler differs from the page's 0x5A, so even one copied byte would be noticed.
    std::memset(buf, 0xEE, sizeof buf);
    // Status 2 from the drive comes back as -2, its negated value.
    EXPECT_EQ(fn.ReadInfoPage("INFO", buf), -2);
    for (std::uint8_t b : buf) ASSERT_EQ(b, 0xEE);

    // Both start from a value that the drive does not answer, so the checks below show that
    // neither failed command touched them.
    state = result = 0x11;
    EXPECT_EQ(fn.GetPasswordState(&state, &result), -2);
    EXPECT_EQ(fn.SetPartitionSize(1, &state, &result, 0), -2);
    EXPECT_EQ(state, 0x11);
    EXPECT_EQ(result, 0x11);
    // The erase reports what the drive answered even when the command failed.
    EXPECT_EQ(fn.EraseSecureArea(&state, &result), -2);
    EXPECT_EQ(state, 0xA1);
    EXPECT_EQ(result, 0xB0);
    value = 7;
    // This command reports the failure as 1 and not as -2, and it too leaves the caller's value
    // alone.
    EXPECT_EQ(fn.ReadReservedSize(&value), 1);
    EXPECT_EQ(value, 7u);

    // The same drive now succeeds. The commands must deliver its data, which shows that the
    // untouched buffers above came from the failure.
    drive.failPage.clear();
    drive.stateStatus = 0;
    drive.state = {0xA2, 0x00, 0x78, 0x56, 0x34, 0x12, 0, 0};
    EXPECT_EQ(fn.ReadInfoPage("INFO", buf), 0);
    for (std::uint8_t b : buf) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(fn.GetPasswordState(&state, &result), 0);
    EXPECT_EQ(state, 0xA2);
    EXPECT_EQ(result, 0x00);
    EXPECT_EQ(fn.ReadReservedSize(&value), 0);
    // The bytes A2 00 78 56 make 0x567800A2; the 34 12 after them are not part of the value.
    EXPECT_EQ(value, 0x567800A2u);  // the first four bytes, least significant first
}

// Over HID the CDB carries the unit selector and pages are 512 bytes. This
// backend has no HID devices, so the trace shows what was handed to the channel
// and the platform's refusal to open the interface.
TEST_F(CommandSetTest, HidAddressingChangesTheMarkedWriteAndThePageLength) {
    TraceCapture trace("hidcdb");
    CSCSIFunction hid;
    const char path[] = "\\\\?\\hid#vid_1234&pid_5678#9";
    // sizeof counts the terminating zero of the array as well, so the length passed covers the
    // whole string with its end.
    ASSERT_EQ(hid.SetHidPath(path, sizeof path, 2), 0);
    EXPECT_NE(hid.WriteMarked(63, 128, kSectors.data(), 6), 0);
    EXPECT_NE(hid.ReadInfoPage("INFO", buf), 0);

    const auto lines = trace.Lines();
    const std::string prefix = std::string("hid ") + path + " cdb ";
    ASSERT_EQ(lines.size(), 2u);
    // Compared with the same write by drive letter, bytes 10 and 11 are no longer zero: they hold
    // 53 and the last argument, 6. By letter that argument does not appear in the CDB at all.
    EXPECT_EQ(lines[0], prefix +
                            "2A 00 00 00 00 3F 50 00 80 48 53 06 dir 0 len 65536 "
                            "timeout 10 result 50");
    // The CDB is the same as by drive letter; only the length changes, from 528 to 512.
    EXPECT_EQ(lines[1], prefix +
                            "06 05 49 4E 46 4F 00 00 00 00 00 00 dir 1 len 512 "
                            "timeout 10 result 50");
    EXPECT_TRUE(fake->opens.empty());
}

}  // namespace
