// SCSI pass-through on a unit's sg node (SG_IO).
//
// The sg node, opened read-write, carries any CDB for a user with write access
// to it; the disk node would refuse vendor commands to everyone but root. The
// node is opened O_NONBLOCK so that open() does not wait out a device in error
// recovery; SG_IO itself stays synchronous.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Volumes.h"

namespace platform::linux {

class ScsiGeneric {
public:
    // Opens the node; on failure returns -1 and the platform error.
    static int Open(const std::string& node, std::uint32_t* error);
    // Carries the request to the device on `fd`: time-out from seconds to ms,
    // sense up to SenseInfoLength bytes, bytes moved from the residue. 0 when
    // the command reached the device, else the platform error.
    static std::uint32_t Execute(int fd, ScsiPassThroughRequest& request);
};

}  // namespace platform::linux
