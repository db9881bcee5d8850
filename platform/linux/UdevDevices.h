// A small libudev session for the HID and USB services: devices found by
// subsystem and name, their attributes, properties and parents. libudev is
// not thread-safe per context, so every call holds the session's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct udev;

namespace platform::linux {

// What the HID and USB services need to know of one sysfs device, read at once.
struct UdevRecord {
    std::string syspath;
    std::string sysname;
    std::string devnode;  // empty when the device has no node
    bool valid = false;
};

class UdevDevices {
public:
    UdevDevices();
    ~UdevDevices();
    UdevDevices(const UdevDevices&) = delete;
    UdevDevices& operator=(const UdevDevices&) = delete;

    // Devices of a subsystem (and devtype, when given), in sysfs order.
    std::vector<UdevRecord> Enumerate(const char* subsystem, const char* devtype = nullptr);
    UdevRecord BySysname(const char* subsystem, const std::string& sysname);
    UdevRecord BySyspath(const std::string& syspath);
    // The nearest ancestor of a subsystem (and devtype).
    UdevRecord Parent(const std::string& syspath, const char* subsystem,
                      const char* devtype = nullptr);
    std::optional<std::string> Attribute(const std::string& syspath, const char* name) {
        return Value(syspath, name, false);
    }
    std::optional<std::string> Property(const std::string& syspath, const char* name) {
        return Value(syspath, name, true);
    }

private:
    std::optional<std::string> Value(const std::string& syspath, const char* name, bool property);

    std::mutex mutex_;
    struct udev* udev_ = nullptr;
};

// A whole sysfs attribute file, binary safe (sysfs "descriptors").
std::optional<std::vector<std::uint8_t>> ReadSysfsFile(const std::string& path);

}  // namespace platform::linux
