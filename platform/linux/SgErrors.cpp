/*
 * Maps the two stages at which a pass-through can fail to platform error codes: a system call that
 * failed with an errno, and a completed ioctl whose header reports a host or driver fault. Both
 * functions are plain lookups without state. An unlisted errno or host code becomes
 * kErrorIoDevice, whereas an unlisted driver code counts as success.
 */
#include "platform/linux/SgErrors.h"

#include <cerrno>

#include "platform/Errors.h"

namespace platform::linux {

namespace {

// Host adapter codes (scsi.h DID_*).
constexpr std::uint16_t kDidOk = 0x00;
constexpr std::uint16_t kDidNoConnect = 0x01;
constexpr std::uint16_t kDidBusBusy = 0x02;
constexpr std::uint16_t kDidTimeOut = 0x03;
constexpr std::uint16_t kDidBadTarget = 0x04;
constexpr std::uint16_t kDidAbort = 0x05;
constexpr std::uint16_t kDidRequeue = 0x0D;
constexpr std::uint16_t kDidTransportDisrupted = 0x0E;
constexpr std::uint16_t kDidTransportFailfast = 0x0F;
// Driver codes (low nibble of driver_status).
constexpr std::uint16_t kDriverBusy = 0x01;
constexpr std::uint16_t kDriverError = 0x04;
constexpr std::uint16_t kDriverInvalid = 0x05;
constexpr std::uint16_t kDriverTimeout = 0x06;
constexpr std::uint16_t kDriverHard = 0x07;

}  // namespace

// Takes the errno value as an argument, so the caller must read errno before another call can
// overwrite it.
std::uint32_t ErrorOfErrno(int error) {
    switch (error) {
        case 0:
            return kErrorSuccess;
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
        case ENOMEDIUM:
            return kErrorDeviceNotConnected;  // the drive left the bus
        case ENOENT:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case EBUSY:
            return kErrorBusy;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        // These point at the request or the node rather than at the drive: ENOTTY, for instance,
        // is the answer of a node that does not know the ioctl.
        case EINVAL:
        case EMSGSIZE:
        case EFAULT:
        case ENOTTY:
        case ENOSYS:
        case EOVERFLOW:
            return kErrorInvalidParameter;
        // An interrupted call is reported and not repeated here, since a command may not be
        // harmless to send twice.
        case EINTR:
            return kErrorOperationAborted;
        case ENOMEM:
        case EAGAIN:
            return kErrorGenFailure;
        default:
            return kErrorIoDevice;
    }
}

std::uint32_t ErrorOfSgStatus(std::uint16_t hostStatus, std::uint16_t driverStatus) {
    // The host status decides first, and the driver status counts only when the host reports no
    // fault: host 0x03 with driver 0x04 gives the time-out, not the I/O error.
    switch (hostStatus) {
        case kDidOk:
            break;
        case kDidNoConnect:
        case kDidBadTarget:
        case kDidTransportFailfast:
            return kErrorDeviceNotConnected;
        case kDidBusBusy:
        case kDidRequeue:
            return kErrorBusy;
        case kDidTimeOut:
            return kErrorSemTimeout;
        case kDidAbort:
        case kDidTransportDisrupted:
            return kErrorOperationAborted;
        default:
            return kErrorIoDevice;
    }
    // The high nibble is masked off before the comparison, so 0x16 is treated as 0x06, a time-out.
    switch (driverStatus & 0x0F) {
        case kDriverTimeout:
            return kErrorSemTimeout;
        case kDriverBusy:
            return kErrorBusy;
        case kDriverError:
        case kDriverInvalid:
        case kDriverHard:
            return kErrorIoDevice;
        default:
            return kErrorSuccess;  // DRIVER_SENSE only says sense came with the status
    }
}

}  // namespace platform::linux
