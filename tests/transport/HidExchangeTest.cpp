/*
 * Runs CDeviceIO's HID exchange against a fake device and checks the reports written, the reads
 * asked for, the result codes and what is left open. FakeHid turns each command report into queued
 * input reports, and SendCommand drains that queue through HidRead. A test sets the fake's public
 * fields before the exchange and inspects its records afterwards; TearDown then checks that
 * handles are closed and the mutex was released. The report builder is also tested alone, with no
 * device.
 */
#include "transport/HidExchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "transport/CDeviceIO.h"

namespace {

using Report = std::vector<std::uint8_t>;

// A HID device that answers the channel's protocol: data reports carry bytes
// 0, 1, 2, ... and the status report follows the data phase. Reads return as
// many whole queued reports as fit.
class FakeHid : public FakePlatform {
public:
    // Hides the inherited InstallNew(), which would install a plain FakePlatform. The platform
    // owns the fake; the reference is only borrowed.
    static FakeHid& InstallNew() {
        auto fake = std::make_unique<FakeHid>();
        FakeHid& ref = *fake;
        platform::Install(std::move(fake));
        return ref;
    }

    // Lengths count the leading byte 0 of a report, so 65 carries 64 data bytes.
    std::uint16_t inLength = 65, outLength = 65;
    std::uint8_t status = 0;
    bool statusNeverComes = false;
    bool shortStatus = false;
    int failHidOpens = 0;           // this many opens fail first (-1: all)
    int readTimeouts = 0;           // this many reads run out before any answer
    bool goneAfterCommand = false;  // the device leaves the bus after the command report
    platform::WaitResult mutexWait = platform::WaitResult::kSignaled;

    std::vector<Report> written;
    std::vector<std::size_t> readRequests;
    std::vector<std::string> mutexNames;
    int hidOpens = 0, recoveries = 0, releases = 0;
    std::uint32_t inputBuffers = 0;
    std::vector<std::uint8_t> received;  // data-out bytes as the device took them
    std::set<platform::HidHandle> openHids;

    // hidOpens counts failed attempts too: with failHidOpens = 2 the third call is the first to
    // succeed.
    platform::HidHandle OpenHid(const std::string&, std::uint32_t* error) override {
        ++hidOpens;
        if (failHidOpens < 0 || hidOpens <= failHidOpens) {
            *error = platform::kErrorFileNotFound;
            return {};
        }
        const platform::HidHandle h{500};
        openHids.insert(h);
        return h;
    }
    bool CloseHid(platform::HidHandle hid) override { return openHids.erase(hid) == 1; }
    bool HidGetCaps(platform::HidHandle, platform::HidCaps* caps) override {
        caps->inputReportByteLength = inLength;
        caps->outputReportByteLength = outLength;
        return true;
    }
    bool HidSetNumInputBuffers(platform::HidHandle, std::uint32_t n) override {
        inputBuffers = n;
        return true;
    }
    bool HidGetIndexedString(platform::HidHandle, std::uint32_t index, std::u16string*) override {
        if (index == 6) ++recoveries;
        return true;
    }
    platform::MutexHandle CreateNamedMutex(const std::string& name) override {
        mutexNames.push_back(name);
        return platform::MutexHandle{700};
    }
    platform::WaitResult WaitForMutex(platform::MutexHandle, std::uint32_t) override {
        return mutexWait;
    }
    bool ReleaseMutex(platform::MutexHandle) override {
        ++releases;
        return true;
    }

