/*
 * Tests the command trace: one text line per command with the addressing, the CDB, the direction,
 * length, timeout and result, and never the data. The fixture directs the trace to a file in its
 * own directory; tests then send commands through CDeviceIO, or call TraceCommand directly, and
 * read the file back. The trace path outlives a single test object, so teardown has to switch
 * tracing off.
 */
#include "transport/CdbTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "transport/CDeviceIO.h"

namespace {

namespace fs = std::filesystem;

class CdbTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &FakePlatform::InstallNew();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the thread's hash form the directory name. The same name can come up
        // again in a later run, so leftovers are removed first; old lines would otherwise spoil
        // the exact comparisons.
        dir = fs::temp_directory_path() /
              ("sva-trace-" + std::string(info->name()) + "-" +
               std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "trace.log").string();
        SetTraceFile(file);
    }
    void TearDown() override {
        // Tracing stops before the directory goes, so that no later command writes to a removed
        // path.
        SetTraceFile("");
        fs::remove_all(dir);
    }
    std::vector<std::string> Lines() const {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string Contents() const {
        // Binary mode keeps line ends as written, so a test can compare the exact bytes.
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    FakePlatform* fake = nullptr;
    fs::path dir;
    std::string file;
};

TEST_F(CdbTraceTest, OneLinePerCommandWithAddressingCdbAndResult) {
    const std::uint8_t info[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    std::uint8_t page[528] = {};
    CDeviceIO byLetter;
    byLetter.SetDriveOrHandle('E', 0);
    EXPECT_EQ(byLetter.SendCommand(info, kDirIn, page, sizeof page, 10), 0);

    // Status 2 from here on, which the handle command reports as -2.
    fake->respond = AnswerWith({}, 2);
    CDeviceIO byHandle;
    byHandle.SetDriveOrHandle(0, platform::VolumeHandle{77});
    const std::uint8_t tur[12] = {};
    EXPECT_EQ(byHandle.SendCommand(tur, kDirNone, page, 0, 10), -2);

    const char path[] = "\\\\?\\hid#vid_1234&pid_5678#7&1";
    CDeviceIO byHid;
    byHid.SetHidPath(path, sizeof path, 1);
    const std::uint8_t capacity[12] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xff};
    byHid.SendCommand(capacity, kDirIn, page, 8, 20);

    CDeviceIO byNumber;
    byNumber.SetDeviceNumber(4);
    byNumber.SendCommand(info, kDirIn, page, 528, 10);
    CDeviceIO none;
    none.SendCommand(info, kDirIn, page, 528, 10);

    // Commands that fail before reaching a drive are traced as well: the HID open gives 50, a
    // device number 1 and no addressing 255. A handle's value (77 here) is left out, and CDB bytes
    // are upper-case hex, so 0xff reads FF.
    const std::vector<std::string> expected = {
        "letter E cdb 06 05 49 4E 46 4F 00 00 00 00 00 00 dir 1 len 528 timeout 10 result 0",
        "handle cdb 00 00 00 00 00 00 00 00 00 00 00 00 dir 2 len 0 timeout 10 result -2",
        "hid \\\\?\\hid#vid_1234&pid_5678#7&1 cdb 25 00 00 00 00 00 00 00 00 00 AB FF dir 1 "
        "len 8 timeout 20 result 50",
        "number 4 cdb 06 05 49 4E 46 4F 00 00 00 00 00 00 dir 1 len 528 timeout 10 result 1",
        "none cdb 06 05 49 4E 46 4F 00 00 00 00 00 00 dir 1 len 528 timeout 10 result 255",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(CdbTraceTest, DataBytesNeverReachTheTrace) {
    // A password block: the secret is in the data phase only.
    const std::string secret = "Zq7#secret-pw!";
    std::uint8_t block[512] = {};
    std::memcpy(block, secret.data(), secret.size());
    const std::uint8_t submit[12] = {0x0E, 0, 0, 0x55, 0xAA};
    CDeviceIO io;
    io.SetDriveOrHandle('E', 0);
    EXPECT_EQ(io.SendCommand(submit, kDirOut, block, sizeof block, 10), 0);
    ASSERT_EQ(fake->passThroughs.size(), 1u);
    EXPECT_EQ(fake->passThroughs[0].dataOut[0], 'Z');  // the data did go to the drive

    const std::string trace = Contents();
    EXPECT_EQ(trace,
              "letter E cdb 0E 00 00 55 AA 00 00 00 00 00 00 00 dir 0 len 512 timeout 10 "
              "result 0\n");
    // The secret could also leak as hex in the CDB's format, so its first four characters "Zq7#"
    // are searched for as "5A 71 37 23 " too.
    std::string hex;
    for (char c : secret.substr(0, 4)) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
        hex += b;
    }
    EXPECT_EQ(trace.find(secret.substr(0, 4)), std::string::npos);
    EXPECT_EQ(trace.find(hex), std::string::npos);
}

TEST_F(CdbTraceTest, ConcurrentWritersNeverInterleaveLinesAndEmptyPathStopsTracing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread marks its lines twice, by CDB byte 2 and by the letter of its addressing
            // text: thread 2 writes 02 and 1500 times 'c'.
            std::uint8_t cdb[12] = {0x06, 0x30, static_cast<std::uint8_t>(t)};
            // A long addressing text makes each line large enough to need care.
            std::string addressing = "hid " + std::string(1500, static_cast<char>('a' + t));
            for (int i = 0; i < kPerThread; ++i) {
                TraceCommand(addressing, cdb, kDirNone, 0, 10, i);
            }
        });
    }
    // All writers must be done before the file is read and counted.
    for (auto& th : threads) th.join();
    // The back-reference wants the first letter repeated 1499 times, so a line with another
    // thread's text in it does not match.
    const std::regex shape(
        "hid ([a-d])\\1{1499} cdb 06 30 0([0-3]) 00 00 00 00 00 00 00 00 00 dir 2 len 0 "
        "timeout 10 result [0-9]+");
    const auto lines = Lines();
    // 4 threads with 100 commands each give 400 lines; fewer would mean lost or merged ones.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
        // The letter and the CDB byte must name the same thread: 'c' - 'a' and '2' - '0' are both
        // 2.
        EXPECT_EQ(m[1].str()[0] - 'a', m[2].str()[0] - '0');
    }

    SetTraceFile("");
    EXPECT_FALSE(TraceEnabled());
    CDeviceIO io;
    io.SetDriveOrHandle('E', 0);
    const std::uint8_t tur[12] = {};
    // The length sent is 0, but the buffer has room for the 18 sense bytes a failed command can
    // return.
    std::uint8_t sense[18];
    io.SendCommand(tur, kDirNone, sense, 0, 10);
    // The command above ran with tracing off, so the count stays where it was.
    EXPECT_EQ(Lines().size(), lines.size());
}

}  // namespace
