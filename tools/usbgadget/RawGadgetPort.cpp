/*
 * Runs one USB gadget over a single raw gadget file descriptor, which Open() obtains, binds to a
 * controller and starts, and which the destructor closes. Each later operation is one or more
 * ioctls on that descriptor made through Call(), so a failure comes back as a negative errno value
 * and a transfer's success as a byte count. Transfers share Io(), which packs header and payload
 * together. Endpoint 0 data goes in one request, while the other endpoints are served in pieces
 * and addressed by the handle that EpEnable() returned.
 */
#include "tools/usbgadget/RawGadgetPort.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/raw_gadget.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gadget {

namespace {

// raw_gadget moves at most one page per call; longer transfers go in pieces
// that are whole packets, so no piece but the last ends a transfer.
constexpr std::size_t kMaxPiece = 4096;

// Folds the -1 and errno of ioctl into one value: EBUSY comes back as -EBUSY, and success as
// ioctl's own result. errno is read at once, before another library call can change it.
int Call(int fd, unsigned long request, unsigned long argument) {
    const int r = ::ioctl(fd, request, argument);
    return r < 0 ? -errno : r;
}

}  // namespace

std::string OpenFailureText(const std::string& node, int error) {
    if (error == ENOENT)
        return "no " + node + ": load raw_gadget (modprobe raw_gadget, and dummy_hcd for a bus)";
    if (error == EACCES || error == EPERM)
        return "cannot open " + node + ": " + std::strerror(error) + " (run as root)";
    return "cannot open " + node + ": " + std::strerror(error);
}

std::string BindFailureText(const std::string& udc, int error) {
    // `error` is a positive errno here; Open() negates the result of Call() before passing it.
    if (error == ENODEV || error == ENOENT)
        return "no USB device controller " + udc + ": load dummy_hcd (num=N for dummy_udc.0..N-1)";
    if (error == EBUSY) return "USB device controller " + udc + " is taken by another gadget";
    return "cannot bind to " + udc + ": " + std::strerror(error);
}

std::unique_ptr<RawGadgetPort> RawGadgetPort::Open(const std::string& node, const std::string& udc,
                                                   bool highSpeed, std::string* error) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenFailureText(node, errno);
        return nullptr;
    }
    // From here the port owns the descriptor, so each later return of null closes it through the
    // destructor.
    std::unique_ptr<RawGadgetPort> port(new RawGadgetPort(fd));
    usb_raw_init init{};
    // The controller's driver is named after the instance without its number.
    const std::string driver = udc.substr(0, udc.rfind('.'));
    // "dummy_udc.0" gives the driver name "dummy_udc"; a name without a dot is used whole. `init`
    // starts zeroed and the last byte is never written, so both names stay terminated even when
    // cut.
    std::strncpy(reinterpret_cast<char*>(init.driver_name), driver.c_str(),
                 UDC_NAME_LENGTH_MAX - 1);
    std::strncpy(reinterpret_cast<char*>(init.device_name), udc.c_str(), UDC_NAME_LENGTH_MAX - 1);
    init.speed = highSpeed ? USB_SPEED_HIGH : USB_SPEED_FULL;
    // INIT tells the kernel which controller to use and RUN then starts the gadget on it, so RUN
    // is tried only after INIT succeeded and `r` keeps the first failure.
    int r = Call(fd, USB_RAW_IOCTL_INIT, reinterpret_cast<unsigned long>(&init));
    if (r >= 0) r = Call(fd, USB_RAW_IOCTL_RUN, 0);
    if (r < 0) {
        *error = BindFailureText(udc, -r);
        return nullptr;
    }
    return port;
}

RawGadgetPort::~RawGadgetPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Blocks until the kernel has an event. On an error *event is left alone; an event that is neither
// connect nor control returns 0 with *event reset to its defaults.
int RawGadgetPort::FetchEvent(GadgetEvent* event) {
    // The event header, then room for a setup packet.
    alignas(usb_raw_event)
        std::uint8_t buffer[sizeof(usb_raw_event) + sizeof(usb_ctrlrequest)] = {};
    auto* raw = reinterpret_cast<usb_raw_event*>(buffer);
    // Tells the kernel how much room follows the header; a setup packet is 8 bytes.
    raw->length = sizeof(usb_ctrlrequest);
    const int r = Call(fd_, USB_RAW_IOCTL_EVENT_FETCH, reinterpret_cast<unsigned long>(raw));
    if (r < 0) return r;
    *event = {};
    if (raw->type == USB_RAW_EVENT_CONNECT) {
        event->kind = GadgetEvent::Kind::kConnect;
    } else if (raw->type == USB_RAW_EVENT_CONTROL) {
        usb_ctrlrequest setup;
        std::memcpy(&setup, raw->data, sizeof setup);
        event->kind = GadgetEvent::Kind::kControl;
        event->setup = {setup.bRequestType, setup.bRequest, setup.wValue, setup.wIndex,
                        setup.wLength};
    }
    return 0;
}

