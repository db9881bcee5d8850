// What the gadget needs of the USB device controller: the few calls of the
// kernel's raw gadget interface, behind an interface so that the protocol
// above them runs on the host in tests without a kernel.
//
// Every call blocks until the controller has done it. A call that fails
// returns a negative errno; the device then left the bus or is leaving it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace gadget {

using Bytes = std::vector<std::uint8_t>;

// A setup packet as it arrived on endpoint 0.
using SetupPacket = platform::UsbSetupPacket;

struct GadgetEvent {
    enum class Kind { kConnect, kControl, kOther } kind = Kind::kOther;
    SetupPacket setup;  // kControl only
};

// An endpoint descriptor to enable: address, attributes (transfer type),
// maximum packet size, interval.
using EndpointSpec = platform::UsbPipe;

class GadgetPort {
public:
    virtual ~GadgetPort() = default;

    // The next event; a negative errno when the port is closing.
    virtual int FetchEvent(GadgetEvent* event) = 0;
    // The data stage of an IN control request; `zeroPacket` as for EpWrite.
    virtual int Ep0Write(const Bytes& data, bool zeroPacket) = 0;
    // The data stage of an OUT control request, or the status stage of one
    // without data (an empty read).
    virtual int Ep0Read(Bytes* data, std::size_t length) = 0;
    virtual int Ep0Stall() = 0;

    // A handle for the endpoint, or a negative errno.
    virtual int EpEnable(const EndpointSpec& endpoint) = 0;
    virtual int EpDisable(int handle) = 0;
    // `zeroPacket`: end the transfer with a zero-length packet when its length
    // is a multiple of the maximum packet size.
    virtual int EpWrite(int handle, const Bytes& data, bool zeroPacket) = 0;
    // Up to `length` bytes; the transfer ends early at a short packet.
    virtual int EpRead(int handle, Bytes* data, std::size_t length) = 0;
    virtual int EpSetHalt(int handle) = 0;

    // After the endpoints of a configuration are enabled.
    virtual int Configure() = 0;
    virtual int VbusDraw(std::uint32_t milliamps) = 0;
};

}  // namespace gadget
