/*
 * Carries one CDB to the device as a command report, moves its data in report-sized pieces and
 * judges the outcome by one byte of a closing status report. HidExchange takes the link's mutex
 * before it opens the device and gives it back after closing, so holders of the same mutex take
 * turns. Exchange keeps the handle and the last platform error, and its Write and Read sort each
 * transfer into timed out, refused or moved. A time-out in the command or data phase, or in a
 * combined read, sends the whole command again, three attempts in total; other failures end the
 * exchange at once.
 */
#include "transport/HidExchange.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "transport/SecureZero.h"

namespace {

constexpr int kAttempts = 3;
constexpr int kOpenAttempts = 6;
constexpr std::uint32_t kMutexWaitMs = 30000;
constexpr std::uint32_t kNumInputBuffers = 32;
constexpr std::size_t kReceiveBufferSize = 11272;
// Short reads fetch every data report and the status report in one go.
constexpr std::uint32_t kCombinedReadLimit = 512;
constexpr std::size_t kStatusOffset = 7;
// The command report's fields end at byte 28; a device whose output reports
// cannot hold them, or whose input reports cannot hold the status byte, is not
// one this channel can talk to.
constexpr std::size_t kMinOutLength = 29;
constexpr std::size_t kMinInLength = kStatusOffset + 1;

constexpr std::uint32_t kHidRecoveryString = 6;

// kDone also covers a transfer the platform refused; `failed` tells the two apart.
enum class Step { kDone, kTimedOut };

// State of one exchange, borrowing the caller's link. It has no destructor to clean up, so each
// path after a successful open must call Close itself.
struct Exchange {
    const HidLink& link;
    platform::Hid& hid;
    platform::Sync& sync;
    platform::HidHandle device;
    std::size_t inLength = 0;
    std::size_t outLength = 0;
    // Written only when a transfer is refused, so it means something only after `failed` came back
    // true.
    int result = 0;

    bool IsTimeout(std::uint32_t error) const {
        return error == platform::kErrorSemTimeout || error == platform::kErrorWaitTimeout;
    }

    // One report transfer. Returns kTimedOut when the wait ran out (the platform
    // has cancelled the transfer by then, so the buffer may be reused); else
    // kDone with `moved` set, or with `result` set to the platform's refusal.
    Step Write(const std::uint8_t* report, std::size_t length, std::size_t* moved, bool* failed) {
        const platform::HidTransfer t = hid.HidWrite(device, report, length, link.timeoutMs);
        return Finish(t, moved, failed);
    }
    Step Read(std::uint8_t* report, std::size_t length, std::size_t* moved, bool* failed) {
        const platform::HidTransfer t = hid.HidRead(device, report, length, link.timeoutMs);
        return Finish(t, moved, failed);
    }
    // On a time-out neither `moved` nor `failed` is written and both keep their earlier values, so
    // callers must look at the Step first.
    Step Finish(const platform::HidTransfer& t, std::size_t* moved, bool* failed) {
        if (IsTimeout(t.error)) return Step::kTimedOut;
        *failed = t.error != platform::kErrorSuccess;
        if (*failed) result = static_cast<int>(t.error);
        *moved = *failed ? 0 : t.transferred;
        return Step::kDone;
    }

    // The string is requested for its effect on the device and then dropped. This needs the open
    // handle, so it has to run before Close.
    void Recover() {
        std::u16string text;
        hid.HidGetIndexedString(device, kHidRecoveryString, &text);  // outcome ignored
        link.pause.Pause(100);
    }

    // The device is closed while the mutex is still held, so the next holder does not meet this
    // handle still open. The mutex is only released, not destroyed, and serves the next exchange.
    void Close() {
        hid.CloseHid(device);
        device = {};
        sync.ReleaseMutex(link.mutex);
    }
};

// Least significant byte first, whatever the host's order: 0x1200 is stored as 00 12 00 00.
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds up: with a payload of 64, 512 bytes need (512 + 63) / 64 = 8 reports and 513 bytes need
// 9. The payload must not be 0, which the minimum report lengths ensure.
std::uint32_t Reports(std::uint32_t length, std::size_t payload) {
    return static_cast<std::uint32_t>((length + payload - 1) / payload);
}

}  // namespace

