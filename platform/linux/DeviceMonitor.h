// Arrivals and removals of our drives, from the kernel's device events.
//
// One thread listens to udev's netlink monitor (USB devices and disks) while
// anyone is subscribed. A removal is the "remove" of a USB device that carried
// one of our units; an arrival is the "add" of a disk of one of our units.
// Events that come in one burst make one notice (a removal when any was one).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform::linux {

class DeviceMonitor {
public:
    enum class Change { kArrival, kRemoval };
    using Callback = std::function<void(Change)>;

    DeviceMonitor();
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Starts listening with the first subscriber. The token is never 0.
    int Subscribe(Callback callback);
    void Unsubscribe(int token);

private:
    bool Start();
    void Run(int monitorFd);
    void Notify(Change change);
    void RememberOurDevices();

    std::mutex mutex_;
    std::map<int, Callback> callbacks_;
    int nextToken_ = 1;
    std::set<std::string> ourUsbDevices_;  // syspaths
    ::udev* udev_ = nullptr;
    ::udev_monitor* monitor_ = nullptr;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace platform::linux