    // Takes two kinds of report, told apart by pendingOut_: above zero, the report is the next
    // piece of a write already announced; at zero, it is a command. A command is judged by its
    // length at byte 3 and direction at byte 15, not by its CDB.
    platform::HidTransfer HidWrite(platform::HidHandle, const std::uint8_t* report,
                                   std::size_t length, std::uint32_t) override {
        written.emplace_back(report, report + length);
        if (pendingOut_ > 0) {
            const std::size_t n = std::min<std::size_t>(outLength - 1, outRemaining_);
            received.insert(received.end(), report + 1, report + 1 + n);
            outRemaining_ -= n;
            if (--pendingOut_ == 0) QueueStatus();
            return {0, length};
        }
        std::uint32_t dataLength = 0;
        std::memcpy(&dataLength, report + 3, 4);
        const int direction = report[15];
        if (goneAfterCommand) {
            gone_ = true;
        } else if (dataLength != 0 && direction == 0) {
            // Rounds up to whole reports: 20 bytes at outLength 65 give 83 / 64 = 1, and 65536
            // bytes at 1025 give 66559 / 1024 = 64. The status is queued once that many have come.
            pendingOut_ = (dataLength + outLength - 2) / (outLength - 1);
            outRemaining_ = dataLength;
        } else {
            // A command without data lands here through its zero length, queues no data and gets
            // only the status. Otherwise data starts at byte 1 of each report, so 528 bytes make
            // nine reports, the last with 16 data bytes.
            for (std::uint32_t sent = 0; sent < dataLength; sent += inLength - 1) {
                Report r(inLength, 0);
                for (std::size_t i = 1; i < inLength && sent + i - 1 < dataLength; ++i)
                    r[i] = static_cast<std::uint8_t>(sent + i - 1);
                queue_.push_back(r);
            }
            QueueStatus();
        }
        return {0, length};
    }
    platform::HidTransfer HidRead(platform::HidHandle, std::uint8_t* buffer, std::size_t length,
                                  std::uint32_t) override {
        readRequests.push_back(length);
        if (gone_) return {platform::kErrorDeviceNotConnected, 0};
        if (readTimeouts > 0) {
            --readTimeouts;
            // Drops the answer along with the read, so that a repeated command does not find
            // reports of the attempt before it.
            queue_.clear();
            return {platform::kErrorWaitTimeout, 0};
        }
        if (queue_.empty()) return {platform::kErrorWaitTimeout, 0};
        std::size_t n = 0;
        // Reports are not split: a 585-byte buffer takes nine reports of 65, a 65-byte buffer
        // takes one and leaves the rest queued.
        while (!queue_.empty() && n + queue_.front().size() <= length) {
            std::memcpy(buffer + n, queue_.front().data(), queue_.front().size());
            n += queue_.front().size();
            queue_.pop_front();
        }
        return {0, n};
    }

private:
    void QueueStatus() {
        if (statusNeverComes) return;
        Report r(shortStatus ? 6 : inLength, 0);
        if (!shortStatus) r[7] = status;
        queue_.push_back(r);
    }
    std::deque<Report> queue_;
    std::uint32_t pendingOut_ = 0;
    std::size_t outRemaining_ = 0;
    bool gone_ = false;
};

constexpr char kPath[] = "\\\\?\\hid#vid_1234&pid_e678#7&abc&0&0000#{4d1e55b2}";
constexpr std::uint8_t kInfo[12] = {0x06, 0x05, 'I', 'N', 'F', 'O', 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kRefresh[12] = {0x06, 0x30, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Copies in the host's byte order, so it fits the report's little-endian fields on a little-endian
// machine. The caller keeps at + 4 within the report.
std::uint32_t Le32(const Report& r, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

class HidExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &FakeHid::InstallNew();
        io.SetHidPath(kPath, sizeof kPath, 1);
    }
    // Every ending closes the device and gives the mutex back.
    void TearDown() override {
        EXPECT_TRUE(fake->openHids.empty());
        EXPECT_TRUE(fake->openHandles.empty());
        // One release for a mutex obtained, none otherwise. A test that runs another number of
        // exchanges on this fake has to set releases to 1 before it ends.
        EXPECT_EQ(fake->releases, fake->mutexWait == platform::WaitResult::kSignaled ? 1 : 0);
    }
    int Run(const std::uint8_t* cdb, int direction, void* data, std::uint32_t length) {
        return io.SendCommand(cdb, direction, data, length, 10);
    }

    FakeHid* fake = nullptr;
    CDeviceIO io;
};

TEST_F(HidExchangeTest, CommandWithoutDataSendsOneReportAndReadsOneStatus) {
    EXPECT_EQ(Run(kRefresh, kDirNone, nullptr, 0), 0);
    ASSERT_EQ(fake->written.size(), 1u);
    const Report& r = fake->written[0];
    EXPECT_EQ(r.size(), 65u);
    EXPECT_EQ(Le32(r, 3), 0u);
    EXPECT_EQ(Le32(r, 7), 0u);
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(fake->readRequests, std::vector<std::size_t>{65});
    EXPECT_EQ(fake->inputBuffers, 32u);
    // The mutex is named after the device path without its four leading characters.
    EXPECT_EQ(fake->mutexNames,
              std::vector<std::string>{"hid#vid_1234&pid_e678#7&abc&0&0000#{4d1e55b2}"});
}

// 512 bytes fill 8 reports of 64 and the status makes a ninth, so a single read of 9 * 65 = 585
// bytes is asked for.
TEST_F(HidExchangeTest, ShortReadTakesEveryReportAndTheStatusInOneRead) {
    std::uint8_t page[512] = {};
    EXPECT_EQ(Run(kInfo, kDirIn, page, sizeof page), 0);
    ASSERT_EQ(fake->written.size(), 1u);
    EXPECT_EQ(Le32(fake->written[0], 3), 512u);
    EXPECT_EQ(Le32(fake->written[0], 7), 8u);
    EXPECT_EQ(fake->written[0][15], 1);
    EXPECT_EQ(fake->readRequests, std::vector<std::size_t>{9 * 65});
    for (int i = 0; i < 512; ++i) ASSERT_EQ(page[i], static_cast<std::uint8_t>(i)) << i;

    fake->status = 1;  // the status comes from byte 7 of the ninth report
    EXPECT_EQ(Run(kInfo, kDirIn, page, sizeof page), kHidDeviceFailed);
    EXPECT_EQ(fake->recoveries, 0);
    fake->releases = 1;  // two exchanges, two releases
}

// Only 16 bytes more than the test above, yet each read now asks for one report: 528 / 64 rounds
// up to nine, and the tenth read brings the status.
TEST_F(HidExchangeTest, LongReadGoesReportByReportThenReadsTheStatus) {
    std::uint8_t page[528] = {};
    EXPECT_EQ(Run(kInfo, kDirIn, page, sizeof page), 0);
    EXPECT_EQ(Le32(fake->written[0], 7), 9u);
    EXPECT_EQ(fake->readRequests, std::vector<std::size_t>(10, 65));
    for (int i = 0; i < 528; ++i) ASSERT_EQ(page[i], static_cast<std::uint8_t>(i)) << i;
}

// The command report announces the true 20 bytes, not the 64 that travel, so the device can tell
// data from padding.
TEST_F(HidExchangeTest, WriteIsPaddedWithZerosInItsLastReport) {
    std::uint8_t data[20];
    for (int i = 0; i < 20; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint8_t cdb[12] = {0x0E, 0, 0, 0x55, 0xAA};
    EXPECT_EQ(Run(cdb, kDirOut, data, sizeof data), 0);
    ASSERT_EQ(fake->written.size(), 2u);
    EXPECT_EQ(Le32(fake->written[0], 3), 20u);
    EXPECT_EQ(Le32(fake->written[0], 7), 1u);
    EXPECT_EQ(fake->written[0][15], 0);
    const Report& d = fake->written[1];
    ASSERT_EQ(d.size(), 65u);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(std::memcmp(d.data() + 1, data, 20), 0);
    for (std::size_t i = 21; i < 65; ++i) EXPECT_EQ(d[i], 0) << i;
    EXPECT_EQ(fake->readRequests, std::vector<std::size_t>{65});
}

// At 1024 data bytes a report, the data takes 64 writes after the one for the command.
TEST_F(HidExchangeTest, SixtyFourKiBWriteMovesEveryByteInOrder) {
    fake->outLength = 1025;  // reports of other lengths come from the capabilities
    std::vector<std::uint8_t> data(65536);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint8_t cdb[12] = {0x2A, 0, 0, 0, 0, 63, 'P', 0, 128, 'H', 'S', 1};
    EXPECT_EQ(Run(cdb, kDirOut, data.data(), 65536), 0);
    EXPECT_EQ(fake->written.size(), 1u + 64u);
    EXPECT_EQ(fake->received, data);
}

// Unlike a data read that times out, a missing status is not tried again: there is one write, and
// the time-out code is the result.
TEST_F(HidExchangeTest, MissingStatusReportEndsTheExchangeWith258AtOnce) {
    fake->statusNeverComes = true;
    EXPECT_EQ(Run(kRefresh, kDirNone, nullptr, 0), 258);
    EXPECT_EQ(fake->written.size(), 1u);
    EXPECT_EQ(fake->recoveries, 0);
}

TEST_F(HidExchangeTest, DataReadThatNeverCompletesIsTriedThreeTimesFromTheCommandReport) {
    // More time-outs than three attempts use up, so no attempt gets data. One open and one
    // recovery serve all three.
    fake->readTimeouts = 100;
    std::uint8_t page[528] = {1};
    EXPECT_EQ(Run(kInfo, kDirIn, page, sizeof page), 258);
    ASSERT_EQ(fake->written.size(), 3u);
    for (const Report& r : fake->written) EXPECT_EQ(r, fake->written[0]);
    EXPECT_EQ(fake->hidOpens, 1);
    EXPECT_EQ(fake->recoveries, 1);
    EXPECT_EQ(page[0], 1);  // nothing copied from a failed exchange
}

// The first answer is lost with its read, so a second command report has to fill the queue again.
TEST_F(HidExchangeTest, OneTimeOutThenAnAnswerSucceedsOnTheSecondAttempt) {
    fake->readTimeouts = 1;
    std::uint8_t page[512] = {};
    EXPECT_EQ(Run(kInfo, kDirIn, page, sizeof page), 0);
    EXPECT_EQ(fake->written.size(), 2u);
    EXPECT_EQ(page[511], static_cast<std::uint8_t>(511));
}

TEST_F(HidExchangeTest, FailuresAfterTheCommandReport) {
    struct Case {
        const char* name;
        void (*setUp)(FakeHid&);
        int expected;
        int recoveries;
    };
    // These run with layout 2 and expect a recovery in every row, while a non-zero status after
    // the layout 1 read above expects none. In the last row a 7-byte report ends at byte 6 and has
    // no byte 7 for the status.
    const Case cases[] = {
        {"short status", [](FakeHid& f) { f.shortStatus = true; }, kHidShortStatusReport, 1},
        {"non-zero status", [](FakeHid& f) { f.status = 2; }, kHidDeviceFailed, 1},
        {"device gone", [](FakeHid& f) { f.goneAfterCommand = true; },
         static_cast<int>(platform::kErrorDeviceNotConnected), 1},
        {"capabilities too short", [](FakeHid& f) { f.inLength = 7; }, kHidUnusableDevice, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHid& f = FakeHid::InstallNew();
        c.setUp(f);
        CDeviceIO device;
        device.SetHidPath(kPath, sizeof kPath, 2);
        EXPECT_EQ(device.SendCommand(kRefresh, kDirNone, nullptr, 0, 10), c.expected);
        EXPECT_EQ(f.recoveries, c.recoveries);
        EXPECT_EQ(f.releases, 1);
        EXPECT_TRUE(f.openHids.empty());
        EXPECT_TRUE(f.openHandles.empty());
    }
    // TearDown looks at the fixture's fake, which the loop has replaced as the backend. This
    // installs a fresh one and enters the release TearDown expects, though no exchange runs on it.
    fake = &FakeHid::InstallNew();
    fake->releases = 1;
}

// Layout 1 splits the CDB: bytes 0 and 1 go to report bytes 1 and 2, bytes 2 to 11 to report bytes
// 17 to 26. Layout 2 leaves 1 and 2 at zero and puts all 12 at 17 to 28. The CDB bytes all differ,
// so a shifted copy cannot pass.
TEST(HidCommandReportTest, CdbSitsWhereTheLayoutPutsIt) {
    const std::uint8_t cdb[12] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                  0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB};
    std::uint8_t one[65] = {}, two[65] = {};
    BuildHidCommandReport(1, cdb, kDirNone, 0, 0, one);
    BuildHidCommandReport(2, cdb, kDirNone, 0, 0, two);
    EXPECT_EQ(std::memcmp(one + 11, "TORM", 4), 0);
    EXPECT_EQ(std::memcmp(two + 11, "PMAP", 4), 0);
    EXPECT_EQ(one[1], 0xC0);
    EXPECT_EQ(one[2], 0xC1);
    EXPECT_EQ(std::memcmp(one + 17, cdb + 2, 10), 0);
    EXPECT_EQ(one[27], 0);
    EXPECT_EQ(two[1], 0);
    EXPECT_EQ(two[2], 0);
    EXPECT_EQ(std::memcmp(two + 17, cdb, 12), 0);
    for (std::uint8_t* r : {one, two}) {
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[16], 0);
        for (int i = 29; i < 65; ++i) EXPECT_EQ(r[i], 0) << i;
    }
}

// TearDown expects no release here, since the wait did not obtain the mutex.
TEST_F(HidExchangeTest, MutexHeldElsewhereIsNotObtainedWithoutTouchingTheDevice) {
    fake->mutexWait = platform::WaitResult::kTimeout;
    EXPECT_EQ(Run(kRefresh, kDirNone, nullptr, 0), kHidMutexNotObtained);
    EXPECT_EQ(fake->hidOpens, 0);
    EXPECT_TRUE(fake->written.empty());
}

// The first two devices must fail before any open and without a release, since TearDown allows one
// release and the last exchange makes it. The fake grants a mutex under any name, so kHidNoMutex
// has to come from how the path is handled.
TEST_F(HidExchangeTest, ArgumentAndSetUpFailures) {
    CDeviceIO badLayout;
    badLayout.SetHidPath(kPath, sizeof kPath, 3);
    EXPECT_EQ(badLayout.SendCommand(kRefresh, kDirNone, nullptr, 0, 10), kHidNotStarted);
    CDeviceIO emptyPath;
    const char empty[4] = {};
    emptyPath.SetHidPath(empty, sizeof empty, 1);
    EXPECT_EQ(emptyPath.SendCommand(kRefresh, kDirNone, nullptr, 0, 10), kHidNoMutex);
    EXPECT_EQ(fake->hidOpens, 0);

    fake->failHidOpens = -1;
    EXPECT_EQ(Run(kRefresh, kDirNone, nullptr, 0), static_cast<int>(platform::kErrorFileNotFound));
    // Six opens are tried before the error is passed on, and the sleeps of the whole test add up
    // to 3100 ms.
    EXPECT_EQ(fake->hidOpens, 6);
    EXPECT_EQ(fake->sleptMs, 6u * 500u + 100u);
}

}  // namespace
