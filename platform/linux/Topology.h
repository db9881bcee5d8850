// Which of our drives are on the USB bus, and the device nodes of each unit.
//
// The only place of the backend that reads sysfs (through libudev). A unit is a
// logical unit of a USB mass-storage device whose INQUIRY identification, as
// the kernel read it when the unit arrived, passes the same accept test the
// device listing applies; every other disk and stick is left out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

// The USB device a unit belongs to. The bus and device numbers name its usbfs
// node; the hidraw nodes are those of HID interfaces of the same device.
struct UsbDevice {
    std::string syspath;
    std::string serial;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    int busnum = 0;
    int devnum = 0;
    std::string usbfsNode;  // /dev/bus/usb/BBB/DDD
    std::vector<std::string> hidrawNodes;
};

struct Unit {
    UsbDevice usb;
    int lun = 0;
    std::string scsiSyspath;
    std::string vendor;  // INQUIRY vendor and product identification, as sysfs trims them
    std::string model;
    bool cdrom = false;  // SCSI peripheral type 5
    bool removable = false;
    std::string sgNode;  // /dev/sgN (empty when the sg driver is not loaded)
    dev_t sgDevnum = 0;
    std::string diskNode;  // /dev/sdX or /dev/srN (empty while the kernel has none)
    dev_t diskDevnum = 0;
    std::vector<std::string> partitions;  // /dev/sdX1 ...
    std::vector<dev_t> partitionDevnums;

    // "SERIAL/LUN": how the letter map knows the unit in any port. A drive
    // without a USB serial is known by its port instead ("@1-2/LUN").
    std::string Key() const;
};

// The accept test of the device listing, on the product identification
// (INQUIRY bytes 16..31).
bool AcceptedModel(const std::string& model);

class Topology {
public:
    // Our units, ordered by USB serial then LUN. A walk of the device tree is
    // slow next to a pass-through command, and callers ask per drive letter;
    // so the last answer is kept for as long as the names of SCSI devices,
    // block devices and sg nodes in sysfs stay the same.
    std::vector<Unit> Units() const;
    // The unit whose disk, partition or sg node has this device number.
    std::optional<Unit> UnitOfDevice(dev_t devnum, bool block) const;
};

}  // namespace platform::linux
