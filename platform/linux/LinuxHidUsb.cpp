/*
 * Implements the platform's HID and USB bus calls with udev lookups, sysfs attributes, hidraw
 * files and usbfs control requests. Opening an interface or a hub stores a shared entry in a
 * handle table, and later calls start by turning the handle back into that entry. Report transfers
 * go to the entry's HidrawDevice under the entry's own mutex, while hub calls look the port's
 * device up afresh each time. Where a node is refused for lack of rights, a message for the user
 * is kept until AccessProblem fetches it.
 */
#include "platform/linux/LinuxHidUsb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/HidrawDevice.h"
#include "platform/linux/UsbControl.h"
#include "platform/linux/UsbDescriptors.h"

namespace platform::linux {

namespace {

constexpr std::uint32_t kMinInputBuffers = 2, kMaxInputBuffers = 512;
constexpr std::uint32_t kControlTimeoutMs = 5000;
constexpr std::uint16_t kUsEnglish = 0x0409;
constexpr std::uint8_t kHubClass = 9;
constexpr char kUdevRule[] = "70-strongbox.rules";

// A missing attribute and text that does not start with a number both give 0, so callers cannot
// tell them from a real 0. Parsing stops at the first character that is no digit, which makes a
// trailing newline harmless.
std::uint16_t Hex16(const std::optional<std::string>& text) {
    return text ? static_cast<std::uint16_t>(std::strtoul(text->c_str(), nullptr, 16)) : 0;
}
unsigned Decimal(const std::optional<std::string>& text) {
    return text ? static_cast<unsigned>(std::strtoul(text->c_str(), nullptr, 10)) : 0;
}

// Widens byte by byte without decoding UTF-8, so it is exact for ASCII text.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// "0003:00001234:0000E678": bus, vendor, product of a HID device.
bool ParseHidId(const std::string& id, unsigned* bus, HidAttributes* out) {
    unsigned vendor = 0, product = 0;
    // The fields are eight hex digits wide while USB IDs have 16 bits, hence the casts: "00001234"
    // becomes 0x1234. On failure out is untouched, but bus may already be written.
    if (std::sscanf(id.c_str(), "%x:%x:%x", bus, &vendor, &product) != 3) return false;
    out->vendorId = static_cast<std::uint16_t>(vendor);
    out->productId = static_cast<std::uint16_t>(product);
    return true;
}

}  // namespace

// OpenHid fills in the names, attributes and serial before the entry gets its handle, and they do
// not change afterwards, so they are read without the mutex. The device and inputBuffers need it.
struct LinuxHidUsb::HidInterface {
    std::unique_ptr<HidrawDevice> device;
    std::string node;
    std::string usbDevice;  // syspath of the USB device the interface belongs to
    HidAttributes attributes;
    std::string serial;
    std::mutex mutex;  // one transfer at a time on the file
    std::uint32_t inputBuffers = 32;
};

// Names only: an open hub holds no file, so its handle does not keep the device in place.
struct LinuxHidUsb::Hub {
    std::string sysname;
    std::string syspath;
};

LinuxHidUsb::LinuxHidUsb() = default;
LinuxHidUsb::~LinuxHidUsb() = default;

// Keeps one message, the latest. A later successful open does not clear it.
void LinuxHidUsb::NoteAccessProblem(const std::string& node) {
    std::lock_guard<std::mutex> lock(problemMutex_);
    accessProblem_ = "No access to " + node +
                     " (the drive's HID interface or its USB device). The udev rule of the "
                     "strongbox package (" +
                     std::string(kUdevRule) +
                     ") grants it to the user at the seat; install the package, or reload the "
                     "rules and plug the drive in again.";
}

std::string LinuxHidUsb::AccessProblem() {
    std::lock_guard<std::mutex> lock(problemMutex_);
    return accessProblem_;
}

// ---------------------------------------------------------------- HID

std::vector<std::string> LinuxHidUsb::EnumerateHidInterfaces() {
    std::vector<std::string> paths;
    for (const UdevRecord& raw : udev_.Enumerate("hidraw")) {
        if (raw.devnode.empty()) continue;
        // The hidraw node has no IDs itself; HID_ID is a property of its "hid" parent in sysfs.
        const UdevRecord hid = udev_.Parent(raw.syspath, "hid");
        unsigned bus = 0;
        HidAttributes ids;
        const auto id = hid.valid ? udev_.Property(hid.syspath, "HID_ID") : std::nullopt;
        if (!id || !ParseHidId(*id, &bus, &ids) || bus != 3) continue;  // USB only
        paths.push_back(raw.devnode);
    }
    return paths;
}

HidHandle LinuxHidUsb::OpenHid(const std::string& path, std::uint32_t* error) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is looked up as a name.
    const auto slash = path.find_last_of('/');
    const UdevRecord raw = udev_.BySysname("hidraw", path.substr(slash + 1));
    const UdevRecord hid = raw.valid ? udev_.Parent(raw.syspath, "hid") : UdevRecord{};
    const UdevRecord usb =
        raw.valid ? udev_.Parent(raw.syspath, "usb", "usb_device") : UdevRecord{};
    auto entry = std::make_shared<HidInterface>();
    unsigned bus = 0;
    const auto id = hid.valid ? udev_.Property(hid.syspath, "HID_ID") : std::nullopt;
    // The lookup used only the last part of the path, so the full node is compared here:
    // "/tmp/hidraw3" finds hidraw3 but is refused, because its node is "/dev/hidraw3".
    if (raw.devnode != path || !usb.valid || !id || !ParseHidId(*id, &bus, &entry->attributes)) {
        if (error) *error = kErrorFileNotFound;
        return {};
    }
    entry->attributes.versionNumber = Hex16(udev_.Attribute(usb.syspath, "bcdDevice"));
    entry->serial = udev_.Property(hid.syspath, "HID_UNIQ").value_or("");
    entry->usbDevice = usb.syspath;
    entry->node = path;
    std::uint32_t openError = 0;
    // Opened last, once everything else about the interface is known, so the failures above have
    // no file to close.
    entry->device = HidrawDevice::Open(path, &openError);
    if (!entry->device) {
        if (openError == kErrorAccessDenied) NoteAccessProblem(path);
        if (error) *error = openError;
        return {};
    }
    if (error) *error = 0;
    return hids_.Add(std::move(entry));
}

