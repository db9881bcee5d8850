// One drive of a simulated machine as a USB device, above a GadgetPort.
//
// Everything the device says about itself comes from the simulated machine's
// USB bus: device, configuration and string descriptors are the ones its port
// answers, so the string requests of the switch sequence reach the drive there
// and switch it as on the simulated machine. Commands run on the drive through
// the machine (SimPlatform::RunCommand), each on the unit whose slot is the
// CBW's LUN, as pass-through; HID reports go through the machine's HID face of
// the drive, which frames them and applies the HID faults.
//
// Three loops drive it, each on its own thread in the tool: OnEvent for
// endpoint 0, ServeCommand for the bulk-only transport and TakeInput for the
// interrupt-IN reports. Each call returns what the device must do next.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "emulator/DriveState.h"
#include "platform/sim/SimPlatform.h"
#include "tools/usbgadget/GadgetPort.h"

namespace gadget {

enum class Next {
    kContinue,
    kReenumerate,  // the drive switched identity: leave the bus and come back
    kLeave,        // the drive left the bus (unplugged), or the port is closing
};

class DriveGadget {
public:
    using Log = std::function<void(const std::string&)>;

    DriveGadget(platform::sim::SimPlatform& machine, std::string serial, Log log = {});
    ~DriveGadget();

    // Reads what the drive shows now. False, with the reason, when the machine
    // has no such drive plugged in.
    bool Attach(std::string* error);
    // High speed unless the drive's pipes are full-speed ones.
    bool HighSpeed() const { return config_.highSpeed; }
    bool HidIdentity() const { return hidIdentity_; }
    // The drive is still on the machine's bus (plugged, not pulled by a fault).
    bool StillPlugged();

    void Bind(GadgetPort& port) { port_ = &port; }

    Next OnEvent(const GadgetEvent& event);
    // Waits for the host's configuration, then serves one command wrapper.
    Next ServeCommand();
    // The next input report for the interrupt-IN endpoint (without its ID
    // byte, as it goes on the bus); `wait` blocks until there is one or the
    // gadget stops. False when there is none.
    bool TakeInput(Bytes* report, bool wait);
    int InterruptInHandle() const { return interruptIn_; }
    // Ends the waits; returns with the commands lock held so that no command is
    // half done when the process ends.
    std::unique_lock<std::mutex> Stop();

private:
    Next Control(const SetupPacket& setup);
    Next ClassRequest(const SetupPacket& setup);
    Next GetDescriptor(const SetupPacket& setup);
    Next SetConfiguration(const SetupPacket& setup);
    Next SetReport(const SetupPacket& setup);
    bool Reply(const SetupPacket& setup, Bytes answer);
    bool Ack();
    Next Stall(const SetupPacket& setup);
    std::optional<Bytes> BusDescriptor(std::uint16_t wValue, std::uint16_t wIndex,
                                       std::uint16_t wLength);
    bool SwitchedNow();
    Next Answer(std::uint32_t tag, std::uint32_t residue, std::uint8_t status,
                std::uint64_t configuration);
    // A bulk transfer failed: the host reset or left the device; serving
    // resumes once it configures the device again.
    Next Lost(std::uint64_t configuration);
    void Halt();
    void Say(const std::string& line);

    platform::sim::SimPlatform& machine_;
    std::string serial_;
    Log log_;
    GadgetPort* port_ = nullptr;

    emu::DriveConfig config_;
    bool hidIdentity_ = false;
    std::uint64_t plugCount_ = 0;
    int maxLun_ = 0;
    platform::HubHandle hub_;
    std::uint32_t hubPort_ = 0;
    platform::HidHandle hid_;

    // One command or report exchange with the drive at a time.
    std::mutex work_;
    std::map<int, std::array<std::uint8_t, 18>> keptSense_;  // by LUN, until the next command

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool configured_ = false;
    std::uint64_t configuration_ = 0;        // SET_CONFIGURATIONs so far
    std::uint64_t failedConfiguration_ = 0;  // the one a bulk transfer failed in
    bool stopping_ = false;
    std::deque<Bytes> input_;
    std::atomic<bool> awaitingReset_{false};
    int bulkIn_ = -1, bulkOut_ = -1, interruptIn_ = -1;
    std::uint16_t bulkPacket_ = 512;
};

// Command block wrapper fields, or nothing when the wrapper is not a valid one.
struct CommandWrapper {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    bool in = false;
    std::uint8_t lun = 0;
    std::array<std::uint8_t, 12> cdb = {};
};
std::optional<CommandWrapper> ParseCommandWrapper(const Bytes& bytes, int maxLun);

}  // namespace gadget