// The kernel expects the payload directly behind the header, so both live in one buffer. A write
// passes `out` and a read passes `in`; the other pointer is null.
int RawGadgetPort::Io(unsigned long request, int handle, const std::uint8_t* out, std::uint8_t* in,
                      std::size_t length, bool zeroPacket) {
    std::vector<std::uint8_t> buffer(sizeof(usb_raw_ep_io) + length);
    auto* io = reinterpret_cast<usb_raw_ep_io*>(buffer.data());
    io->ep = static_cast<__u16>(handle);
    io->flags = zeroPacket ? USB_RAW_IO_FLAGS_ZERO : 0;
    io->length = static_cast<__u32>(length);
    if (out != nullptr && length > 0) std::memcpy(io->data, out, length);
    const int r = Call(fd_, request, reinterpret_cast<unsigned long>(io));
    // Only the bytes that arrived are copied, so the rest of `in` keeps what it held.
    if (r > 0 && in != nullptr) std::memcpy(in, io->data, static_cast<std::size_t>(r));
    return r;
}

int RawGadgetPort::Ep0Write(const Bytes& data, bool zeroPacket) {
    return Io(USB_RAW_IOCTL_EP0_WRITE, 0, data.data(), nullptr, data.size(), zeroPacket);
}

// The vector is sized first so that Io() has room to write, then cut to what arrived; it ends
// empty after an error.
int RawGadgetPort::Ep0Read(Bytes* data, std::size_t length) {
    data->assign(length, 0);
    const int r = Io(USB_RAW_IOCTL_EP0_READ, 0, nullptr, data->data(), length, false);
    data->resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return r;
}

int RawGadgetPort::Ep0Stall() {
    return Call(fd_, USB_RAW_IOCTL_EP0_STALL, 0);
}

int RawGadgetPort::EpEnable(const EndpointSpec& endpoint) {
    usb_endpoint_descriptor d{};
    d.bLength = USB_DT_ENDPOINT_SIZE;
    d.bDescriptorType = USB_DT_ENDPOINT;
    d.bEndpointAddress = endpoint.endpointAddress;
    d.bmAttributes = endpoint.attributes;
    d.wMaxPacketSize = endpoint.maxPacketSize;
    d.bInterval = endpoint.interval;
    return Call(fd_, USB_RAW_IOCTL_EP_ENABLE, reinterpret_cast<unsigned long>(&d));
}

int RawGadgetPort::EpDisable(int handle) {
    return Call(fd_, USB_RAW_IOCTL_EP_DISABLE, static_cast<unsigned long>(handle));
}

int RawGadgetPort::EpWrite(int handle, const Bytes& data, bool zeroPacket) {
    std::size_t at = 0;
    // The body runs at least once, so empty data still sends a zero-length transfer. 10000 bytes
    // go as 4096, 4096 and 1808.
    do {
        const std::size_t n = std::min(kMaxPiece, data.size() - at);
        const bool last = at + n == data.size();
        // A zero packet after an earlier piece would end the transfer too soon for the host, so
        // only the last piece may ask for one.
        const int r =
            Io(USB_RAW_IOCTL_EP_WRITE, handle, data.data() + at, nullptr, n, last && zeroPacket);
        if (r < 0) return r;
        at += n;
    } while (at < data.size());
    return static_cast<int>(at);
}

int RawGadgetPort::EpRead(int handle, Bytes* data, std::size_t length) {
    data->assign(length, 0);
    std::size_t at = 0;
    // With 10000 bytes asked for, a full piece of 4096 followed by one of 100 ends the loop at
    // 4196.
    do {
        const std::size_t n = std::min(kMaxPiece, length - at);
        const int r = Io(USB_RAW_IOCTL_EP_READ, handle, nullptr, data->data() + at, n, false);
        if (r < 0) return r;
        at += static_cast<std::size_t>(r);
        if (static_cast<std::size_t>(r) < n) break;  // a short packet ends the transfer
    } while (at < length);
    data->resize(at);
    return static_cast<int>(at);
}

int RawGadgetPort::EpSetHalt(int handle) {
    return Call(fd_, USB_RAW_IOCTL_EP_SET_HALT, static_cast<unsigned long>(handle));
}

int RawGadgetPort::Configure() {
    return Call(fd_, USB_RAW_IOCTL_CONFIGURE, 0);
}

int RawGadgetPort::VbusDraw(std::uint32_t milliamps) {
    return Call(fd_, USB_RAW_IOCTL_VBUS_DRAW, milliamps);
}

}  // namespace gadget
