/*
 * Carries a command to a drive by the address that was set last. The setters only record the kind
 * of address and its value; SendCommand() copies the CDB, picks the HID channel or a pass-through
 * path by that kind, traces the outcome and wipes its copy. Both pass-through paths meet in
 * IssuePassThrough() and differ in who closes the volume. The volume functions are static and use
 * none of the object's state, so they work without an address being set.
 */
#include "transport/CDeviceIO.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "transport/CdbTrace.h"
#include "transport/HidExchange.h"
#include "transport/SecureZero.h"

namespace {

constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kSenseInfoLength = 24;
// The request has room for 24 sense bytes, of which the first 18 are handed on.
constexpr std::size_t kSenseCopy = 18;
static_assert(kCdbLength <= sizeof(platform::ScsiPassThroughDirect::Cdb),
              "a CDB must fit the pass-through request");
// A caller of SendCommand cannot tell which path answered: where the HID channel
// and the platform share a number with the device object, it must mean the same.
static_assert(static_cast<int>(kHidNotStarted) == CDeviceIO::kBadArgument,
              "a refusal before any transfer answers the same on every path");
static_assert(static_cast<int>(kHidMutexNotObtained) == CDeviceIO::kNotOpened &&
                  static_cast<int>(platform::kErrorFileNotFound) == CDeviceIO::kNotOpened,
              "a drive that cannot be reached answers the same on every path");

// The cast matters where char is signed: isalpha is defined only for EOF and values that fit an
// unsigned char, and a negative letter would be neither.
bool IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The four access/flag combinations of one open round, from the plainest to the
// most demanding: some systems refuse the first for restricted users but allow
// a later one.
struct OpenAttempt {
    std::uint32_t access;
    std::uint32_t flags;
};
constexpr OpenAttempt kOpenAttempts[] = {
    {platform::kAccessRead | platform::kAccessWrite, platform::kAttributeNormal},
    {platform::kAccessRead | platform::kAccessWrite | platform::kAccessExecute,
     platform::kFlagNoBuffering},
    {platform::kAccessRead | platform::kAccessWrite | platform::kAccessExecute |
         platform::kAccessAll,
     platform::kFlagNoBuffering},
    {platform::kAccessRead | platform::kAccessWrite | platform::kAccessExecute |
         platform::kAccessAll | platform::kAccessMaximumAllowed,
     platform::kFlagNoBuffering},
};
constexpr int kOpenRounds = 2;

// Starts from an empty request, so nothing of an earlier command remains in it. `direction` goes
// into DataIn unchanged and must have been checked before, because the cast keeps only its low 8
// bits.
void BuildRequest(platform::ScsiPassThroughRequest& request, const std::uint8_t* cdb, int direction,
                  std::uint32_t length, void* data, std::uint32_t timeoutSeconds) {
    request = platform::ScsiPassThroughRequest{};
    platform::ScsiPassThroughDirect& sptd = request.sptd;
    // This build's own structure size, and the sense area right after the
    // structure and its filler, wherever the build's alignment puts them.
    sptd.Length = sizeof(platform::ScsiPassThroughDirect);
    sptd.PathId = 0;
    sptd.TargetId = 1;
    sptd.Lun = 0;
    sptd.CdbLength = kCdbLength;
    sptd.SenseInfoLength = kSenseInfoLength;
    sptd.DataIn = static_cast<std::uint8_t>(direction);
    sptd.DataTransferLength = length;
    sptd.TimeOutValue = timeoutSeconds;
    // The request points at the caller's own buffer and not at a copy, so the buffer must stay
    // valid until the device control returns.
    sptd.DataBuffer = data;
    sptd.SenseInfoOffset = offsetof(platform::ScsiPassThroughRequest, sense);
    std::memcpy(sptd.Cdb, cdb, kCdbLength);
}

// Steps shared by both pass-through paths once a handle is at hand. A volume
// opened for this command (`closeAfter`) is closed right after the device
// control, on every path; `zeroInquiryTail` is the drive-letter path's care for
// short INQUIRY answers.
int IssuePassThrough(platform::VolumeHandle volume, bool closeAfter, const std::uint8_t* cdb,
                     int direction, std::uint32_t length, void* data, std::uint32_t timeoutSeconds,
                     bool zeroInquiryTail) {
    platform::Volumes& volumes = platform::Get().volumes();
    // Checked before the cast in BuildRequest(), which would turn 256 into 0 and so into kDirOut.
    // This early return must close the volume as well, or a volume opened for the command would
    // stay open.
    if (direction != kDirOut && direction != kDirIn && direction != kDirNone) {
        if (closeAfter) volumes.CloseVolume(volume);
        return CDeviceIO::kBadDirection;
    }
    platform::ScsiPassThroughRequest request;
    BuildRequest(request, cdb, direction, length, data, timeoutSeconds);
    const std::uint32_t error = volumes.ScsiPassThrough(volume, request);
    if (closeAfter) volumes.CloseVolume(volume);

    // After the call DataTransferLength holds the bytes that really moved. If an INQUIRY asks for
    // 36 and gets 5, bytes 5 to 35 are cleared, so the caller does not take old buffer contents
    // for part of the answer.
    if (zeroInquiryTail && cdb[0] == kOpInquiry && data != nullptr &&
        request.sptd.DataTransferLength < length) {
        std::memset(static_cast<std::uint8_t*>(data) + request.sptd.DataTransferLength, 0,
                    length - request.sptd.DataTransferLength);
    }
    // Opcode 0 is TEST UNIT READY, which has no data phase, so a buffer passed with it receives
    // the sense bytes instead.
    if (cdb[0] == 0 && cdb[1] == 0 && data != nullptr) {
        std::memcpy(data, request.sense, kSenseCopy);
    }
    // The sign tells the two sources apart: CHECK CONDITION, status 02h, becomes -2, while
    // platform error 2 stays 2. The status counts only when the device control itself succeeded.
    const int result =
        error == 0 ? -static_cast<int>(request.sptd.ScsiStatus) : static_cast<int>(error);
    // The request still holds the CDB and the sense data. It is wiped last because the result is
    // computed from it.
    SecureZero(&request, sizeof request);
    return result;
}

}  // namespace

