/*
 * Sends one descriptor request to a USB device and turns the outcome into either the received
 * bytes or a platform error code. The node is opened for this single transfer and closed again
 * before the result is judged, so no state is kept between calls. NodeDenied separates a node the
 * user may not open from a device that is gone.
 */
#include "platform/linux/UsbControl.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::linux {

bool NodeDenied(const std::string& node, int openErrno) {
    if (openErrno == EACCES || openErrno == EPERM) return true;
    // Test harnesses that stand in for the kernel may report another errno
    // for the same refusal; the node's permissions decide.
    return ::access(node.c_str(), F_OK) == 0 && ::access(node.c_str(), R_OK | W_OK) != 0;
}

UsbControlResult GetDescriptorThroughUsbfs(const std::string& node, const UsbSetupPacket& setup,
                                           std::uint32_t timeoutMs) {
    UsbControlResult result;
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    // Saved at once, since later calls may overwrite errno.
    const int openErrno = errno;
    if (fd < 0) {
        // A missing node counts as an unplugged device; a node that exists but may not be read and
        // written counts as denied.
        result.error = NodeDenied(node, openErrno) ? kErrorAccessDenied : kErrorDeviceNotConnected;
        return result;
    }
    std::vector<std::uint8_t> data(setup.wLength);
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = 0x80;
    transfer.bRequest = 6;
    transfer.wValue = setup.wValue;
    transfer.wIndex = setup.wIndex;
    transfer.wLength = setup.wLength;
    transfer.timeout = timeoutMs;
    transfer.data = data.data();
    int n = -1;
    do {
        // Repeats the whole transfer when a signal interrupts it.
        n = ::ioctl(fd, USBDEVFS_CONTROL, &transfer);
    } while (n < 0 && errno == EINTR);
    // Taken before close, which can set errno itself.
    const int e = errno;
    ::close(fd);
    if (n < 0) {
        // EPIPE: the device stalled the request (no such descriptor).
        result.error = e == EPIPE                  ? kErrorGenFailure
                       : e == ETIMEDOUT            ? kErrorSemTimeout
                       : e == EACCES || e == EPERM ? kErrorAccessDenied
                                                   : kErrorDeviceNotConnected;
        return result;
    }
    // A device may answer with less than was asked: 255 bytes requested and 18 received leaves a
    // vector of 18.
    data.resize(static_cast<std::size_t>(n));
    result.data = std::move(data);
    return result;
}

}  // namespace platform::linux
