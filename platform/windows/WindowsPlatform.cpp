/*
 * Builds the seven service objects in the constructor and hands out references that stay valid
 * only while the platform object lives.
 */
#include "platform/windows/WindowsPlatform.h"

#include "platform/windows/DesktopWindows.h"
#include "platform/windows/HidInterface.h"
#include "platform/windows/KernelObjects.h"
#include "platform/windows/SystemInfo.h"
#include "platform/windows/UsbHubs.h"
#include "platform/windows/Volumes.h"

namespace platform::windows {

WindowsPlatform::WindowsPlatform()
    : volumes_(std::make_unique<WindowsVolumes>()),
      drives_(std::make_unique<WindowsDrives>()),
      hid_(std::make_unique<WindowsHid>()),
      usb_(std::make_unique<WindowsUsbBus>()),
      sync_(std::make_unique<KernelMutexes>()),
      desktop_(std::make_unique<WindowsDesktop>()),
      system_(std::make_unique<WindowsSystem>()) {}

// Defined here because unique_ptr needs the complete service types to delete them, and the header
// only forward-declares them.
WindowsPlatform::~WindowsPlatform() = default;

// Returning the derived object as its interface also needs the complete class, so these accessors
// cannot be inline in the header.
Volumes& WindowsPlatform::volumes() {
    return *volumes_;
}
Drives& WindowsPlatform::drives() {
    return *drives_;
}
Hid& WindowsPlatform::hid() {
    return *hid_;
}
UsbBus& WindowsPlatform::usb() {
    return *usb_;
}
Sync& WindowsPlatform::sync() {
    return *sync_;
}
Desktop& WindowsPlatform::desktop() {
    return *desktop_;
}
System& WindowsPlatform::system() {
    return *system_;
}

}  // namespace platform::windows