bool LinuxHidUsb::CloseHid(HidHandle hid) {
    return hids_.Remove(hid) != nullptr;
}

bool LinuxHidUsb::HidGetAttributes(HidHandle hid, HidAttributes* out) {
    auto entry = hids_.Get(hid);
    if (!entry || out == nullptr) return false;
    *out = entry->attributes;
    return true;
}

bool LinuxHidUsb::HidGetSerialNumberString(HidHandle hid, std::u16string* out) {
    auto entry = hids_.Get(hid);
    if (!entry || out == nullptr) return false;
    *out = Wide(entry->serial);
    return true;
}

// hidraw reads no string descriptors: the request goes to the USB device.
bool LinuxHidUsb::HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) {
    auto entry = hids_.Get(hid);
    // Index 0 is refused because USB keeps the list of language IDs there, not a text.
    if (!entry || out == nullptr || index == 0 || index > 0xFF) return false;
    UsbSetupPacket setup;
    // A GET_DESCRIPTOR request carries the type in the high byte and the index in the low one:
    // string 2 is 0x0302. 255 is the most a descriptor's one-byte length can state.
    setup.wValue = static_cast<std::uint16_t>(0x0300 | index);
    setup.wIndex = kUsEnglish;
    setup.wLength = 255;
    // This request bypasses the hidraw file, so it takes no entry mutex and does not wait for a
    // running read.
    const std::string node = UsbfsNode(entry->usbDevice);
    const auto answer = GetDescriptorThroughUsbfs(node, setup, kControlTimeoutMs);
    if (answer.error == kErrorAccessDenied) NoteAccessProblem(node);
    if (!answer.data || answer.data->size() < 2 || (*answer.data)[1] != 3) return false;
    const auto& d = *answer.data;
    out->clear();
    // Trusts neither length alone: the descriptor's own first byte may claim more than arrived, or
    // less.
    const std::size_t end = std::min<std::size_t>(d[0], d.size());
    // After two header bytes come UTF-16 units, low byte first. The bytes 06 03 41 00 42 00 give
    // "AB"; an odd byte at the end is left out.
    for (std::size_t at = 2; at + 1 < end; at += 2) {
        out->push_back(static_cast<char16_t>(d[at] | d[at + 1] << 8));
    }
    return true;
}

