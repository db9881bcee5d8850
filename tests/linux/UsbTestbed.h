// The USB side of the umockdev testbed for the Linux backend's HID and USB
// services, with the simulated machine's drives on it.
//
// On top of the testbed's drives (USB device and storage units, built by
// umockdev_harness::Testbed) it adds root hubs, external hubs, the USB
// device's descriptors and, in the drive's HID identity, a HID interface with
// a hidraw node. The drive itself is the
// simulated machine's: its descriptors in sysfs are the ones the simulated bus
// answers, usbfs GET_DESCRIPTOR requests on /dev/bus/usb/BBB/DDD go to the
// simulated bus (so the six string requests switch it), and the hidraw node
// speaks the drive's report protocol through the simulated machine's HID face.
//
// hidraw nodes are PTYs: the handler writes one doorbell byte to the master per
// report it queues for a reader, so the backend's poll() waits for real. When
// the drive switches, the handler takes the USB device off the bus (remove
// uevent) and puts it back with its HID identity and a new device number (add
// uevent), as the kernel shows a re-enumeration. A drive that leaves the bus in
// the middle of an exchange is removed the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UmockdevTestbed.h"
#include "platform/sim/SimPlatform.h"

namespace linuxtest {

class UsbTestbed {
public:
    // The drives come from the simulated machine in `machineDir`; `base` builds
    // their storage side and answers its SG_IO.
    UsbTestbed(umockdev_harness::Testbed& base, const std::filesystem::path& machineDir);
    ~UsbTestbed();

    // The simulated machine's side: the firmware that answers the reports.
    platform::sim::SimPlatform& Drives() { return *drives_; }

    // The root hub "usb1" the testbed's drives hang from.
    void AddRootHub(int ports);
    // An external hub on `port` ("1-3"), with `ports` ports of its own.
    void AddHub(const std::string& port, int ports);
    // Puts a drive of the machine on a port ("1-1", "1-3.2"); it shows the
    // identity its state names.
    void PlugDrive(const std::string& serial, const std::string& port);
    // A USB mouse with its hidraw node: a HID device that is no drive.
    void PlugMouse(const std::string& port);

    // Holds back the answer to the next command on the drive's HID interface
    // until ReleaseHeldReports(): a device that answers after the host gave up.
    void HoldNextAnswer(const std::string& serial);
    void ReleaseHeldReports(const std::string& serial);

    // From now on every node and socket of the testbed, present and future, is
    // open to every local user, except the SCSI generic nodes: a user whom the
    // udev rule grants the drive's HID, usbfs and disk nodes but not its sg
    // nodes (no pass-through, so the HID path). Without `busNodes`, the usbfs
    // and hidraw nodes stay root's too: a user without the rule.
    void OpenToEveryUserButSg(bool busNodes = true);

    // The hidraw node of the drive now, or empty.
    std::string HidNode(const std::string& serial);
    // Re-enumerations seen (switches and removals).
    int Reenumerations(const std::string& serial);

    struct Drive;
    struct Client;

private:
    friend struct HidHandlers;
    friend struct UsbHandlers;

    void ShowDrive(Drive& drive);
    void RemoveDrive(Drive& drive);
    // After a request: the drive switched or left the bus.
    void FollowDrive(Drive& drive);
    // umockdev leaves the bus and class links of removed devices behind, and
    // a device added again under the same name would clash with them.
    void PruneDanglingLinks();

    umockdev_harness::Testbed& base_;
    UMockdevTestbed* testbed_ = nullptr;
    std::unique_ptr<platform::sim::SimPlatform> drives_;
    std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<Drive>> drivesBySerial_;
    int nextDevnum_ = 2;
    bool openToEveryone_ = false;
    bool openBusNodes_ = false;
    void ApplyAccess();
    int nextHidraw_ = 0;
    int nextHidSeq_ = 1;
};

}  // namespace linuxtest
