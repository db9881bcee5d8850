/*
 * Watches udev for the program's own drives coming and going and tells subscribers. The first
 * subscription starts a thread that sleeps in poll, gathers a burst of events and passes on at
 * most one change for it. Arrivals are recognised by looking the new disk up in the topology,
 * removals by a remembered set of USB paths. The mutex guards that set and the callbacks, which
 * both the thread and the subscribers touch.
 */
#include "platform/linux/DeviceMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/linux/Topology.h"

namespace platform::linux {

DeviceMonitor::DeviceMonitor() = default;

// The order matters: Run uses stopFd_ and monitor_, so the thread is woken and joined before they
// are released. A callback must not destroy the monitor, as the thread would then join itself.
DeviceMonitor::~DeviceMonitor() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

// Scans before taking the lock and only adds, so a drive whose removal is still queued stays
// known. It locks mutex_ itself, so call it without holding that.
void DeviceMonitor::RememberOurDevices() {
    std::set<std::string> devices;
    for (const Unit& unit : Topology().Units()) devices.insert(unit.usb.syspath);
    std::lock_guard<std::mutex> lock(mutex_);
    ourUsbDevices_.insert(devices.begin(), devices.end());
}

bool DeviceMonitor::Start() {
    udev_ = udev_new();
    if (udev_ == nullptr) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return false;
    // Removals are read from the USB device events, arrivals from the disk events.
    udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
    udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk");
    if (udev_monitor_enable_receiving(monitor_) < 0) return false;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return false;
    const int fd = udev_monitor_get_fd(monitor_);
    thread_ = std::thread([this, fd] { Run(fd); });
    return true;
}

// Gives back 0, with nothing registered, when the monitor cannot start; a later call tries again.
int DeviceMonitor::Subscribe(Callback callback) {
    RememberOurDevices();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !Start()) return 0;
    const int token = nextToken_++;
    callbacks_[token] = std::move(callback);
    return token;
}

void DeviceMonitor::Unsubscribe(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.erase(token);
}

// Callbacks run on a copy, without the lock, so they may subscribe or unsubscribe; such a change
// counts from the next Notify.
void DeviceMonitor::Notify(Change change) {
    std::vector<Callback> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [token, callback] : callbacks_) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) callback(change);
}

void DeviceMonitor::Run(int monitorFd) {
    for (;;) {
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stopping comes before any pending device events.
        if (fds[1].revents != 0) return;
        bool removal = false, arrival = false;
        // Everything already queued belongs to the same burst.
        for (;;) {
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (device == nullptr) break;
            const char* action = udev_device_get_action(device);
            const std::string syspath = udev_device_get_syspath(device);
            const char* type = udev_device_get_devtype(device);
            const bool usbDevice = type != nullptr && std::strcmp(type, "usb_device") == 0;
            if (action != nullptr && std::strcmp(action, "remove") == 0 && usbDevice) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A removed device can no longer be looked up, so its path must have been
                // remembered earlier; removals of other devices are dropped here.
                removal |= ourUsbDevices_.erase(syspath) > 0;
            } else if (action != nullptr && std::strcmp(action, "add") == 0 && !usbDevice) {
                const auto unit = Topology().UnitOfDevice(udev_device_get_devnum(device), true);
                if (unit) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Remembered now, so that this drive's later removal is recognised.
                    ourUsbDevices_.insert(unit->usb.syspath);
                    arrival = true;
                }
            }
            udev_device_unref(device);
            pollfd more = {monitorFd, POLLIN, 0};
            if (::poll(&more, 1, 0) <= 0) break;
        }
        // Removal wins: a burst with one removal and one arrival gives a single kRemoval.
        if (removal)
            Notify(Change::kRemoval);
        else if (arrival)
            Notify(Change::kArrival);
    }
}

}  // namespace platform::linux
