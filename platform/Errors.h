// The platform's one error convention: calls that can fail give back a
// platform error code, 0 for success. The values are numbered as on the
// system the program first ran on, because they reach the user unchanged as
// SDK result codes; every backend maps its own failures onto them.
#pragma once

#include <cstdint>

namespace platform {

enum Error : std::uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotReady = 21,
    kErrorCrc = 23,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,
    kErrorNotSupported = 50,
    kErrorInvalidParameter = 87,
    kErrorSemTimeout = 121,
    kErrorBusy = 170,
    kErrorWaitTimeout = 258,
    kErrorNoMoreItems = 259,
    kErrorOperationAborted = 995,
    kErrorIoPending = 997,
    kErrorIoDevice = 1117,
    kErrorDeviceNotConnected = 1167,
};

}  // namespace platform