bool LinuxHidUsb::HidGetCaps(HidHandle hid, HidCaps* out) {
    auto entry = hids_.Get(hid);
    if (!entry) return false;
    // Caps may load the report descriptor through the file and store the result, so it is locked
    // like a transfer.
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->device->Caps(out);
}

// hidraw's queue has a fixed size; the count only bounds a combined read.
bool LinuxHidUsb::HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) {
    auto entry = hids_.Get(hid);
    if (!entry || count < kMinInputBuffers || count > kMaxInputBuffers) return false;
    // HidRead uses the count under this mutex, so a change waits for a running read and counts
    // from the next one.
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->inputBuffers = count;
    return true;
}

// hidraw writes are synchronous (the kernel's own USB time-out bounds them),
// so the time-out is not needed here.
HidTransfer LinuxHidUsb::HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                                  std::uint32_t) {
    auto entry = hids_.Get(hid);
    if (!entry) return {kErrorInvalidHandle, 0};
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->device->Write(report, length);
}

HidTransfer LinuxHidUsb::HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                                 std::uint32_t timeoutMs) {
    auto entry = hids_.Get(hid);
    if (!entry) return {kErrorInvalidHandle, 0};
    // Held for the whole wait, so a write on the same handle from another thread can be delayed by
    // up to timeoutMs.
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->device->Read(report, length, timeoutMs, entry->inputBuffers);
}

// ---------------------------------------------------------------- USB bus

std::string LinuxHidUsb::UsbfsNode(const std::string& usbDevice) {
    const UdevRecord d = udev_.BySyspath(usbDevice);
    if (!d.devnode.empty()) return d.devnode;
    // Used when udev names no node. Bus and device numbers are padded to three digits: bus 3,
    // device 12 is /dev/bus/usb/003/012.
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
                  Decimal(udev_.Attribute(usbDevice, "busnum")),
                  Decimal(udev_.Attribute(usbDevice, "devnum")));
    return node;
}

std::vector<UsbHostController> LinuxHidUsb::EnumerateUsbHostControllers() {
    std::vector<UsbHostController> out;
    for (const UdevRecord& d : udev_.Enumerate("usb", "usb_device")) {
        // The kernel names root hubs "usb1", "usb2" and so on, one per bus, and other devices by
        // port, as in "1-4". A controller that runs two buses therefore appears twice.
        if (d.sysname.rfind("usb", 0) != 0) continue;  // root hubs only
        out.push_back({d.syspath, d.sysname, true});
    }
    return out;
}

std::optional<std::string> LinuxHidUsb::GetRootHubName(const std::string& controllerPath) {
    const UdevRecord d = udev_.BySyspath(controllerPath);
    if (!d.valid || d.sysname.rfind("usb", 0) != 0) return std::nullopt;
    return d.sysname;
}

HubHandle LinuxHidUsb::OpenUsbHub(const std::string& hubName, std::uint32_t* error) {
    const UdevRecord d = udev_.BySysname("usb", hubName);
    // maxchild is the number of ports; a device that is no hub has 0, and so does a missing
    // attribute.
    if (!d.valid || Decimal(udev_.Attribute(d.syspath, "maxchild")) == 0) {
        if (error) *error = kErrorFileNotFound;
        return {};
    }
    if (error) *error = 0;
    return hubs_.Add(std::make_shared<Hub>(Hub{d.sysname, d.syspath}));
}

bool LinuxHidUsb::GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) {
    auto h = hubs_.Get(hub);
    if (!h || out == nullptr) return false;
    // Limited to 255 before the cast, since a larger count would wrap in the byte.
    out->numberOfPorts =
        static_cast<std::uint8_t>(std::min(255u, Decimal(udev_.Attribute(h->syspath, "maxchild"))));
    // Self-powered is bit 6 of the configuration's attributes.
    out->busPowered = (Hex16(udev_.Attribute(h->syspath, "bmAttributes")) & 0x40) == 0;
    return true;
}

UdevRecord LinuxHidUsb::DeviceOnPort(const Hub& hub, std::uint32_t port) {
    std::string name;
    // Builds the kernel's name for the device on a port. Port 2 of root hub "usb3" is "3-2", and
    // port 4 of the hub "3-2" is "3-2.4".
    if (hub.sysname.rfind("usb", 0) == 0) {
        name = hub.sysname.substr(3) + "-" + std::to_string(port);
    } else {
        name = hub.sysname + "." + std::to_string(port);
    }
    return udev_.BySysname("usb", name);
}

