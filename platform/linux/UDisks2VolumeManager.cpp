// udisks2 through sd-bus: a plain C library already on every systemd system, so
// the platform layer needs neither GLib nor Qt for its few method calls.
#include <systemd/sd-bus.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/linux/VolumeManager.h"

namespace platform::linux {

namespace {

// The bus name every request is addressed to; the two interface names below pick which part of a
// block device's object answers, since that one object carries both.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
// Formatting a large unit takes a while; everything else is quick.
constexpr std::uint64_t kCallTimeoutUs = 25ull * 1000 * 1000;
// In microseconds, the unit sd_bus_call takes: 1,800,000,000 is 30 minutes, against 25 seconds for
// the other calls.
constexpr std::uint64_t kFormatTimeoutUs = 30ull * 60 * 1000 * 1000;

// udisks names a block device's object after its kernel name, with every
// character but [A-Za-z0-9] written as _XX.
std::string ObjectPath(const std::string& device) {
    // With no slash in the name, rfind gives npos and npos + 1 wraps to 0, so a bare "sdb1" is
    // kept whole just as "/dev/sdb1" becomes "sdb1".
    const std::string name = device.substr(device.rfind('/') + 1);
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    // Unsigned, because isalnum is undefined for the negative values a plain char can take for
    // bytes above 0x7F.
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            path += static_cast<char>(c);
        } else {
            // Exactly an underscore, two hex digits and the terminator; "dm-0" becomes "dm_2d0".
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            path += hex;
        }
    }
    return path;
}

// Owns one reference to a message and drops it on every return path; unref accepts null, so an
// unfilled one is fine. Do not copy it, as each copy would drop the same reference.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&e); }
    // Prefers the message the service sent and falls back to the errno text. rc must be a negative
    // sd-bus result, as its sign is turned to get the errno.
    std::string Text(int rc) const {
        if (e.message) return e.message;
        return std::strerror(-rc);
    }
};

// The bus connection is opened by the first request and then kept for later ones. One mutex covers
// both the opening and the traffic, since an sd_bus connection must not be used from two threads
// at once.
class UDisks2VolumeManager : public VolumeManager {
public:
    // Sends what is still queued before closing, and accepts the null left when no request ever
    // connected.
    ~UDisks2VolumeManager() override { sd_bus_flush_close_unref(bus_); }

    // Each failure gives an empty list, the same answer as for a device that is not mounted, so
    // callers cannot tell the two apart.
    std::vector<std::string> MountPoints(const std::string& device) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        if (!Connect(nullptr)) return out;
        BusError error;
        Message reply;
        // "aay" is an array of byte arrays: mount points travel as raw bytes because a path need
        // not be valid UTF-8.
        if (sd_bus_get_property(bus_, kService, ObjectPath(device).c_str(), kFilesystem,
                                "MountPoints", &error.e, &reply.m, "aay") < 0) {
            return out;
        }
        if (sd_bus_message_enter_container(reply.m, 'a', "ay") <= 0) return out;
        for (;;) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            // Zero marks the end of the outer array and a negative value a failure; both stop the
            // loop and keep the points read so far.
            if (sd_bus_message_read_array(reply.m, 'y', &bytes, &size) <= 0) break;
            std::string point(static_cast<const char*>(bytes), size);
            // The bytes carry their terminating NUL, so "/mnt/a" arrives as 7 bytes and is cut to
            // 6; without the cut the NUL would stay in the string and comparisons with ordinary
            // paths would fail.
            point.erase(point.find('\0') == std::string::npos ? point.size() : point.find('\0'));
            if (!point.empty()) out.push_back(point);
        }
        return out;
    }

    bool Unmount(const std::string& device, std::string* error) override {
        return Call(device, kFilesystem, "Unmount", kCallTimeoutUs, error, nullptr, nullptr,
                    nullptr);
    }

    // The service chooses the mount point and returns it as the string answer of the call.
    std::optional<std::string> Mount(const std::string& device, std::string* error) override {
        std::string point;
        if (!Call(device, kFilesystem, "Mount", kCallTimeoutUs, error, nullptr, nullptr, &point))
            return std::nullopt;
        return point;
    }

    bool Rescan(const std::string& disk, std::string* error) override {
        return Call(disk, kBlock, "Rescan", kCallTimeoutUs, error, nullptr, nullptr, nullptr);
    }

    bool Format(const std::string& device, const std::string& type, const std::string& label,
                std::string* error) override {
        // A non-null type and label are what switch Call() to the arguments of Format. The label
        // is sent even when empty, since Call() tests the pointer and not the text.
        return Call(device, kBlock, "Format", kFormatTimeoutUs, error, type.c_str(), label.c_str(),
                    nullptr);
    }

private:
    // The caller must hold mutex_. A failure leaves bus_ null, so the next request tries to
    // connect again.
    bool Connect(std::string* error) {
        if (bus_ != nullptr) return true;
        const int rc = sd_bus_open_system(&bus_);
        if (rc < 0) {
            bus_ = nullptr;
            if (error) *error = std::string("no system bus: ") + std::strerror(-rc);
            return false;
        }
        return true;
    }

    // One method call on the device's object. With `type`, it is Format(type,
    // {label, update-partition-type}); otherwise the options are empty. A
    // string answer goes to `answer`.
    bool Call(const std::string& device, const char* interface, const char* method,
              std::uint64_t timeoutUs, std::string* error, const char* type, const char* label,
              std::string* answer) {
        // Held until the reply is in, so requests on one object run one after another: a
        // MountPoints() call waits for a Format() in progress.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Connect(error)) return false;
        Message call, reply;
        // From here each step runs only if rc is still non-negative, so the first failure skips
        // the rest and reaches the single error exit below.
        int rc = sd_bus_message_new_method_call(bus_, &call.m, kService, ObjectPath(device).c_str(),
                                                interface, method);
        if (rc >= 0 && type != nullptr) rc = sd_bus_message_append(call.m, "s", type);
        // The options dictionary is part of the method's signature and has to be sent even when it
        // holds nothing.
        if (rc >= 0) rc = sd_bus_message_open_container(call.m, 'a', "{sv}");
        if (rc >= 0 && label != nullptr) {
            // One dictionary entry: the key, then the variant's type "s", then its value.
            rc = sd_bus_message_append(call.m, "{sv}", "label", "s", label);
            if (rc >= 0)
                rc = sd_bus_message_append(call.m, "{sv}", "update-partition-type", "b", 1);
        }
        if (rc >= 0) rc = sd_bus_message_close_container(call.m);
        // Stays empty when building the message failed; Text() then describes rc instead.
        BusError busError;
        if (rc >= 0) rc = sd_bus_call(bus_, call.m, timeoutUs, &busError.e, &reply.m);
        if (rc < 0) {
            if (error) *error = busError.Text(rc);
            return false;
        }
        // The text read points into the reply, which is released on return, hence the copy into
        // the caller's string.
        if (answer != nullptr) {
            const char* text = nullptr;
            if (sd_bus_message_read(reply.m, "s", &text) < 0 || text == nullptr) return false;
            *answer = text;
        }
        return true;
    }

    // Guards bus_ and everything sent over it.
    std::mutex mutex_;
    sd_bus* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<VolumeManager> MakeUDisks2VolumeManager() {
    return std::make_unique<UDisks2VolumeManager>();
}

}  // namespace platform::linux
