/*
 * Tests how CDeviceIO addresses a device, opens it, sends a command and turns the outcome into a
 * result number. A test chooses the target by letter, handle, device number or HID path, calls
 * SendCommand, and compares the result with what FakePlatform recorded: the opens, the
 * pass-through requests and the closes. The fake's fields failOpens, respond and
 * volumeControlsSucceed steer how the platform answers and must be set before the call they
 * affect. Each fixture test installs a new fake, and its teardown fails if a volume is still open,
 * so tests close the handles they open themselves.
 */
#include "transport/CDeviceIO.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "FakePlatform.h"
#include "transport/CPauseThread.h"

namespace {

// Bytes not listed are zero. Byte 4 of an INQUIRY is its allocation length, 44, the size of the
// buffer in ShortAnswerTail.
constexpr std::uint8_t kInquiry[12] = {0x12, 0, 0, 0, 44};
constexpr std::uint8_t kTestUnitReady[12] = {};
constexpr std::uint8_t kInfoPage[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};

class CDeviceIOTest : public ::testing::Test {
protected:
    // A new fake per test keeps recorded opens and programmed answers from leaking into the next
    // one.
    void SetUp() override { fake = &FakePlatform::InstallNew(); }
    // Whatever a test did, no volume opened for a command may stay open.
    void TearDown() override { EXPECT_TRUE(fake->openHandles.empty()); }

    // A handle of 0 means that none is given, so the letter decides. Returning the member lets a
    // test chain SendCommand directly.
    CDeviceIO& ByLetter(char letter = 'E') {
        EXPECT_EQ(io.SetDriveOrHandle(letter, 0), 0);
        return io;
    }

