// The USB side of the simulated machine: host controllers, hubs and ports with
// the attached drives on them.
//
// Topology (fixed; drives take the free ports in the order of the drive table):
//   controller 0, met as "\\.\HCD0" and by its device interface, root hub with
//     ports 1-3 for drives, a mouse on port 4 (no drive: its strings say so),
//     and an external hub on port 5 with 4 ports for drives;
//   controller 1, likewise met twice, root hub with 25 ports for drives.
// So every drive is met twice by a walk over both controller lists.
//
// A drive's port answers with the identity it shows now: its own VID and PID,
// or after the switch sequence (six string requests of 16 bytes for the
// indexes 5, 5, 6, 6, 5, 5) its HID identity, once it came back on the bus
// after a scaled delay. String descriptors: 0 the language, 1 and 2
// manufacturer and product, 3 the serial, 4 the type code ("U3"/"TS" followed
// by the native VID and PID as hex text at characters 21-28; "32" with the HID
// flag in bit 1 of character 4), 5 and 6 the switch strings.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Usb.h"
#include "platform/sim/MachineStore.h"

namespace platform::sim {

class SimUsbBus : public platform::UsbBus {
public:
    // How long a drive stays off the bus after the switch sequence, before scaling.
    static constexpr int kSwitchAbsenceMs = 2500;

    // Where the drive at `position` of the drive table sits: its hub's name and
    // its port there (nothing past the last drive port).
    struct PortPlace {
        std::string hubName;
        std::uint32_t port = 0;
    };
    static std::optional<PortPlace> PortOfPosition(int position);

    explicit SimUsbBus(MachineStore& store);
    ~SimUsbBus() override;

    std::vector<platform::UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    platform::HubHandle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool CloseUsbHub(platform::HubHandle hub) override;
    bool GetUsbNodeInformation(platform::HubHandle hub, platform::UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(platform::HubHandle hub, std::uint32_t port,
                                     platform::UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(platform::HubHandle hub,
                                                     std::uint32_t port) override;
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        platform::HubHandle hub, std::uint32_t port,
        const platform::UsbSetupPacket& setup) override;

    struct Hub;
    struct PortDevice;

private:
    // What sits on a port now (nothing, a drive, the mouse or the external hub).
    PortDevice DeviceOn(const Hub& hub, std::uint32_t port);
    void SwitchRequest(const std::string& serial, std::uint8_t index, std::uint16_t length);

    MachineStore& store_;
    platform::HandleTable<Hub, platform::HubHandle> hubs_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> switchProgress_;
    std::map<std::string, std::chrono::steady_clock::time_point> absentUntil_;
};

}  // namespace platform::sim
