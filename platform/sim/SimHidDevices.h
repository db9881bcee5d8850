// The HID interfaces of the simulated machine's drives.
//
// A drive that shows its HID identity (DriveState::hidIdentity) offers, beside
// its mass-storage units, a HID interface that speaks the drive's report
// protocol: a command report in layout 1 ("TORM") or 2 ("PMAP"), data reports
// in either direction and one status report whose byte 7 is the SCSI status.
// Report lengths come from the drive's configuration. The device hands its
// input reports out as the host reads them, at most as many per read as the
// host set input buffers (and as fit in the read).
//
// Everything a command does to the drive goes through DriveBus::RunCommand,
// the same firmware as pass-through, with the unit selector in the CDB.
// Handles are per process; the drive's named mutex keeps processes apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Hid.h"
#include "platform/sim/DriveBus.h"
#include "platform/sim/MachineStore.h"

namespace platform::sim {

class SimHidDevices : public platform::Hid {
public:
    SimHidDevices(MachineStore& store, DriveBus& bus);
    ~SimHidDevices() override;

    // The interface path of a drive's HID side ("\\?\hid#vid_..&pid_..#7&SERIAL&0&0000#{...}").
    static std::string PathOf(const std::string& serial, std::uint16_t vid, std::uint16_t pid);
    // The serial a path names, or empty.
    static std::string SerialOfPath(const std::string& path);

    std::vector<std::string> EnumerateHidInterfaces() override;
    platform::HidHandle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool CloseHid(platform::HidHandle hid) override;
    bool HidGetAttributes(platform::HidHandle hid, platform::HidAttributes* out) override;
    bool HidGetSerialNumberString(platform::HidHandle hid, std::u16string* out) override;
    bool HidGetIndexedString(platform::HidHandle hid, std::uint32_t index,
                             std::u16string* out) override;
    bool HidGetCaps(platform::HidHandle hid, platform::HidCaps* out) override;
    bool HidSetNumInputBuffers(platform::HidHandle hid, std::uint32_t count) override;
    platform::HidTransfer HidWrite(platform::HidHandle hid, const std::uint8_t* report,
                                   std::size_t length, std::uint32_t timeoutMs) override;
    platform::HidTransfer HidRead(platform::HidHandle hid, std::uint8_t* report, std::size_t length,
                                  std::uint32_t timeoutMs) override;

    struct Device;

private:
    // The drive behind an open handle while it still shows this HID interface.
    bool Present(const Device& device);
    void Execute(Device& device);

    MachineStore& store_;
    DriveBus& bus_;
    platform::HandleTable<Device, platform::HidHandle> devices_;
};

}  // namespace platform::sim