    FakePlatform* fake = nullptr;
    CDeviceIO io;
};

TEST_F(CDeviceIOTest, VolumeThatNeverOpensGivesTwoAfterEightAttemptsAndNoDeviceControl) {
    // With -1 every open fails, so the attempts run out.
    fake->failOpens = -1;
    std::uint8_t page[528] = {};
    EXPECT_EQ(ByLetter('e').SendCommand(kInfoPage, kDirIn, page, sizeof page, 10),
              CDeviceIO::kNotOpened);

    using namespace platform;
    const std::uint32_t rw = kAccessRead | kAccessWrite;
    const std::uint32_t rwx = rw | kAccessExecute;
    // The attempts of one round widen the access step by step, and all but the first ask for
    // unbuffered access. The letter is expected as the caller wrote it, here in lower case.
    const FakePlatform::OpenAttempt round[4] = {
        {'e', rw, kAttributeNormal},
        {'e', rwx, kFlagNoBuffering},
        {'e', rwx | kAccessAll, kFlagNoBuffering},
        {'e', rwx | kAccessAll | kAccessMaximumAllowed, kFlagNoBuffering},
    };
    ASSERT_EQ(fake->opens.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Two rounds of four make eight attempts, so i % 4 finds the pattern: attempt 5 (i = 4)
        // repeats round[0].
        EXPECT_EQ(fake->opens[i].letter, round[i % 4].letter);
        EXPECT_EQ(fake->opens[i].access, round[i % 4].access);
        EXPECT_EQ(fake->opens[i].flags, round[i % 4].flags);
    }
    // Without an open volume there is nothing to send to and nothing to close.
    EXPECT_TRUE(fake->passThroughs.empty());
    EXPECT_TRUE(fake->closed.empty());
}

TEST_F(CDeviceIOTest, OpenVolumeStopsAtTheFirstAttemptThatSucceeds) {
    fake->failOpens = 5;  // the whole first round and the first of the second fail
    const platform::VolumeHandle h = CDeviceIO::OpenVolume('F');
    EXPECT_TRUE(h.Valid());
    // Five failures put the success at the sixth attempt, the second of round two, which is why
    // the last recorded flags are the unbuffered ones.
    EXPECT_EQ(fake->opens.size(), 6u);
    EXPECT_EQ(fake->opens.back().flags, platform::kFlagNoBuffering);
    CDeviceIO::CloseVolume(h);
    // Closing an invalid handle must not reach the platform: the list below holds h alone.
    CDeviceIO::CloseVolume(platform::VolumeHandle{});
    EXPECT_EQ(fake->closed, std::vector<platform::VolumeHandle>{h});
}

TEST_F(CDeviceIOTest, RequestBlockCarriesTheCommandAndPointsAtTheCallersBuffer) {
    std::uint8_t page[528] = {};
    EXPECT_EQ(ByLetter().SendCommand(kInfoPage, kDirIn, page, sizeof page, 10), 0);
    ASSERT_EQ(fake->passThroughs.size(), 1u);
    const platform::ScsiPassThroughDirect& s = fake->passThroughs[0].sptd;
    EXPECT_EQ(s.Length, sizeof(platform::ScsiPassThroughDirect));
    EXPECT_EQ(s.PathId, 0);
    EXPECT_EQ(s.TargetId, 1);
    EXPECT_EQ(s.Lun, 0);
    EXPECT_EQ(s.CdbLength, 12);
    EXPECT_EQ(s.SenseInfoLength, 24);
    EXPECT_EQ(s.DataIn, platform::kDataIn);
    EXPECT_EQ(s.DataTransferLength, 528u);
    EXPECT_EQ(s.TimeOutValue, 10u);
    // The block holds the caller's own address, not that of an intermediate copy, so the buffer
    // must outlive the call.
    EXPECT_EQ(s.DataBuffer, page);
    // The sense area follows the structure and its filler.
    EXPECT_EQ(s.SenseInfoOffset, offsetof(platform::ScsiPassThroughRequest, sense));
    EXPECT_GE(s.SenseInfoOffset, sizeof(platform::ScsiPassThroughDirect) + 4);
    EXPECT_EQ(0, std::memcmp(s.Cdb, kInfoPage, 12));
    // The Cdb field has 16 bytes and the command 12. OR-ing the last four gives zero only if all
    // of them are zero.
    EXPECT_EQ(0, s.Cdb[12] | s.Cdb[13] | s.Cdb[14] | s.Cdb[15]);
    EXPECT_EQ(fake->passThroughs[0].filler, 0u);
    // By letter, the command opens the volume itself and closes it once.
    EXPECT_EQ(fake->closed.size(), 1u);
}

// An INQUIRY that moves 36 of 44 bytes: the drive-letter path clears the tail,
// the caller's-handle path leaves it alone.
struct InquiryCase {
    bool byLetter;
    // Expected value of bytes 36 to 43, those the answer did not fill.
    std::uint8_t expectedTail;
};
class InquiryTailTest : public CDeviceIOTest, public ::testing::WithParamInterface<InquiryCase> {};

TEST_P(InquiryTailTest, ShortAnswerTail) {
    fake->respond = AnswerWith(std::vector<std::uint8_t>(36, 0x11));
    std::uint8_t buffer[44];
    // 0xEE differs from both the answer's 0x11 and a cleared 0x00, so the tail shows whether it
    // was cleared or left alone.
    std::memset(buffer, 0xEE, sizeof buffer);
    platform::VolumeHandle own;
    if (GetParam().byLetter) {
        ByLetter();
    } else {
        own = CDeviceIO::OpenVolume('E');
        ASSERT_EQ(io.SetDriveOrHandle(0, own), 0);
        EXPECT_EQ(io.GetKind(), DEV_HANDLE);
    }
    EXPECT_EQ(io.SendCommand(kInquiry, kDirIn, buffer, sizeof buffer, 10), 0);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(buffer[i], 0x11) << i;
    for (int i = 36; i < 44; ++i) EXPECT_EQ(buffer[i], GetParam().expectedTail) << i;
    if (own.Valid()) {
        // The caller's handle is never closed by the command.
        EXPECT_TRUE(fake->openHandles.count(own));
        // The test opened this handle, so it has to close it, or TearDown reports it as still
        // open.
        CDeviceIO::CloseVolume(own);
    }
}
INSTANTIATE_TEST_SUITE_P(ByLetterAndByHandle, InquiryTailTest,
                         ::testing::Values(InquiryCase{true, 0x00}, InquiryCase{false, 0xEE}));

// Status 2 is CHECK CONDITION and comes back negated, as -2. The fake fills 32 sense bytes, but
// only 18 are copied, here 0x70 to 0x81. They land in the data buffer although the length passed
// is 0, so a caller that passes a buffer with kDirNone needs room for 18 bytes.
TEST_F(CDeviceIOTest, TestUnitReadyCheckConditionLeavesEighteenSenseBytes) {
    fake->respond = [](platform::ScsiPassThroughRequest& r) {
        r.sptd.ScsiStatus = 2;
        for (int i = 0; i < 32; ++i) r.sense[i] = static_cast<std::uint8_t>(0x70 + i);
        return 0u;
    };
    for (bool byHandle : {false, true}) {
        SCOPED_TRACE(byHandle);
        // A new object for each pass, so the addressing of one does not carry over to the next.
        CDeviceIO device;
        platform::VolumeHandle own;
        if (byHandle) {
            own = CDeviceIO::OpenVolume('E');
            device.SetDriveOrHandle(0, own);
        } else {
            device.SetDriveOrHandle('E', 0);
        }
        std::uint8_t buffer[24];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(device.SendCommand(kTestUnitReady, kDirNone, buffer, 0, 10), -2);
        for (int i = 0; i < 18; ++i) EXPECT_EQ(buffer[i], 0x70 + i) << i;
        for (int i = 18; i < 24; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
        // In the letter pass this handle was never opened, and closing it does nothing.
        CDeviceIO::CloseVolume(own);
    }
}

// Results of SendCommand that do not depend on the drive's answer.
struct ResultCase {
    // Becomes the test's name suffix, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    // Addresses the device and, where needed, programs the fake's answer, before the command is
    // sent.
    std::function<void(CDeviceIO&, FakePlatform&)> setUp;
    int direction;
    bool withBuffer;
    // Passed on independently of withBuffer, so that a length without a buffer can be tried. It
    // must not exceed the 528 bytes of the test's buffer.
    std::uint32_t length;
    int expected;
    // Whether exactly one pass-through is expected; otherwise there must be none, which shows the
    // refusal came before the device.
    bool reachesDevice;
};

class SendCommandResultTest : public CDeviceIOTest,
                              public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SendCommandResultTest, Result) {
    const ResultCase& c = GetParam();
    c.setUp(io, *fake);
    std::uint8_t buffer[528] = {};
    EXPECT_EQ(io.SendCommand(kInfoPage, c.direction, c.withBuffer ? buffer : nullptr, c.length, 10),
              c.expected);
    EXPECT_EQ(fake->passThroughs.size(), c.reachesDevice ? 1u : 0u);
}

const auto letterE = [](CDeviceIO& io, FakePlatform&) { io.SetDriveOrHandle('E', 0); };
INSTANTIATE_TEST_SUITE_P(
    Cases, SendCommandResultTest,
    ::testing::Values(
        ResultCase{"Good", letterE, kDirIn, true, 528, CDeviceIO::kGood, true},
        ResultCase{"Busy",
                   [](CDeviceIO& io, FakePlatform& f) {
                       io.SetDriveOrHandle('E', 0);
                       // A SCSI status comes back negated, so 8 gives -8.
                       f.respond = AnswerWith({}, 8);
                   },
                   kDirIn, true, 528, -8, true},
        ResultCase{"PlatformError",
                   [](CDeviceIO& io, FakePlatform& f) {
                       io.SetDriveOrHandle('E', 0);
                       f.respond = [](platform::ScsiPassThroughRequest&) {
                           // A platform error comes back as a positive number, which keeps it
                           // apart from the negated SCSI statuses.
                           return std::uint32_t{platform::kErrorGenFailure};
                       };
                   },
                   kDirIn, true, 528, 31, true},
        ResultCase{"BadDirection", letterE, 3, true, 528, CDeviceIO::kBadDirection, false},
        ResultCase{"LengthWithoutBuffer", letterE, kDirIn, false, 528, CDeviceIO::kBadArgument,
                   false},
        ResultCase{"NoDataWithoutBuffer", letterE, kDirNone, false, 0, CDeviceIO::kGood, true},
        ResultCase{"DeviceNumber", [](CDeviceIO& io, FakePlatform&) { io.SetDeviceNumber(3); },
                   kDirIn, true, 528, CDeviceIO::kBadArgument, false},
        ResultCase{"NoKind", [](CDeviceIO&, FakePlatform&) {}, kDirIn, true, 528,
                   CDeviceIO::kNotAddressed, false},
        ResultCase{"NonLetterLeavesNoKind",
                   [](CDeviceIO& io, FakePlatform&) {
                       // The refused call leaves the object without a kind, so the send that
                       // follows ends in kNotAddressed.
                       EXPECT_EQ(io.SetDriveOrHandle('5', 0), CDeviceIO::kBadArgument);
                       EXPECT_EQ(io.GetKind(), DEV_NONE);
                   },
                   kDirIn, true, 528, CDeviceIO::kNotAddressed, false},
        ResultCase{"InvalidHandle",
                   [](CDeviceIO& io, FakePlatform&) {
                       // A default-constructed handle still counts as a handle, unlike 0: it takes
                       // precedence over the letter 'E', and the command then fails as not opened.
                       io.SetDriveOrHandle('E', platform::VolumeHandle{});
                       EXPECT_EQ(io.GetKind(), DEV_HANDLE);
                   },
                   kDirIn, true, 528, CDeviceIO::kNotOpened, false},
        // A backend without HID devices refuses the open: its error comes back.
        ResultCase{"HidInterfaceNotOpened",
                   [](CDeviceIO& io, FakePlatform&) {
                       const char path[] = "\\\\?\\hid#vid_1234&pid_5678#1";
                       // Setting the path only stores it. The interface is opened by the send,
                       // which is where the error appears.
                       EXPECT_EQ(io.SetHidPath(path, sizeof path, 1), CDeviceIO::kGood);
                       EXPECT_EQ(io.GetKind(), DEV_HID_PATH);
                   },
                   kDirIn, true, 528, platform::kErrorNotSupported, false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// The CDB is checked before any open, both through SendCommand and through the static call with a
// handle.
TEST_F(CDeviceIOTest, NullCdbIsRefusedWithoutOpeningTheVolume) {
    EXPECT_EQ(ByLetter().SendCommand(nullptr, kDirNone, nullptr, 0, 10), CDeviceIO::kBadArgument);
    EXPECT_EQ(CDeviceIO::PassThroughByHandle(platform::VolumeHandle{100}, nullptr, kDirNone, 0,
                                             nullptr, 10),
              CDeviceIO::kBadArgument);
    EXPECT_TRUE(fake->opens.empty());
}

TEST_F(CDeviceIOTest, HidPathIsTerminatedAndRefusedWhenMissing) {
    EXPECT_EQ(io.SetHidPath(nullptr, 10, 1), CDeviceIO::kBadArgument);
    EXPECT_EQ(io.SetHidPath("x", 0, 1), CDeviceIO::kBadArgument);
    // Neither refused call may leave the object half addressed.
    EXPECT_EQ(io.GetKind(), DEV_NONE);
    std::vector<char> longPath(kHidPathSize + 10, 'p');
    EXPECT_EQ(io.SetHidPath(longPath.data(), longPath.size(), 2), CDeviceIO::kGood);
    // A path that is too long is cut, not refused: the last byte is kept for the terminator, so
    // kHidPathSize + 10 characters leave kHidPathSize - 1.
    EXPECT_EQ(std::strlen(io.HidPath()), kHidPathSize - 1);
    EXPECT_EQ(io.HidLayout(), 2);
    // No timeout was passed to SetHidPath, so this is the default.
    EXPECT_EQ(io.HidTimeout(), 5000u);
}

TEST_F(CDeviceIOTest, VolumeControlsReportWhetherTheySucceeded) {
    const platform::VolumeHandle h = CDeviceIO::OpenVolume('G');
    EXPECT_TRUE(CDeviceIO::LockVolume(h));
    EXPECT_TRUE(CDeviceIO::DismountVolume(h));
    fake->volumeControlsSucceed = false;
    EXPECT_FALSE(CDeviceIO::UnlockVolume(h));
    // The failed unlock is listed too: it was sent and only its result was false.
    EXPECT_EQ(fake->volumeControls, (std::vector<std::string>{"lock", "dismount", "unlock"}));
    CDeviceIO::CloseVolume(h);
}

TEST_F(CDeviceIOTest, PauseWaitsTheFullTimeThroughThePlatform) {
    CPauseThread pause;
    pause.Pause(500);
    pause.Pause(0);
    EXPECT_EQ(fake->sleptMs, 500u);
}

}  // namespace