bool LinuxHidUsb::GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                              UsbConnectionInformation* out) {
    auto h = hubs_.Get(hub);
    if (!h || out == nullptr) return false;
    UsbNodeInformation node;
    // Ports count from 1. The port total is read again on each call, not stored at opening.
    if (!GetUsbNodeInformation(hub, &node) || port < 1 || port > node.numberOfPorts) return false;
    *out = {};
    out->connectionIndex = port;
    const UdevRecord d = DeviceOnPort(*h, port);
    // An empty port is no failure: the call succeeds with only connectionIndex filled in.
    if (!d.valid) return true;
    const auto descriptors = ReadSysfsFile(d.syspath + "/descriptors");
    const auto device = descriptors ? DeviceDescriptorOf(*descriptors) : std::nullopt;
    if (!device) return true;  // on its way onto the bus or off it
    out->connected = true;
    std::copy(device->begin(), device->end(), out->deviceDescriptor);
    // Byte 4 of a device descriptor is its class.
    out->deviceIsHub = (*device)[4] == kHubClass;
    out->deviceAddress = static_cast<std::uint16_t>(Decimal(udev_.Attribute(d.syspath, "devnum")));
    // Without a speed attribute the device is taken for full speed, 12 Mbit/s.
    out->speed = SpeedOf(udev_.Attribute(d.syspath, "speed").value_or("12"));
    out->currentConfigurationValue =
        static_cast<std::uint8_t>(Decimal(udev_.Attribute(d.syspath, "bConfigurationValue")));
    // Picks the configuration by its value, not its position, because that is what sysfs reports
    // as active. If none matches, pipes stays as the reset above left it.
    if (const auto config = ConfigurationByValue(*descriptors, out->currentConfigurationValue)) {
        out->pipes = PipesOf(*config);
    }
    return true;
}

std::optional<std::string> LinuxHidUsb::GetUsbExternalHubName(HubHandle hub, std::uint32_t port) {
    auto h = hubs_.Get(hub);
    if (!h) return std::nullopt;
    const UdevRecord d = DeviceOnPort(*h, port);
    // An empty port and an ordinary device give the same answer, no name. A name returned here can
    // be passed to OpenUsbHub to walk further down the tree.
    if (!d.valid || Decimal(udev_.Attribute(d.syspath, "maxchild")) == 0) return std::nullopt;
    return d.sysname;
}

std::optional<std::vector<std::uint8_t>> LinuxHidUsb::GetUsbDescriptorFromPort(
    HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) {
    auto h = hubs_.Get(hub);
    if (!h) return std::nullopt;
    const UdevRecord d = DeviceOnPort(*h, port);
    if (!d.valid) return std::nullopt;
    // The descriptor type is the high byte and the index the low one: 0x0201 asks for the second
    // configuration, as indexes start at 0.
    const std::uint8_t type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const std::uint8_t index = static_cast<std::uint8_t>(setup.wValue);
    std::optional<DescriptorBytes> answer;
    // Device and configuration descriptors come from the copy the kernel keeps in sysfs, which
    // needs no access to the USB node and sends nothing to the device. Other types need a control
    // request.
    if (type == 1 || type == 2) {
        const auto descriptors = ReadSysfsFile(d.syspath + "/descriptors");
        if (!descriptors) return std::nullopt;
        answer = type == 1 ? DeviceDescriptorOf(*descriptors)
                           : ConfigurationByIndex(*descriptors, index);
    } else {
        const std::string node = UsbfsNode(d.syspath);
        auto result = GetDescriptorThroughUsbfs(node, setup, kControlTimeoutMs);
        if (result.error == kErrorAccessDenied) NoteAccessProblem(node);
        answer = std::move(result.data);
    }
    // A device sends at most wLength bytes, and the sysfs answers are cut to match. A caller that
    // asks for 9 bytes of a configuration gets just its header, with the total length inside.
    if (answer && answer->size() > setup.wLength) answer->resize(setup.wLength);
    return answer;
}

bool LinuxHidUsb::CloseUsbHub(HubHandle hub) {
    return hubs_.Remove(hub) != nullptr;
}

}  // namespace platform::linux