CDeviceIO::CDeviceIO() = default;

CDeviceIO::~CDeviceIO() {
    // The handle starts out invalid and is handed to HidExchange() with each HID command. When it
    // is valid here, the mutex is released first, since releasing needs a handle that is still
    // open.
    if (hidMutex_.Valid()) {
        platform::Sync& sync = platform::Get().sync();
        sync.ReleaseMutex(hidMutex_);
        sync.CloseMutex(hidMutex_);
        hidMutex_ = {};
    }
}

// The letter is ignored. An invalid handle is accepted here and refused only when a command is
// sent.
int CDeviceIO::SetDriveOrHandle(char, platform::VolumeHandle handle) {
    kind_ = DEV_HANDLE;
    handle_ = handle;
    return kGood;
}

// This overload is chosen at compile time, so a VolumeHandle variable that happens to be invalid
// does not fall back to the letter.
int CDeviceIO::SetDriveOrHandle(char letter, std::nullptr_t) {
    if (!IsLetter(letter)) return kBadArgument;
    kind_ = DEV_DRIVE_LETTER;
    driveLetter_ = letter;
    return kGood;
}

int CDeviceIO::SetHidPath(const char* path, std::size_t length, std::uint8_t layout) {
    if (path == nullptr || length == 0) return kBadArgument;
    const std::size_t n = length < kHidPathSize ? length : kHidPathSize;
    // Clears the whole buffer so that a shorter path leaves no tail of the one before it. A length
    // of 3000 copies 2048 bytes, and the terminator then replaces the last, leaving at most 2047
    // characters.
    std::memset(hidPath_, 0, sizeof hidPath_);
    std::memcpy(hidPath_, path, n);
    // The path is used as text: a full-length copy must still end.
    hidPath_[kHidPathSize - 1] = 0;
    kind_ = DEV_HID_PATH;
    hidLayout_ = layout;
    return kGood;
}

// Accepts every number, but SendCommand() refuses to send through this kind of address.
int CDeviceIO::SetDeviceNumber(std::int32_t number) {
    kind_ = DEV_NUMBER;
    deviceNumber_ = number;
    return kGood;
}

