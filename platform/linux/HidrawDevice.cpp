/*
 * Exchanges HID reports with one device over a non-blocking hidraw file and turns errno values
 * into platform error codes. The report descriptor is loaded on first need, and its lengths and
 * numbering decide how Read frames what arrives. Read polls up to a deadline and pulls reports
 * through ReadOne; when it times out it sets a flag that makes the next Write empty the queue
 * first. The object does no locking, so the owner must keep calls on one instance from
 * overlapping.
 */
#include "platform/linux/HidrawDevice.h"

#include "platform/linux/UsbControl.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace platform::linux {

namespace {

// The kernel's largest HID report (HID_MAX_BUFFER_SIZE, not exported to user space).
constexpr std::size_t kLargestReport = 16384;

// What a failed read or write means to the caller. hidraw answers EIO on a
// read and ENODEV on a write once the device has gone.
std::uint32_t ErrorOfErrno(int e) {
    // Both callers retry EINTR themselves, and ReadOne takes EAGAIN for an empty queue before
    // coming here.
    switch (e) {
        case EIO:
        case ENODEV:
        case ESHUTDOWN:
        case ENXIO:
            return kErrorDeviceNotConnected;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EINVAL:
        case EMSGSIZE:
            return kErrorInvalidParameter;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace

std::unique_ptr<HidrawDevice> HidrawDevice::Open(const std::string& node, std::uint32_t* error) {
    // ReadOne and Drain rely on O_NONBLOCK to notice an empty queue; on a blocking file they would
    // hang until the device sent something.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int e = errno;
        if (error) *error = NodeDenied(node, e) ? kErrorAccessDenied : kErrorFileNotFound;
        return nullptr;
    }
    if (error) *error = 0;
    // A fresh open starts with an empty queue: hidraw keeps one per open file.
    return std::unique_ptr<HidrawDevice>(new HidrawDevice(fd));
}

HidrawDevice::~HidrawDevice() {
    if (fd_ >= 0) ::close(fd_);
}

// Success is remembered and later calls return at once; a failure is not, so the next call asks
// the kernel again.
bool HidrawDevice::LoadDescriptor() {
    if (described_) return true;
    int size = 0;
    // The descriptor is copied into an array of HID_MAX_DESCRIPTOR_SIZE bytes, so a larger size
    // must stop here.
    if (::ioctl(fd_, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return false;
    }
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    // HIDIOCGRDESC reads from this field how many bytes to copy, so it is set before the call.
    descriptor->size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd_, HIDIOCGRDESC, descriptor.get()) < 0) return false;
    lengths_ = ParseReportDescriptor(descriptor->value, descriptor->size);
    if (lengths_.malformed) return false;
    described_ = true;
    return true;
}

bool HidrawDevice::Caps(HidCaps* out) {
    if (out == nullptr || !LoadDescriptor()) return false;
    out->inputReportByteLength = lengths_.input;
    out->outputReportByteLength = lengths_.output;
    out->featureReportByteLength = lengths_.feature;
    return true;
}

HidTransfer HidrawDevice::Write(const std::uint8_t* report, std::size_t length) {
    if (report == nullptr || length == 0) return {kErrorInvalidParameter, 0};
    if (timedOut_) {
        Drain();
        timedOut_ = false;
    }
    for (;;) {
        const ssize_t n = ::write(fd_, report, length);
        if (n >= 0) return {kErrorSuccess, static_cast<std::size_t>(n)};
        if (errno == EINTR) continue;
        return {ErrorOfErrno(errno), 0};
    }
}

// Needs lengths_, which Read loads first. An unnumbered report of 64 bytes lands in into[1] to
// into[64], into[0] becomes 0 and the result is 65.
long HidrawDevice::ReadOne(std::uint8_t* into, std::size_t room, std::uint32_t* error) {
    // An unnumbered report arrives without its ID byte: read it one byte in.
    const std::size_t skip = lengths_.numbered ? 0 : 1;
    if (room <= skip) return 0;
    std::uint8_t* target = into + skip;
    for (;;) {
        const ssize_t n = ::read(fd_, target, room - skip);
        if (n > 0) {
            if (skip) into[0] = 0;
            return static_cast<long>(n + static_cast<ssize_t>(skip));
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        *error = ErrorOfErrno(errno);
        return -1;
    }
}

HidTransfer HidrawDevice::Read(std::uint8_t* buffer, std::size_t length, std::uint32_t timeoutMs,
                               std::uint32_t maxReports) {
    if (buffer == nullptr || !LoadDescriptor()) return {kErrorInvalidParameter, 0};
    const std::size_t reportLength = lengths_.input;
    if (reportLength == 0 || length < reportLength) return {kErrorInvalidParameter, 0};

    using Clock = std::chrono::steady_clock;
    // A fixed deadline, so that interrupted polls and wake-ups without a report do not lengthen
    // the wait. With a time-out of 0 the queue is still tried once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint32_t error = 0;
    long first = 0;
    for (;;) {
        first = ReadOne(buffer, reportLength, &error);
        if (first != 0) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut_ = true;
            return {kErrorWaitTimeout, 0};
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return {kErrorGenFailure, 0};
        // A hang-up with POLLIN also set goes round again, so reports queued before the device
        // left are still delivered.
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (p.revents & POLLIN) == 0) {
            return {kErrorDeviceNotConnected, 0};
        }
    }
    if (first < 0) return {error, 0};

    std::size_t moved = static_cast<std::size_t>(first);
    // Reports are packed by their real size, but room is checked for the longest. With
    // reportLength 65 and length 200, reads start at 0, 65 and 130; a fourth would need 260 bytes.
    for (std::uint32_t count = 1; count < maxReports && moved + reportLength <= length; ++count) {
        const long next = ReadOne(buffer + moved, reportLength, &error);
        if (next <= 0) break;  // a failure shows at the next read
        moved += static_cast<std::size_t>(next);
    }
    return {kErrorSuccess, moved};
}

std::size_t HidrawDevice::Drain() {
    std::vector<std::uint8_t> scrap(kLargestReport);
    std::size_t dropped = 0;
    // A device that keeps sending cannot hold the caller here for ever.
    for (int i = 0; i < 4096; ++i) {
        // Each read takes one report off the queue. An empty queue and a failed read both end the
        // loop, and neither is reported.
        const ssize_t n = ::read(fd_, scrap.data(), scrap.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ++dropped;
    }
    return dropped;
}

}  // namespace platform::linux
