/*
 * Walks the USB tree by I/O controls. A caller lists the host controllers, asks one for its root
 * hub's name, opens that hub and then queries its ports; a port that holds another hub gives a
 * name that OpenUsbHub accepts in turn. Controllers are opened for the length of one call, while
 * hubs stay open in a handle table until closed. Names of varying length go through ReadName,
 * which asks for the size first and the text second.
 */
#include "platform/windows/UsbHubs.h"

#include <algorithm>
#include <cstring>

#include "platform/windows/DeviceInterfaces.h"
#include "platform/windows/Volumes.h"

namespace platform::windows {

using win::Control;
using win::IoResult;
using win::OwnedHandle;

static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12);
// The root hub name and node information requests share the code 0x220408; the device that
// receives it, controller or hub, decides which is meant.
static_assert(IOCTL_GET_HCD_DRIVERKEY_NAME == 0x220424 && IOCTL_USB_GET_ROOT_HUB_NAME == 0x220408 &&
              IOCTL_USB_GET_NODE_INFORMATION == 0x220408 &&
              IOCTL_USB_GET_NODE_CONNECTION_INFORMATION == 0x22040C &&
              IOCTL_USB_GET_NODE_CONNECTION_NAME == 0x220414 &&
              IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION == 0x220410);

namespace {

constexpr int kHcdNames = 16;
constexpr std::size_t kPipes = 30;
// The connection record with room for 30 pipes: 35 + 30 × 11 bytes.
constexpr std::size_t kConnectionRequest =
    sizeof(USB_NODE_CONNECTION_INFORMATION) + kPipes * sizeof(USB_PIPE_INFO);
static_assert(kConnectionRequest == 365);

// A name request in two calls: the first, with a buffer of the fixed part
// only, says how large the whole answer is. `prefix` is the fixed part's
// input (the port for a hub's port name), sent in a buffer of the answer's
// size as the hub driver expects; the name is UTF-16 after `nameOffset` bytes.
std::optional<std::string> ReadName(HANDLE device, DWORD code, const void* prefix, DWORD prefixSize,
                                    DWORD firstSize, std::size_t sizeOffset,
                                    std::size_t nameOffset) {
    std::vector<std::uint8_t> first(firstSize, 0);
    if (prefixSize) std::memcpy(first.data(), prefix, prefixSize);
    // Requests without a prefix, those sent to a controller, pass an input length of 0. Those with
    // one pass the whole block as input.
    const DWORD firstIn = prefixSize ? firstSize : 0;
    if (Control(device, code, first.data(), firstIn, first.data(), firstSize).error != 0)
        return std::nullopt;
    ULONG needed = 0;
    std::memcpy(&needed, first.data() + sizeOffset, sizeof needed);
    // A size no larger than the fixed part leaves no room for a real name, and the upper limit
    // keeps a bad answer from causing a huge allocation.
    if (needed <= firstSize || needed > 65536) return std::nullopt;
    // ULONG-sized elements keep the UTF-16 name aligned.
    std::vector<ULONG> whole((needed + sizeof(ULONG) - 1) / sizeof(ULONG), 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(whole.data());
    if (prefixSize) std::memcpy(bytes, prefix, prefixSize);
    const IoResult r = Control(device, code, bytes, prefixSize ? needed : 0, bytes, needed);
    // The length comes from the bytes actually returned, not from the size announced before. This
    // test also keeps the subtraction below from wrapping around.
    if (r.error != 0 || r.bytes <= nameOffset) return std::nullopt;
    const auto* name = reinterpret_cast<const wchar_t*>(bytes + nameOffset);
    // With 46 bytes returned and the name at offset 4, this passes (46 − 4) / 2 = 21 UTF-16 units.
    std::string text = win::Ansi(name, (r.bytes - nameOffset) / sizeof(wchar_t));
    if (text.empty()) return std::nullopt;
    return text;
}

std::string DriverKey(HANDLE controller) {
    return ReadName(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, nullptr, 0,
                    sizeof(USB_HCD_DRIVERKEY_NAME), 0,
                    offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName))
        .value_or("");
}

OwnedHandle OpenController(const std::string& path) {
    return OwnedHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
}

}  // namespace

std::vector<UsbHostController> WindowsUsbBus::EnumerateUsbHostControllers() {
    std::vector<UsbHostController> out;
    // Numbers may have gaps, so a name that does not open is skipped and the search goes on.
    for (int n = 0; n < kHcdNames; ++n) {
        const std::string path = "\\\\.\\HCD" + std::to_string(n);
        const OwnedHandle controller = OpenController(path);
        if (!controller.Valid()) continue;
        out.push_back({path, DriverKey(controller.Get()), true});
    }
    // A controller found above can appear again here under its interface path. The two entries are
    // not merged; the last field tells which kind of path an entry holds.
    for (const auto& i :
         win::PresentInterfaces(GUID_DEVINTERFACE_USB_HOST_CONTROLLER, false, 2048)) {
        const OwnedHandle controller = OpenController(i.path);
        if (!controller.Valid()) continue;
        out.push_back({i.path, DriverKey(controller.Get()), false});
    }
    return out;
}

std::optional<std::string> WindowsUsbBus::GetRootHubName(const std::string& controllerPath) {
    const OwnedHandle controller = OpenController(controllerPath);
    if (!controller.Valid()) return std::nullopt;
    // The request has no input, and its size field comes first in the answer, hence the offset 0.
    return ReadName(controller.Get(), IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0,
                    sizeof(USB_ROOT_HUB_NAME), 0, offsetof(USB_ROOT_HUB_NAME, RootHubName));
}