int CDeviceIO::SendCommand(const std::uint8_t* cdb, int direction, void* data, std::uint32_t length,
                           std::uint32_t timeoutSeconds) {
    if (cdb == nullptr) return kBadArgument;
    // The copy is what gets sent, traced and wiped; the caller's CDB stays as it was. Twelve bytes
    // are read whatever the opcode, so a 6-byte command must be padded by the caller.
    std::uint8_t command[kCdbLength];
    std::memcpy(command, cdb, kCdbLength);

    int result = kNotAddressed;
    switch (kind_) {
        case DEV_HID_PATH:
            result = HidExchange(HidLink{hidLayout_, hidMutex_, pause_, hidTimeout_}, hidPath_,
                                 command, direction, length, data);
            break;
        case DEV_DRIVE_LETTER:
            result =
                PassThroughByLetter(driveLetter_, command, direction, length, data, timeoutSeconds);
            break;
        case DEV_HANDLE:
            result = PassThroughByHandle(handle_, command, direction, length, data, timeoutSeconds);
            break;
        case DEV_NUMBER:
            result = kBadArgument;  // a device number carries no commands
            break;
        default:
            result = kNotAddressed;
            break;
    }

    // Tracing waits until the result is known, but must come before the wipe below because it
    // shows the command.
    if (TraceEnabled()) {
        std::string addressing;
        switch (kind_) {
            case DEV_DRIVE_LETTER:
                addressing = std::string("letter ") + driveLetter_;
                break;
            case DEV_HANDLE:
                addressing = "handle";
                break;
            case DEV_HID_PATH:
                addressing = std::string("hid ") + hidPath_;
                break;
            case DEV_NUMBER:
                addressing = "number " + std::to_string(deviceNumber_);
                break;
            default:
                addressing = "none";
                break;
        }
        TraceCommand(addressing, command, direction, length, timeoutSeconds, result);
    }
    // Every path after the copy was made arrives here, since the cases above set `result` and do
    // not return.
    SecureZero(command, sizeof command);
    return result;
}

platform::VolumeHandle CDeviceIO::OpenVolume(char letter) {
    platform::Volumes& volumes = platform::Get().volumes();
    // The first handle that opens wins, and the second round starts again from the plainest
    // access. The error codes of the single attempts are dropped; a caller sees only an invalid
    // handle.
    for (int round = 0; round < kOpenRounds; ++round) {
        for (const OpenAttempt& attempt : kOpenAttempts) {
            std::uint32_t error = 0;
            const platform::VolumeHandle h =
                volumes.OpenVolume(letter, attempt.access, attempt.flags, &error);
            if (h.Valid()) return h;
        }
    }
    return {};
}

void CDeviceIO::CloseVolume(platform::VolumeHandle volume) {
    // An invalid handle is ignored, so the result of a failed OpenVolume() may be passed here.
    if (volume.Valid()) platform::Get().volumes().CloseVolume(volume);
}

bool CDeviceIO::LockVolume(platform::VolumeHandle volume) {
    return platform::Get().volumes().LockVolume(volume);
}

bool CDeviceIO::UnlockVolume(platform::VolumeHandle volume) {
    return platform::Get().volumes().UnlockVolume(volume);
}

bool CDeviceIO::DismountVolume(platform::VolumeHandle volume) {
    return platform::Get().volumes().DismountVolume(volume);
}

int CDeviceIO::PassThroughByLetter(char letter, const std::uint8_t* cdb, int direction,
                                   std::uint32_t length, void* data, std::uint32_t timeoutSeconds) {
    // The arguments are checked before the volume is opened, so a refusal here has nothing to
    // close.
    if (cdb == nullptr || (length != 0 && data == nullptr)) return kBadArgument;
    const platform::VolumeHandle volume = OpenVolume(letter);
    if (!volume.Valid()) return kNotOpened;
    // IssuePassThrough() takes over the volume and closes it on each of its returns, so it must
    // not be closed again here.
    return IssuePassThrough(volume, true, cdb, direction, length, data, timeoutSeconds, true);
}

int CDeviceIO::PassThroughByHandle(platform::VolumeHandle handle, const std::uint8_t* cdb,
                                   int direction, std::uint32_t length, void* data,
                                   std::uint32_t timeoutSeconds) {
    if (cdb == nullptr || (length != 0 && data == nullptr)) return kBadArgument;
    if (!handle.Valid()) return kNotOpened;
    // The handle stays open for the caller, and the tail of a short INQUIRY answer is left as it
    // was, unlike on the letter path.
    return IssuePassThrough(handle, false, cdb, direction, length, data, timeoutSeconds, false);
}
