// The operating-system services the program uses, one interface per concern.
//
// Nothing outside platform/ includes an OS header: the SDK, the transport and
// the windows call these services instead. A consumer takes only the
// interfaces it uses:
//
//   Volumes   volumes and SCSI pass-through              Volumes.h
//   Drives    drive letters and the paths on them        Drives.h
//   Hid       HID devices and their reports              Hid.h
//   UsbBus    USB host controllers, hubs and ports       Usb.h
//   Sync      named mutexes and pauses                   Sync.h
//   Desktop   system tools, file views, windows, notices Desktop.h
//   System    system facts, privilege, debugger output   System.h
//
// A backend provides one object per interface (one object may serve several
// where they share state); Platform hands them out. Every call follows one
// error convention (Errors.h), every handle is typed by its interface
// (Handle.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Desktop.h"
#include "platform/Drives.h"
#include "platform/Errors.h"
#include "platform/Hid.h"
#include "platform/Sync.h"
#include "platform/System.h"
#include "platform/Usb.h"
#include "platform/Volumes.h"

namespace platform {

class Platform {
public:
    virtual ~Platform() = default;

    virtual Volumes& volumes() = 0;
    virtual Drives& drives() = 0;
    virtual Hid& hid() = 0;
    virtual UsbBus& usb() = 0;
    virtual Sync& sync() = 0;
    virtual Desktop& desktop() = 0;
    virtual System& system() = 0;
};

// The backend of this process, chosen at the first call: the simulated machine
// when the environment variable SVA_SIM names a machine directory, otherwise the
// native backend. Defined in Backends.cpp, the one file that knows the backends.
Platform& Get();

// What keeps the simulated machine SVA_SIM names from being used as it is (no
// machine there, a machine file that cannot be read, its lock that cannot be
// opened), or nothing; nothing too when SVA_SIM is not set. Programs say it on
// standard error, where the drives would otherwise just seem to be missing.
std::optional<std::string> BackendProblem();

// Gives /dev/null to each of descriptors 0 to 2 that is closed, so that no file
// the program opens later becomes its standard input, output or error (a lock
// file read as a password, an error written into machine state). Every program
// calls it first in main().
void OpenClosedStandardStreams();

// Tests: make the simulated machine in `machineDir` (or any backend) the one
// Get() returns from now on.
void UseSimulatedMachine(const std::filesystem::path& machineDir);
void Install(std::unique_ptr<Platform> backend);

}  // namespace platform
