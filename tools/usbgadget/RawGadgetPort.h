// The gadget port on the kernel's raw gadget interface (/dev/raw-gadget).
//
// The device is on the bus from Open() until the port is destroyed or the
// process ends; the file is opened close-on-exec, so that executing the tool
// anew takes the device off the bus as well.
#pragma once

#include <memory>
#include <string>

#include "tools/usbgadget/GadgetPort.h"

namespace gadget {

class RawGadgetPort : public GadgetPort {
public:
    // Binds to the controller `udc` ("dummy_udc.0") at high or full speed and
    // runs. Null and a one-line reason when that fails.
    static std::unique_ptr<RawGadgetPort> Open(const std::string& node, const std::string& udc,
                                               bool highSpeed, std::string* error);
    ~RawGadgetPort() override;

    int FetchEvent(GadgetEvent* event) override;
    int Ep0Write(const Bytes& data, bool zeroPacket) override;
    int Ep0Read(Bytes* data, std::size_t length) override;
    int Ep0Stall() override;
    int EpEnable(const EndpointSpec& endpoint) override;
    int EpDisable(int handle) override;
    int EpWrite(int handle, const Bytes& data, bool zeroPacket) override;
    int EpRead(int handle, Bytes* data, std::size_t length) override;
    int EpSetHalt(int handle) override;
    int Configure() override;
    int VbusDraw(std::uint32_t milliamps) override;

private:
    explicit RawGadgetPort(int fd) : fd_(fd) {}
    int Io(unsigned long request, int handle, const std::uint8_t* out, std::uint8_t* in,
           std::size_t length, bool zeroPacket);

    int fd_ = -1;
};

// What a failed open of `node` means for the person who ran the tool.
std::string OpenFailureText(const std::string& node, int error);
// What a failed bind to `udc` means.
std::string BindFailureText(const std::string& udc, int error);

}  // namespace gadget