// Both layouts read 12 bytes of `cdb`, so a shorter command must be padded by the caller. Byte 0
// of the report is left as it was.
void BuildHidCommandReport(std::uint8_t layout, const std::uint8_t* cdb, int direction,
                           std::uint32_t length, std::uint32_t reportCount, std::uint8_t* report) {
    const bool data = direction == 0 || direction == 1;
    // The clearing runs in a chain: a direction without data clears the length, and a zero length
    // clears the report count here and the direction byte below.
    if (!data) length = 0;
    if (length == 0) reportCount = 0;
    PutLe32(report + 3, length);
    PutLe32(report + 7, reportCount);
    std::memcpy(report + 11, layout == 1 ? "TORM" : "PMAP", 4);
    report[15] = length != 0 ? static_cast<std::uint8_t>(direction) : 0;
    report[16] = 0;
    // Layout 1 puts the first two CDB bytes at 1 and 2 and the other ten at 17 to 26. Layout 2
    // keeps all twelve together at 17 to 28, which makes 29 bytes the least a report can have.
    if (layout == 1) {
        report[1] = cdb[0];
        report[2] = cdb[1];
        std::memcpy(report + 17, cdb + 2, 10);
    } else {
        std::memcpy(report + 17, cdb, 12);
    }
}

// `data` must hold `length` bytes; it is read for direction 0 and filled for direction 1. After a
// failed read part of it may already be overwritten.
int HidExchange(const HidLink& link, const char* path, const std::uint8_t* cdb, int direction,
                std::uint32_t length, void* data) {
    const std::uint8_t layout = link.layout;
    if (layout != 1 && layout != 2) return kHidNotStarted;
    if (direction != 0 && direction != 1) length = 0;
    if (length != 0 && data == nullptr) return kHidNotStarted;
    auto* bytes = static_cast<std::uint8_t*>(data);

    platform::Hid& hid = platform::Get().hid();
    platform::Sync& sync = platform::Get().sync();
    platform::MutexHandle& mutex = link.mutex;
    const std::string hidPath = path != nullptr ? path : "";
    // The handle is stored through the link's reference, so later exchanges skip the creation. A
    // path without a backslash is used whole, as npos + 1 wraps to 0.
    if (!hidPath.empty() && !mutex.Valid()) {
        // Mutex names may not hold backslashes: the path's last component names it.
        mutex = sync.CreateNamedMutex(hidPath.substr(hidPath.find_last_of('\\') + 1));
        if (!mutex.Valid()) return kHidNotStarted;
    }
    // Reached without a mutex only for an empty path, since a failed creation has already
    // returned.
    if (!mutex.Valid()) return kHidNoMutex;
    const platform::WaitResult waited = sync.WaitForMutex(mutex, kMutexWaitMs);
    // An abandoned mutex is ours now, but its holder died mid-exchange: report
    // the failure and give it back, or a long-lived device object would keep
    // every other process away from the drive.
    if (waited == platform::WaitResult::kAbandoned) sync.ReleaseMutex(mutex);
    if (waited != platform::WaitResult::kSignaled) return kHidMutexNotObtained;

    Exchange x{link, hid, sync, {}};
    std::uint32_t openError = 0;
    // All six tries, and the pause after each failed one, happen with the mutex held.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        x.device = hid.OpenHid(hidPath, &openError);
        if (x.device.Valid()) break;
        link.pause.Pause(500);
    }
    if (!x.device.Valid()) {
        sync.ReleaseMutex(mutex);
        link.pause.Pause(100);
        // A failed open that left no error code must not answer 0, which callers would read as
        // kHidDone.
        return static_cast<int>(openError != 0 ? openError : platform::kErrorFileNotFound);
    }

    platform::HidCaps caps;
    // The capabilities are fetched first because the length checks read them. Those minimums also
    // keep both payload sizes above zero and the command fields and status byte inside their
    // buffers.
    if (!hid.HidGetCaps(x.device, &caps) || caps.inputReportByteLength < kMinInLength ||
        caps.outputReportByteLength < kMinOutLength ||
        !hid.HidSetNumInputBuffers(x.device, kNumInputBuffers)) {
        x.Recover();
        x.Close();
        return kHidUnusableDevice;
    }
    x.inLength = caps.inputReportByteLength;
    x.outLength = caps.outputReportByteLength;
    // The first byte of a report is not payload, so a 65-byte report carries 64 bytes.
    const std::size_t inPay = x.inLength - 1;
    const std::size_t outPay = x.outLength - 1;
    const std::uint32_t count = length == 0 ? 0 : Reports(length, direction == 1 ? inPay : outPay);

    // Zero-filled as BuildHidCommandReport expects, and sent unchanged on each attempt.
    std::vector<std::uint8_t> command(x.outLength, 0);
    BuildHidCommandReport(layout, cdb, direction, length, count, command.data());

    std::vector<std::uint8_t> receive(std::max(kReceiveBufferSize, x.inLength), 0);
    std::vector<std::uint8_t> out(x.outLength, 0);
    // The extra report is the status. For 512 bytes in 65-byte reports, count is 8 and combined is
    // 9 * 65 = 585. A read of length 0 has count 0 and fetches the status report alone.
    const std::size_t combined = (static_cast<std::size_t>(count) + 1) * x.inLength;
    const bool combinedRead =
        direction == 1 && length <= kCombinedReadLimit && combined <= receive.size();

    // Every ending below closes the device and releases the mutex; failures ask
    // the device to recover first.
    auto fail = [&x](int code) {
        x.Recover();
        x.Close();
        return code;
    };
    // User data passes through both buffers, so each return from here on goes through this wipe.
    // Its argument is evaluated first, so the device is already closed by then.
    auto done = [&](int code) {
        SecureZero(receive.data(), receive.size());
        SecureZero(out.data(), out.size());
        return code;
    };

    bool failed = false;
    std::size_t moved = 0;
    // Each `continue` restarts from the command report, and the data phase begins again at offset
    // 0.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (x.Write(command.data(), x.outLength, &moved, &failed) == Step::kTimedOut) continue;
        if (failed) return done(fail(x.result));
        if (moved < x.outLength) return done(fail(kHidShortCommandWrite));

        bool timedOut = false;
        if (combinedRead) {
            std::size_t got = 0;
            // One transfer may bring fewer bytes than asked for, so reading goes on at the offset
            // reached until data and status are all in.
            while (got < combined) {
                if (x.Read(receive.data() + got, combined - got, &moved, &failed) ==
                    Step::kTimedOut) {
                    timedOut = true;
                    break;
                }
                if (failed) return done(fail(x.result));
                if (moved == 0) {
                    timedOut = true;  // nothing arrived: the same as a wait that ran out
                    break;
                }
                got += moved;
            }
            if (timedOut) continue;
            std::uint32_t filled = 0;
            // Drops the leading byte of each report and cuts the last one to size: 100 bytes at 64
            // per report are copied as 64 and 36.
            for (std::uint32_t r = 0; r < count && filled < length; ++r) {
                const std::size_t n = std::min<std::size_t>(inPay, length - filled);
                std::memcpy(bytes + filled, receive.data() + r * x.inLength + 1, n);
                filled += static_cast<std::uint32_t>(n);
            }
            // The status report follows the data reports, so in the 512-byte example its byte lies
            // at 8 * 65 + 7 = 527.
            const std::uint8_t status = receive[count * x.inLength + kStatusOffset];
            x.Close();
            return done(status == 0 ? kHidDone : kHidDeviceFailed);
        }

        if (direction == 1) {
            std::uint32_t filled = 0;
            for (std::uint32_t r = 0; r < count; ++r) {
                if (x.Read(receive.data(), x.inLength, &moved, &failed) == Step::kTimedOut) {
                    timedOut = true;
                    break;
                }
                if (failed) return done(fail(x.result));
                // Each report must arrive whole, because its payload is placed by the full report
                // size.
                if (moved != x.inLength) return done(fail(kHidShortDataRead));
                const std::size_t n = std::min<std::size_t>(inPay, length - filled);
                std::memcpy(bytes + filled, receive.data() + 1, n);
                filled += static_cast<std::uint32_t>(n);
            }
        } else if (direction == 0) {
            std::uint32_t sent = 0;
            for (std::uint32_t r = 0; r < count; ++r) {
                // Cleared for each report, so that a partly filled last one ends in zeros and not
                // in bytes of the report before.
                std::fill(out.begin(), out.end(), 0);
                const std::size_t n = std::min<std::size_t>(outPay, length - sent);
                std::memcpy(out.data() + 1, bytes + sent, n);
                if (x.Write(out.data(), x.outLength, &moved, &failed) == Step::kTimedOut) {
                    timedOut = true;
                    break;
                }
                if (failed) return done(fail(x.result));
                if (moved != x.outLength) return done(fail(kHidShortDataWrite));
                sent += static_cast<std::uint32_t>(n);
            }
        }
        if (timedOut) continue;

        // The status report. A wait that runs out here ends the exchange.
        if (x.Read(receive.data(), x.inLength, &moved, &failed) == Step::kTimedOut) {
            // The command and its data have gone through by now, so starting over could carry the
            // command out twice.
            x.Close();
            return done(platform::kErrorWaitTimeout);
        }
        if (failed) return done(fail(x.result));
        if (moved < x.inLength) return done(fail(kHidShortStatusReport));
        if (receive[kStatusOffset] != 0) return done(fail(kHidDeviceFailed));
        x.Close();
        return done(kHidDone);
    }
    // The third consecutive time-out before the status phase.
    return done(fail(platform::kErrorWaitTimeout));
}
