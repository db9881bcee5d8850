// The storage device interfaces of a drive's units as the platform interface
// names them: "\\?\usbstor#disk&ven_V&prod_P#SERIAL&LUN#{class}" with the
// parent "USB\VID_xxxx&PID_yyyy\SERIAL". The drive-letter lookup splits the
// path at '#' and reads the serial and the LUN around the last '&' of the
// third part, so a serial holding either separator would be read wrongly (a
// serial "A&B" as "B", which may be another drive's). Such characters, and
// anything outside printable ASCII, are written as %XX: a drive with such a
// serial then matches no serial the scan reads, rather than a wrong one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Drives.h"

namespace platform::linux {

struct StorageUnitIdentity {
    bool cdrom = false;
    std::string vendor;   // SCSI INQUIRY vendor ("Strongbx")
    std::string product;  // SCSI INQUIRY product ("Secure Drive")
    std::string serial;   // USB serial string; empty when the device has none
    unsigned lun = 0;
    std::uint16_t vendorId = 0;  // the USB identity shown now
    std::uint16_t productId = 0;
};

std::string EscapeInterfaceSerial(std::string_view serial);
StorageInterface StorageInterfaceOf(const StorageUnitIdentity& unit);

}  // namespace platform::linux
