// The backend of a Windows host: the system's own services, as the program
// has always used them. Each concern is one object in a file of its own, with
// its own handles:
//
//   WindowsVolumes  Volumes   volume opens and controls, pass-through  Volumes
//   WindowsDrives   Drives    drive letters, storage interfaces        Volumes
//   WindowsHid      Hid       the HID class driver, overlapped reports HidInterface
//   WindowsUsbBus   UsbBus    host controllers, hubs, their ports      UsbHubs
//   KernelMutexes   Sync      named kernel mutexes, pauses             KernelObjects
//   WindowsDesktop  Desktop   hidden tool runs, the shell, windows,    DesktopWindows,
//                             device notices                           DeviceNotifier
//   WindowsSystem   System    version facts, administrators, debugger  SystemInfo
//
// DeviceInterfaces (the setup API) and WinApi serve them all. This class only
// owns the objects and hands them out.
//
// No Win32 header is included here: whoever includes this file keeps the
// platform interfaces' method names as they are (see WinApi.h).
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace platform::windows {

class WindowsVolumes;
class WindowsDrives;
class WindowsHid;
class WindowsUsbBus;
class KernelMutexes;
class WindowsDesktop;
class WindowsSystem;

class WindowsPlatform : public Platform {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;

    Volumes& volumes() override;
    Drives& drives() override;
    Hid& hid() override;
    UsbBus& usb() override;
    Sync& sync() override;
    Desktop& desktop() override;
    System& system() override;

private:
    std::unique_ptr<WindowsVolumes> volumes_;
    std::unique_ptr<WindowsDrives> drives_;
    std::unique_ptr<WindowsHid> hid_;
    std::unique_ptr<WindowsUsbBus> usb_;
    std::unique_ptr<KernelMutexes> sync_;
    std::unique_ptr<WindowsDesktop> desktop_;
    std::unique_ptr<WindowsSystem> system_;
};

}  // namespace platform::windows
