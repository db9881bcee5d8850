/*
 * Plays a fixed tree of USB controllers, hubs and ports whose drive ports are filled from the
 * store's drive table. A caller lists the controllers, asks for a root hub's name, opens that hub
 * and queries its ports through the handle. The port queries go through DeviceOn, which reads the
 * store afresh, so a change shows at the next call. Descriptor requests also feed SwitchRequest,
 * which can take a drive off the bus for a while and change its identity. mutex_ covers the switch
 * progress and the absence times; the store has its own guard.
 */
#include "platform/sim/SimUsbBus.h"

#include <algorithm>
#include <cstdio>

#include "platform/TimeScale.h"
#include "platform/sim/HidReportDescriptor.h"

namespace platform::sim {

using platform::HubHandle;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kControllers = 2;
// Takes the controller number twice, so snprintf gets n, n: controller 1 gives "dev_1e21" and
// "&d1".
constexpr char kControllerInterface[] =
    "\\\\?\\pci#ven_8086&dev_1e2%d#3&11583659&0&d%d#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
constexpr char kHubGuid[] = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr std::uint32_t kRootPorts[kControllers] = {5, 25};
constexpr std::uint32_t kMousePort = 4;     // controller 0
constexpr std::uint32_t kExternalPort = 5;  // controller 0
constexpr std::uint32_t kExternalPorts = 4;
// SwitchRequest compares each request with the entry at the number of steps done so far. The 6
// there is this array's length and must change with it.
const std::uint8_t kSwitchSequence[6] = {5, 5, 6, 6, 5, 5};

std::string RootHubName(int controller) {
    return "USB#ROOT_HUB20#4&2d3f" + std::to_string(controller) + "&0" + kHubGuid;
}
const std::string kExternalHubName = std::string("USB#VID_05E3&PID_0608#5&1a2b&0&5") + kHubGuid;

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The length byte counts the two header bytes and two bytes a character, low byte first: "HIDSW1"
// gives 2 + 2 * 6 = 14, an empty text 2.
Bytes StringDescriptor(const std::u16string& text) {
    Bytes d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t c : text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

void PutLe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// The inverse of the arithmetic in DeviceOn; the two must change together. Positions 0-2 give
// controller 0's ports 1-3, 3-6 the external hub's ports 1-4, and 7-31 controller 1's ports 1-25:
// position 7 gives 7 - 2 - 4 = port 1. A negative position, or one from 32 up, has no port.
std::optional<SimUsbBus::PortPlace> SimUsbBus::PortOfPosition(int position) {
    if (position < 0) return std::nullopt;
    if (position < 3) return PortPlace{RootHubName(0), static_cast<std::uint32_t>(position + 1)};
    if (position < 3 + static_cast<int>(kExternalPorts))
        return PortPlace{kExternalHubName, static_cast<std::uint32_t>(position - 2)};
    const int port = position - 2 - static_cast<int>(kExternalPorts);
    if (port > static_cast<int>(kRootPorts[1])) return std::nullopt;
    return PortPlace{RootHubName(1), static_cast<std::uint32_t>(port)};
}

// What a hub handle stands for. The external hub keeps controller at 0, so external must be tested
// before controller is taken as a root hub's number.
struct SimUsbBus::Hub {
    int controller = 0;
    bool external = false;
};

// What a port shows: a drive with its identity now, the mouse, the external
// hub, or nothing.
struct SimUsbBus::PortDevice {
    enum class Kind { kNone, kDrive, kMouse, kHub } kind = Kind::kNone;
    std::string serial;
    emu::DriveConfig config;
    bool hidIdentity = false;
};

SimUsbBus::SimUsbBus(MachineStore& store) : store_(store) {}
SimUsbBus::~SimUsbBus() = default;

// Lists both controllers by symbolic name, then both again by interface path; the second string is
// equal for the two entries of one controller. The list is empty when IsMachine is false.
std::vector<platform::UsbHostController> SimUsbBus::EnumerateUsbHostControllers() {
    std::vector<platform::UsbHostController> out;
    if (!store_.IsMachine()) return out;
    for (int n = 0; n < kControllers; ++n) {
        out.push_back(
            {"\\\\.\\HCD" + std::to_string(n), "{36fc9e60}\\000" + std::to_string(n), true});
    }
    for (int n = 0; n < kControllers; ++n) {
        char path[160];
        std::snprintf(path, sizeof path, kControllerInterface, n, n);
        out.push_back({path, "{36fc9e60}\\000" + std::to_string(n), false});
    }
    return out;
}

// Accepts either form of path from the enumeration, compared exactly, case included. The store is
// not asked here, so a name can come back that OpenUsbHub then refuses.
std::optional<std::string> SimUsbBus::GetRootHubName(const std::string& controllerPath) {
    for (int n = 0; n < kControllers; ++n) {
        char path[160];
        std::snprintf(path, sizeof path, kControllerInterface, n, n);
        if (controllerPath == "\\\\.\\HCD" + std::to_string(n) || controllerPath == path)
            return RootHubName(n);
    }
    return std::nullopt;
}

// Fails with an empty handle for an unknown name or when IsMachine is false. The error, if asked
// for, is written on success too, as 0.
HubHandle SimUsbBus::OpenUsbHub(const std::string& hubName, std::uint32_t* error) {
    auto hub = std::make_shared<Hub>();
    bool known = hubName == kExternalHubName;
    hub->external = known;
    for (int n = 0; n < kControllers && !known; ++n) {
        if (hubName == RootHubName(n)) {
            hub->controller = n;
            known = true;
        }
    }
    if (!known || !store_.IsMachine()) {
        if (error) *error = platform::kErrorFileNotFound;
        return {};
    }
    if (error) *error = 0;
    return hubs_.Add(std::move(hub));
}

bool SimUsbBus::GetUsbNodeInformation(HubHandle handle, platform::UsbNodeInformation* out) {
    auto hub = hubs_.Get(handle);
    if (!hub || out == nullptr) return false;
    out->numberOfPorts =
        static_cast<std::uint8_t>(hub->external ? kExternalPorts : kRootPorts[hub->controller]);
    out->busPowered = hub->external;
    return true;
}

// Works in three steps: the fixed mouse and hub first, then the port's position in the drive
// table, then whether that drive is there now. A miss at any step returns kind kNone, also for
// port 0 or a port past the hub's last.
SimUsbBus::PortDevice SimUsbBus::DeviceOn(const Hub& hub, std::uint32_t port) {
    PortDevice device;
    if (!hub.external && hub.controller == 0 && port == kMousePort) {
        device.kind = PortDevice::Kind::kMouse;
        return device;
    }
    if (!hub.external && hub.controller == 0 && port == kExternalPort) {
        device.kind = PortDevice::Kind::kHub;
        return device;
    }
    // Drive ports in order: controller 0 ports 1-3, the external hub's 1-4,
    // then controller 1's.
    int position = -1;
    // Port 2 of the external hub gives 3 + 2 - 1 = position 4; port 1 of controller 1 gives 3 + 4
    // + 1 - 1 = 7.
    if (hub.external) {
        if (port >= 1 && port <= kExternalPorts) position = 3 + static_cast<int>(port) - 1;
    } else if (hub.controller == 0) {
        if (port >= 1 && port <= 3) position = static_cast<int>(port) - 1;
    } else if (port >= 1 && port <= kRootPorts[1]) {
        position = 3 + static_cast<int>(kExternalPorts) + static_cast<int>(port) - 1;
    }
    if (position < 0) return device;

    // Held until the return, since drive points into the store; what the caller needs is copied
    // into device.
    MachineStore::Guard guard(store_, false);
    const auto& drives = store_.Drives().drives;
    if (position >= static_cast<int>(drives.size())) return device;
    const DriveRecord& record = drives[static_cast<std::size_t>(position)];
    // An unplugged drive leaves its port empty but keeps its position, so the drives after it stay
    // on their ports.
    if (!record.plugged) return device;
    const LoadedDrive* drive = store_.Drive(record.serial);
    if (drive == nullptr || drive->state.unplugged) return device;
    {
        // Taken while the store guard is held: the order is store first, then mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        auto away = absentUntil_.find(record.serial);
        if (away != absentUntil_.end()) {
            // The port looks empty until the set time; the first lookup after it drops the entry
            // and shows the drive again.
            if (std::chrono::steady_clock::now() < away->second) return device;
            absentUntil_.erase(away);
        }
    }
    device.kind = PortDevice::Kind::kDrive;
    device.serial = record.serial;
    device.config = drive->state.config;
    device.hidIdentity = drive->state.hidIdentity;
    return device;
}

// An empty port is a success with connected not set. False means a bad handle, a null out or a
// port outside 1 to the hub's count.
bool SimUsbBus::GetUsbConnectionInformation(HubHandle handle, std::uint32_t port,
                                            platform::UsbConnectionInformation* out) {
    auto hub = hubs_.Get(handle);
    if (!hub || out == nullptr) return false;
    const std::uint32_t ports = hub->external ? kExternalPorts : kRootPorts[hub->controller];
    if (port < 1 || port > ports) return false;
    const PortDevice device = DeviceOn(*hub, port);
    *out = {};
    out->connectionIndex = port;
    // Keeps the addresses on controller 0 apart: its root ports have 1-5, the external hub's ports
    // 21-24. An empty port gets one too.
    out->deviceAddress = static_cast<std::uint16_t>(port + (hub->external ? 20 : 0));
    if (device.kind == PortDevice::Kind::kNone) return true;
    out->connected = true;
    out->currentConfigurationValue = 1;
    // A USB device descriptor: USB 2.00, 64-byte packets on endpoint 0 and one configuration for
    // each device. The switch below adds class, IDs and string indexes; a string index left at 0
    // means there is no such string.
    Bytes descriptor(18, 0);
    descriptor[0] = 18;
    descriptor[1] = 1;
    PutLe16(descriptor, 2, 0x0200);
    descriptor[7] = 64;
    descriptor[17] = 1;
    switch (device.kind) {
        case PortDevice::Kind::kHub:
            out->deviceIsHub = true;
            out->speed = platform::kUsbHighSpeed;
            descriptor[4] = 9;
            PutLe16(descriptor, 8, 0x05E3);
            PutLe16(descriptor, 10, 0x0608);
            out->pipes.push_back({0x81, 3, 1, 12});
            break;
        case PortDevice::Kind::kMouse:
            out->speed = platform::kUsbLowSpeed;
            PutLe16(descriptor, 8, 0x046D);
            PutLe16(descriptor, 10, 0xC077);
            // Strings for manufacturer and product only: byte 16 stays 0, as the mouse has no
            // serial string.
            descriptor[14] = 1;
            descriptor[15] = 2;
            out->pipes.push_back({0x81, 3, 4, 10});
            break;
        case PortDevice::Kind::kDrive: {
            const auto& c = device.config;
            out->speed = c.highSpeed ? platform::kUsbHighSpeed : platform::kUsbFullSpeed;
            // The IDs and the extra interrupt pipe depend on the identity. The bulk pipes do not,
            // so a switched drive still shows its storage.
            PutLe16(descriptor, 8, device.hidIdentity ? emu::HidVendorId(c) : c.vendorId);
            PutLe16(descriptor, 10, device.hidIdentity ? emu::HidProductId(c) : c.productId);
            PutLe16(descriptor, 12, 0x0100);
            descriptor[14] = 1;
            descriptor[15] = 2;
            descriptor[16] = 3;
            // The largest bulk packet at high and at full speed. GetUsbDescriptorFromPort works
            // out the same value for its endpoints, and the two must agree.
            const std::uint16_t bulk = c.highSpeed ? 512 : 64;
            out->pipes.push_back({0x81, 2, bulk, 0});
            out->pipes.push_back({0x02, 2, bulk, 0});
            if (device.hidIdentity) out->pipes.push_back({0x83, 3, 64, 1});
            break;
        }
        case PortDevice::Kind::kNone:
            break;
    }
    std::copy(descriptor.begin(), descriptor.end(), out->deviceDescriptor);
    return true;
}

std::optional<std::string> SimUsbBus::GetUsbExternalHubName(HubHandle handle, std::uint32_t port) {
    auto hub = hubs_.Get(handle);
    if (!hub || DeviceOn(*hub, port).kind != PortDevice::Kind::kHub) return std::nullopt;
    return kExternalHubName;
}

// Counts each drive's steps by its serial. Only string indexes 5 and 6 lead here, so other reads
// between the steps do no harm.
void SimUsbBus::SwitchRequest(const std::string& serial, std::uint8_t index, std::uint16_t length) {
    bool complete = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& progress = switchProgress_[serial];
        // A request that does not fit drops the progress, but a 16-byte request for 5 then counts
        // as a new first step: 5, 5, 5 leaves one step done, not three.
        if (length != 16 || progress.size() >= 6 || kSwitchSequence[progress.size()] != index) {
            progress.clear();
            if (length != 16 || index != kSwitchSequence[0]) return;
        }
        progress.push_back(index);
        complete = progress.size() == 6;
        if (complete) {
            progress.clear();
            // Set before the identity changes below, so the port goes empty before the HID IDs can
            // show.
            absentUntil_[serial] = std::chrono::steady_clock::now() + Scaled(kSwitchAbsenceMs);
        }
    }
    if (!complete) return;
    // mutex_ is free again by now. DeviceOn takes it under the store guard, so holding it while
    // waiting for the guard could deadlock.
    MachineStore::Guard guard(store_);
    LoadedDrive* drive = store_.Drive(serial);
    // A drive that already shows its HID identity still leaves the bus for the delay, but nothing
    // is saved.
    if (drive == nullptr || drive->state.hidIdentity) return;
    drive->state.hidIdentity = true;
    // Saved before the generation moves, so whoever reacts to the new number finds the new
    // identity.
    store_.SaveDrive(serial);
    DriveTable table = store_.Drives();
    ++table.generation;  // it left the bus and comes back: a device change
    store_.WriteDrives(table);
}

// Serves types 1, 2 and 3 (device, configuration, string), with the type in the high byte of
// wValue and the index in the low one: 0x0305 asks for string 5. Empty ports, the external hub and
// other types get nothing.
std::optional<Bytes> SimUsbBus::GetUsbDescriptorFromPort(HubHandle handle, std::uint32_t port,
                                                         const platform::UsbSetupPacket& setup) {
    auto hub = hubs_.Get(handle);
    if (!hub) return std::nullopt;
    const PortDevice device = DeviceOn(*hub, port);
    if (device.kind == PortDevice::Kind::kNone || device.kind == PortDevice::Kind::kHub)
        return std::nullopt;
    const std::uint8_t type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const std::uint8_t index = static_cast<std::uint8_t>(setup.wValue);
    Bytes answer;
    const bool drive = device.kind == PortDevice::Kind::kDrive;
    const auto& c = device.config;
    if (type == 1 && index == 0) {
        // Reused so that both ways of reading the device descriptor give the same bytes.
        platform::UsbConnectionInformation info;
        GetUsbConnectionInformation(handle, port, &info);
        answer.assign(info.deviceDescriptor, info.deviceDescriptor + 18);
    } else if (type == 2 && index == 0) {
        // Bytes 2 and 3, the total length, are filled in once the interfaces are appended; byte 4
        // counts the interfaces. A plain drive comes to 9 + 23 = 32 bytes, one with the HID
        // identity to 32 + 25 = 57, the mouse to 9 + 25 = 34.
        answer = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
        // Mass storage with its two bulk endpoints; the HID identity adds a
        // HID interface with one interrupt endpoint.
        const std::uint16_t bulk = drive && c.highSpeed ? 512 : 64;
        const Bytes storage = {9,
                               4,
                               0,
                               0,
                               2,
                               8,
                               6,
                               0x50,
                               0,
                               7,
                               5,
                               0x81,
                               2,
                               static_cast<std::uint8_t>(bulk),
                               static_cast<std::uint8_t>(bulk >> 8),
                               0,
                               7,
                               5,
                               0x02,
                               2,
                               static_cast<std::uint8_t>(bulk),
                               static_cast<std::uint8_t>(bulk >> 8),
                               0};
        // A drive's report descriptor is the one its report lengths give.
        const std::size_t reportDescriptor =
            drive ? HidReportDescriptor(c.hidInputLength, c.hidOutputLength).size() : 34;
        Bytes hid = {9, 4, 1,    0, 1, 3, 0, 0,    0, 9,  0x21, 0x10, 0x01,
                     0, 1, 0x22, 0, 0, 7, 5, 0x83, 3, 64, 0,    1};
        // The report descriptor's length sits 7 bytes into the HID descriptor, which follows the 9
        // bytes of the interface descriptor: 9 + 7 = 16.
        PutLe16(hid, 16, static_cast<std::uint16_t>(reportDescriptor));
        if (drive) answer.insert(answer.end(), storage.begin(), storage.end());
        if (!drive || device.hidIdentity) {
            answer.insert(answer.end(), hid.begin(), hid.end());
            answer[4] = drive ? 2 : 1;
        }
        PutLe16(answer, 2, static_cast<std::uint16_t>(answer.size()));
    } else if (type == 3) {
        // Keeps the mouse away from the drive strings below; indexes 5 and 6 would otherwise count
        // switch steps under an empty serial.
        if (!drive && index > 2) return std::nullopt;
        switch (index) {
            case 0:
                answer = {4, 3, 0x09, 0x04};
                break;
            case 1:
                answer = StringDescriptor(drive ? Wide(c.manufacturer) : u"Logitech");
                break;
            case 2:
                answer = StringDescriptor(drive ? Wide(c.product) : u"USB Optical Mouse");
                break;
            case 3:
                answer = StringDescriptor(c.usbSerialBlank ? u"" : Wide(device.serial));
                break;
            case 4: {
                const std::string code = emu::TypeCodeOf(c);
                std::string text;
                // With the code "32" the text starts "32-H2" or "32-H0". Character 4 carries the
                // flag: '2' is 0x32 with bit 1 set, '0' is 0x30 with it clear.
                if (c.hidLayout == 2) {
                    text = code + "-H" + (device.hidIdentity ? "2" : "0") + " Secure Drive";
                } else {
                    text = code + " Secure Drive ID ";
                    // A two-character code makes 2 + 17 = 19 characters, padded to 21 so that the
                    // IDs start where readers look. They are the native ones, even under the HID
                    // identity.
                    text.resize(21, ' ');
                    text += Hex4(c.vendorId) + Hex4(c.productId);
                }
                answer = StringDescriptor(Wide(text));
                break;
            }
            case 5:
            case 6:
                answer = StringDescriptor(index == 5 ? u"HIDSW1" : u"HIDSW2");
                // The answer is built before the step is counted, so the sixth request still gets
                // its string although the drive then leaves the bus.
                SwitchRequest(device.serial, index, setup.wLength);
                break;
            default:
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (answer.size() > setup.wLength) answer.resize(setup.wLength);
    // A string cut short still names its full length in bLength; the host
    // sees only what it asked for.
    return answer;
}

bool SimUsbBus::CloseUsbHub(HubHandle handle) {
    return hubs_.Remove(handle) != nullptr;
}

}  // namespace platform::sim