HubHandle WindowsUsbBus::OpenUsbHub(const std::string& hubName, std::uint32_t* error) {
    OwnedHandle hub = win::OpenDevicePath("\\\\.\\" + hubName, GENERIC_WRITE, 0, error);
    if (!hub.Valid()) return {};
    return hubs_.Add(std::make_shared<OwnedHandle>(std::move(hub)));
}

bool WindowsUsbBus::CloseUsbHub(HubHandle hub) {
    return hubs_.Remove(hub) != nullptr;
}

bool WindowsUsbBus::GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) {
    const auto h = hubs_.Get(hub);
    USB_NODE_INFORMATION node{};
    // The handle is tested before it is used, and `out` is left untouched on failure.
    if (!h || out == nullptr ||
        Control(h->Get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node)
                .error != 0)
        return false;
    out->numberOfPorts = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
    out->busPowered = node.u.HubInformation.HubIsBusPowered != FALSE;
    return true;
}

bool WindowsUsbBus::GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                                UsbConnectionInformation* out) {
    const auto h = hubs_.Get(hub);
    if (!h || out == nullptr) return false;
    // Rounded up to whole ULONGs for alignment: 365 bytes need 92 elements, or 368 bytes. The
    // driver is still told 365.
    std::vector<ULONG> buffer((kConnectionRequest + sizeof(ULONG) - 1) / sizeof(ULONG), 0);
    auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(buffer.data());
    // The port goes in through the same record that brings the answer back.
    info->ConnectionIndex = port;
    const IoResult r = Control(h->Get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info,
                               kConnectionRequest, info, kConnectionRequest);
    // The fixed part is enough: the driver may return less than the full 365 bytes when fewer
    // pipes are open.
    if (r.error != 0 || r.bytes < sizeof(USB_NODE_CONNECTION_INFORMATION)) return false;
    *out = {};
    out->connectionIndex = info->ConnectionIndex;
    std::memcpy(out->deviceDescriptor, &info->DeviceDescriptor, sizeof out->deviceDescriptor);
    out->currentConfigurationValue = info->CurrentConfigurationValue;
    // The record only tells low speed from the rest, so faster devices are reported as full speed
    // too.
    out->speed = info->LowSpeed ? kUsbLowSpeed : kUsbFullSpeed;
    out->deviceIsHub = info->DeviceIsHub != FALSE;
    out->deviceAddress = info->DeviceAddress;
    // Other states, an empty port among them, give false here while the call itself still
    // succeeds.
    out->connected = info->ConnectionStatus == DeviceConnected;
    // The driver's count may exceed the room in the buffer: 40 open pipes would be cut to 30, so
    // the loop stays inside it.
    const std::size_t pipes = std::min<std::size_t>(info->NumberOfOpenPipes, kPipes);
    for (std::size_t p = 0; p < pipes; ++p) {
        const USB_ENDPOINT_DESCRIPTOR& e = info->PipeList[p].EndpointDescriptor;
        out->pipes.push_back({e.bEndpointAddress, e.bmAttributes, e.wMaxPacketSize, e.bInterval});
    }
    return true;
}

std::optional<std::string> WindowsUsbBus::GetUsbExternalHubName(HubHandle hub, std::uint32_t port) {
    const auto h = hubs_.Get(hub);
    if (!h) return std::nullopt;
    const ULONG index = port;
    // In this record the port number comes first and the size after it, so the size offset is not
    // 0 as in the controller requests.
    return ReadName(h->Get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, &index, sizeof index,
                    sizeof(USB_NODE_CONNECTION_NAME),
                    offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                    offsetof(USB_NODE_CONNECTION_NAME, NodeName));
}

std::optional<std::vector<std::uint8_t>> WindowsUsbBus::GetUsbDescriptorFromPort(
    HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) {
    const auto h = hubs_.Get(hub);
    if (!h) return std::nullopt;
    // The header and the data share one buffer. An 18-byte device descriptor makes 12 + 18 = 30
    // bytes, held in 8 ULONGs.
    const std::size_t size = sizeof(USB_DESCRIPTOR_REQUEST) + setup.wLength;
    std::vector<ULONG> buffer((size + sizeof(ULONG) - 1) / sizeof(ULONG), 0);
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(buffer.data());
    request->ConnectionIndex = port;
    request->SetupPacket.bmRequest = setup.bmRequest;
    request->SetupPacket.bRequest = setup.bRequest;
    request->SetupPacket.wValue = setup.wValue;
    request->SetupPacket.wIndex = setup.wIndex;
    request->SetupPacket.wLength = setup.wLength;
    const IoResult r = Control(h->Get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request,
                               static_cast<DWORD>(size), request, static_cast<DWORD>(size));
    if (r.error != 0 || r.bytes < sizeof(USB_DESCRIPTOR_REQUEST)) return std::nullopt;
    const auto* data =
        reinterpret_cast<const std::uint8_t*>(buffer.data()) + sizeof(USB_DESCRIPTOR_REQUEST);
    // A device may send less than was asked for, so the result follows the returned count: 30
    // bytes give 18 of data, and exactly 12 give an empty vector, not nullopt.
    return std::vector<std::uint8_t>(data, data + (r.bytes - sizeof(USB_DESCRIPTOR_REQUEST)));
}

}  // namespace platform::windows
