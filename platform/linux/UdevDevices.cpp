/*
 * Answers questions about sysfs devices through one libudev context that is made in the
 * constructor and shared by all lookups under a mutex. Each lookup opens a fresh device object,
 * copies what it needs into plain strings and releases the object before returning, so no libudev
 * pointer leaves the class. A syspath from one record can be handed to the next call to find a
 * parent or read a value. If the context could not be made, lookups return empty results.
 * ReadSysfsFile stands apart and reads a file directly, without the context or the lock.
 */
#include "platform/linux/UdevDevices.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform::linux {

namespace {

// One deleter with an overload per libudev type, so unique_ptr can release both devices and
// enumerations.
struct Unref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
using Device = std::unique_ptr<udev_device, Unref>;

// Copies the strings, because libudev's pointers last only as long as the device. A null device
// gives a record with valid false, which lets the callers pass on a failed lookup unchecked.
UdevRecord RecordOf(udev_device* d) {
    UdevRecord r;
    if (d == nullptr) return r;
    r.valid = true;
    r.syspath = udev_device_get_syspath(d);
    r.sysname = udev_device_get_sysname(d);
    // Many devices have no node, and building a std::string from the null returned for them would
    // be undefined.
    if (const char* node = udev_device_get_devnode(d)) r.devnode = node;
    return r;
}

}  // namespace

UdevDevices::UdevDevices() : udev_(udev_new()) {}
UdevDevices::~UdevDevices() {
    if (udev_ != nullptr) udev_unref(udev_);
}

std::vector<UdevRecord> UdevDevices::Enumerate(const char* subsystem, const char* devtype) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UdevRecord> out;
    if (udev_ == nullptr) return out;
    std::unique_ptr<udev_enumerate, Unref> e(udev_enumerate_new(udev_));
    if (!e) return out;
    udev_enumerate_add_match_subsystem(e.get(), subsystem);
    // Matched as a udev property, so it can tell apart devices of one subsystem, such as
    // "usb_device" and "usb_interface" under "usb".
    if (devtype != nullptr) udev_enumerate_add_match_property(e.get(), "DEVTYPE", devtype);
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        // The scan yields only paths; a device unplugged since then can no longer be opened and is
        // left out.
        Device d(udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry)));
        if (d) out.push_back(RecordOf(d.get()));
    }
    return out;
}

UdevRecord UdevDevices::BySysname(const char* subsystem, const std::string& sysname) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (udev_ == nullptr) return {};
    Device d(udev_device_new_from_subsystem_sysname(udev_, subsystem, sysname.c_str()));
    return RecordOf(d.get());
}

UdevRecord UdevDevices::BySyspath(const std::string& syspath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (udev_ == nullptr) return {};
    Device d(udev_device_new_from_syspath(udev_, syspath.c_str()));
    return RecordOf(d.get());
}

UdevRecord UdevDevices::Parent(const std::string& syspath, const char* subsystem,
                               const char* devtype) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (udev_ == nullptr) return {};
    Device d(udev_device_new_from_syspath(udev_, syspath.c_str()));
    if (!d) return {};
    // The parent belongs to the child and goes with it.
    return RecordOf(udev_device_get_parent_with_subsystem_devtype(d.get(), subsystem, devtype));
}

// Serves Attribute() and Property(): a property comes from udev's record of the device, an
// attribute from a file in its sysfs folder. Nothing is returned when either the device or the
// value is missing.
std::optional<std::string> UdevDevices::Value(const std::string& syspath, const char* name,
                                              bool property) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (udev_ == nullptr) return std::nullopt;
    Device d(udev_device_new_from_syspath(udev_, syspath.c_str()));
    if (!d) return std::nullopt;
    const char* value = property ? udev_device_get_property_value(d.get(), name)
                                 : udev_device_get_sysattr_value(d.get(), name);
    if (value == nullptr) return std::nullopt;
    // Copied before d goes out of scope and takes the value's memory with it.
    return std::string(value);
}

// Nothing means that the file could not be opened; an empty vector means that it opened but gave
// no bytes.
std::optional<std::vector<std::uint8_t>> ReadSysfsFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(4096);
    // Reads on until the end because the size sysfs reports for an attribute need not match its
    // content.
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal interrupted the read before it delivered anything, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace platform::linux
