/*
 * Builds the interface path and the parent device ID of one storage unit from its identity.
 * StorageInterfaceOf escapes the serial once and puts the same text into both names, so the two
 * agree on it.
 */
#include "platform/linux/StorageInterfacePath.h"

#include <cctype>
#include <cstdio>

namespace platform::linux {

namespace {

constexpr char kDiskClass[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kCdromClass[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

// Vendor and product in the second part: lower case, anything but letters and
// digits as '_', trailing padding dropped.
std::string Field(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string out;
    for (const char c : text) {
        // Going through unsigned char matters, as isalnum and tolower are undefined for negative
        // values. "Secure Drive" comes out as "secure_drive".
        const auto u = static_cast<unsigned char>(c);
        out += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
    }
    return out;
}

}  // namespace

std::string EscapeInterfaceSerial(std::string_view serial) {
    std::string out;
    for (const char c : serial) {
        const auto u = static_cast<unsigned char>(c);
        // '%' is escaped as well, so a serial holding the text "%20" becomes "%2520" and cannot be
        // confused with an escaped space.
        if (u > 0x20 && u < 0x7F && c != '#' && c != '&' && c != '\\' && c != '%') {
            out += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", u);
        out += escaped;
    }
    return out;
}

StorageInterface StorageInterfaceOf(const StorageUnitIdentity& unit) {
    const std::string serial = EscapeInterfaceSerial(unit.serial);
    StorageInterface out;
    // An empty serial leaves only the separator and the LUN in the third part, "&0" for LUN 0.
    out.interfacePath = std::string("\\\\?\\usbstor#") + (unit.cdrom ? "cdrom" : "disk") + "&ven_" +
                        Field(unit.vendor) + "&prod_" + Field(unit.product) + "#" + serial + "&" +
                        std::to_string(unit.lun) + "#" + (unit.cdrom ? kCdromClass : kDiskClass);
    // The text takes 22 characters and a terminator, since a 16-bit ID never needs more than four
    // hex digits.
    char parent[32];
    std::snprintf(parent, sizeof parent, "USB\\VID_%04X&PID_%04X\\", unit.vendorId, unit.productId);
    out.parentDeviceId = parent + serial;
    return out;
}

}  // namespace platform::linux
