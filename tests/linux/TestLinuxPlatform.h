// The Linux backend's HID and USB services behind the platform interface, for
// tests on a umockdev testbed. Pauses take no time, as on the simulated machine
// at time scale 0.
#pragma once

#include "platform/linux/LinuxHidUsb.h"
#include "platform/linux/LinuxPlatform.h"

namespace linuxtest {

class TestLinuxPlatform : public platform::LinuxPlatform {
public:
    using Handle = platform::Handle;
    platform::LinuxHidUsb services;

    bool CloseHandle(Handle h) override {
        return services.Close(h) || platform::LinuxPlatform::CloseHandle(h);
    }
    platform::Membership IsAdministratorMember() override {
        return platform::Membership::kNotMember;
    }
    void Sleep(std::uint32_t) override {}

    std::vector<std::string> EnumerateHidInterfaces() override {
        return services.EnumerateHidInterfaces();
    }
    Handle OpenHid(const std::string& path, std::uint32_t* error) override {
        return services.OpenHid(path, error);
    }
    bool HidGetAttributes(Handle h, platform::HidAttributes* out) override {
        return services.HidGetAttributes(h, out);
    }
    bool HidGetSerialNumberString(Handle h, std::u16string* out) override {
        return services.HidGetSerialNumberString(h, out);
    }
    bool HidGetIndexedString(Handle h, std::uint32_t index, std::u16string* out) override {
        return services.HidGetIndexedString(h, index, out);
    }
    bool HidGetCaps(Handle h, platform::HidCaps* out) override {
        return services.HidGetCaps(h, out);
    }
    bool HidSetNumInputBuffers(Handle h, std::uint32_t count) override {
        return services.HidSetNumInputBuffers(h, count);
    }
    platform::HidTransfer HidWrite(Handle h, const std::uint8_t* r, std::size_t n,
                                   std::uint32_t ms) override {
        return services.HidWrite(h, r, n, ms);
    }
    platform::HidTransfer HidRead(Handle h, std::uint8_t* r, std::size_t n,
                                  std::uint32_t ms) override {
        return services.HidRead(h, r, n, ms);
    }
    std::vector<platform::UsbHostController> EnumerateUsbHostControllers() override {
        return services.EnumerateUsbHostControllers();
    }
    std::optional<std::string> GetRootHubName(const std::string& c) override {
        return services.GetRootHubName(c);
    }
    Handle OpenUsbHub(const std::string& name, std::uint32_t* error) override {
        return services.OpenUsbHub(name, error);
    }
    bool GetUsbNodeInformation(Handle h, platform::UsbNodeInformation* out) override {
        return services.GetUsbNodeInformation(h, out);
    }
    bool GetUsbConnectionInformation(Handle h, std::uint32_t port,
                                     platform::UsbConnectionInformation* out) override {
        return services.GetUsbConnectionInformation(h, port, out);
    }
    std::optional<std::string> GetUsbExternalHubName(Handle h, std::uint32_t port) override {
        return services.GetUsbExternalHubName(h, port);
    }
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        Handle h, std::uint32_t port, const platform::UsbSetupPacket& setup) override {
        return services.GetUsbDescriptorFromPort(h, port, setup);
    }
};

}  // namespace linuxtest
