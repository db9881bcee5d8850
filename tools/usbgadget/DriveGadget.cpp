/*
 * Presents one simulated drive to a USB host and carries the host's requests to the machine that
 * simulates it. Attach must succeed and Bind must supply the port before requests are handled.
 * Endpoint 0 events go from OnEvent through Control to a handler, while ServeCommand takes a bulk
 * command through its data and status stages, and SetReport queues the input reports that
 * TakeInput hands out. work_ keeps exchanges with the drive apart; stateMutex_ guards the
 * configuration counts, the stop flag and the report queue, and stateChanged_ wakes the loops that
 * wait on them.
 */
#include "tools/usbgadget/DriveGadget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sim/HidReportDescriptor.h"
#include "platform/sim/MachineStore.h"
#include "platform/sim/SimHidDevices.h"
#include "platform/sim/SimUsbBus.h"

namespace gadget {

namespace {

// Request types and requests of endpoint 0.
constexpr std::uint8_t kStandardIn = 0x80, kStandardOut = 0x00;
// In bmRequest, bit 0x80 is the direction, 0x60 the kind of request and the low five bits the
// recipient: 0xA1 is device-to-host, class, interface.
constexpr std::uint8_t kInterfaceIn = 0x81, kInterfaceOut = 0x01;
constexpr std::uint8_t kClassIn = 0xA1, kClassOut = 0x21;
constexpr std::uint8_t kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kGetDescriptor = 6,
                       kGetConfiguration = 8, kSetConfiguration = 9, kGetInterface = 10,
                       kSetInterface = 11;
constexpr std::uint8_t kBotReset = 0xFF, kGetMaxLun = 0xFE;
constexpr std::uint8_t kHidSetReport = 0x09, kHidSetIdle = 0x0A, kHidSetProtocol = 0x0B;
constexpr std::uint8_t kDescriptorString = 3, kDescriptorHid = 0x21, kDescriptorReport = 0x22;
// Compared with the low byte of wIndex, and only while the drive shows its HID identity.
constexpr std::uint8_t kHidInterface = 1;

// A command wrapper is 15 bytes of header and a 16-byte command block; a status wrapper is
// signature, tag and residue of 4 bytes each, and one status byte.
constexpr std::size_t kWrapperLength = 31, kStatusLength = 13;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kCswPassed = 0, kCswFailed = 1, kCswPhaseError = 2;

// Each byte is widened before its shift, because a plain uint8_t would become a signed int and a
// top byte of 0x80 or more would reach the sign bit. Bytes 00 02 00 00 give 512.
std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void PutLe32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `digits` is a minimum width, padded with zeros: Hex(5, 2) gives "05", while a larger value keeps
// all its digits.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The endpoints a configuration descriptor names, in order.
std::vector<EndpointSpec> EndpointsOf(const Bytes& configuration) {
    std::vector<EndpointSpec> out;
    // Steps from descriptor to descriptor by the length in each one's first byte. A length under 2
    // ends the walk; 0 would otherwise keep it in place forever.
    for (std::size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2;
         at += configuration[at]) {
        // Type 5 is an endpoint descriptor, and seven bytes must be present because e[6] is read
        // below. `continue` still runs the loop's step, so other descriptors are passed over.
        if (configuration[at + 1] != 5 || configuration[at] < 7 || at + 7 > configuration.size()) {
            continue;
        }
        const std::uint8_t* e = &configuration[at];
        // The maximum packet size is little-endian: bytes 00 02 make 512.
        out.push_back({e[2], e[3], static_cast<std::uint16_t>(e[4] | e[5] << 8), e[6]});
    }
    return out;
}

// The HID class descriptor inside a configuration, if it has one.
std::optional<Bytes> HidDescriptorOf(const Bytes& configuration) {
    // The same walk as in EndpointsOf. A HID descriptor whose length runs past the end is not
    // returned, and the step then carries `at` beyond the end and finishes the loop.
    for (std::size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2;
         at += configuration[at]) {
        if (configuration[at + 1] == kDescriptorHid &&
            at + configuration[at] <= configuration.size())
            return Bytes(
                configuration.begin() + static_cast<std::ptrdiff_t>(at),
                configuration.begin() + static_cast<std::ptrdiff_t>(at + configuration[at]));
    }
    return std::nullopt;
}

}  // namespace

// `maxLun` is the highest LUN accepted, not a count. The size and signature are tested first, so
// the fixed offsets read below exist.
std::optional<CommandWrapper> ParseCommandWrapper(const Bytes& bytes, int maxLun) {
    if (bytes.size() != kWrapperLength || std::memcmp(bytes.data(), "USBC", 4) != 0)
        return std::nullopt;
    CommandWrapper w;
    w.tag = Le32(&bytes[4]);
    w.length = Le32(&bytes[8]);
    w.in = (bytes[12] & 0x80) != 0;
    w.lun = bytes[13] & 0x0F;
    // Five bits can hold up to 31, so the test below still has to refuse lengths above 16.
    const std::uint8_t cdbLength = bytes[14] & 0x1F;
    // Reserved bits set, a LUN the device does not have or a command block of
    // no or impossible length make the wrapper not meaningful.
    if ((bytes[12] & 0x7F) != 0 || (bytes[13] & 0xF0) != 0 || w.lun > maxLun || cdbLength < 1 ||
        cdbLength > 16) {
        return std::nullopt;
    }
    // The drive's commands are 12 bytes long; longer blocks lose their tail.
    std::copy_n(&bytes[15], std::min<std::size_t>(cdbLength, w.cdb.size()), w.cdb.begin());
    // A shorter command block leaves the rest of cdb at zero: 6 bytes fill cdb[0] to cdb[5] only.
    return w;
}

DriveGadget::DriveGadget(platform::sim::SimPlatform& machine, std::string serial, Log log)
    : machine_(machine), serial_(std::move(serial)), log_(std::move(log)) {}

// The HID handle is opened by the first SetReport, so it may never have become valid. The machine
// is held by reference and must outlive the gadget.
DriveGadget::~DriveGadget() {
    if (hid_.Valid()) machine_.hid().CloseHid(hid_);
    if (hub_.Valid()) machine_.usb().CloseUsbHub(hub_);
}

// The log callback runs on whichever loop's thread speaks, and sometimes with stateMutex_ held
// (Lost, SetConfiguration), so it must not call TakeInput or Stop.
void DriveGadget::Say(const std::string& line) {
    if (log_) log_(line);
}

bool DriveGadget::Attach(std::string* error) {
    // The drive's index in the machine's list decides its port on the bus, so it is kept beyond
    // the block that reads the store.
    int position = -1;
    {
        platform::sim::MachineStore store(machine_.MachineDir());
        platform::sim::MachineStore::Guard guard(store, false);
        const auto& drives = store.Drives().drives;
        for (std::size_t i = 0; i < drives.size(); ++i) {
            if (drives[i].serial == serial_) position = static_cast<int>(i);
        }
        const platform::sim::LoadedDrive* drive = store.Drive(serial_);
        if (position < 0 || drive == nullptr) {
            *error = "no drive " + serial_ + " on the machine in " + machine_.MachineDir().string();
            return false;
        }
        const platform::sim::DriveRecord& record = drives[static_cast<std::size_t>(position)];
        // Two flags can take a drive off the bus: the machine's record of the plug and the drive's
        // own state.
        if (!record.plugged || drive->state.unplugged) {
            *error = "drive " + serial_ + " is unplugged (svasim plug)";
            return false;
        }
        // What later calls need is copied into members here, as the store and its guard end with
        // this block.
        config_ = drive->state.config;
        hidIdentity_ = drive->state.hidIdentity;
        // Marks the plugging this gadget stands for; StillPlugged compares it and RunCommand is
        // given it.
        plugCount_ = record.plugCount;
        // Units in slots 0 and 1 give 1, the highest LUN, which is also the form Get Max LUN is
        // answered in. A drive without units gives 0.
        maxLun_ = 0;
        for (const platform::sim::UnitRecord& unit : record.units)
            maxLun_ = std::max(maxLun_, unit.slot);
    }
    const auto place = platform::sim::SimUsbBus::PortOfPosition(position);
    if (place) hub_ = machine_.usb().OpenUsbHub(place->hubName, nullptr);
    // Covers both a position without a port and a hub that would not open.
    if (!hub_.Valid()) {
        *error = "drive " + serial_ + " has no port on the machine's bus";
        return false;
    }
    hubPort_ = place->port;
    return true;
}

// A drive that is plugged in now but has another plug count than Attach read counts as gone, so a
// replug ends this gadget's session.
bool DriveGadget::StillPlugged() {
    platform::sim::MachineStore store(machine_.MachineDir());
    platform::sim::MachineStore::Guard guard(store, false);
    const platform::sim::DriveRecord* record = store.Drives().Find(serial_);
    const platform::sim::LoadedDrive* drive = store.Drive(serial_);
    return record != nullptr && record->plugged && record->plugCount == plugCount_ &&
           drive != nullptr && !drive->state.unplugged;
}

std::unique_lock<std::mutex> DriveGadget::Stop() {
    {
        // The flag changes under the mutex so that a loop cannot test it, miss the notification
        // and then sleep. The mutex is released before work_ is taken: SetReport locks work_ first
        // and stateMutex_ second, and holding them the other way round could deadlock.
        std::lock_guard<std::mutex> lock(stateMutex_);
        stopping_ = true;
    }
    stateChanged_.notify_all();
    // Blocks until a running command or report exchange gives up work_. The caller has to keep the
    // returned lock, or new work can start.
    return std::unique_lock<std::mutex>(work_);
}

// ---------------------------------------------------------------- endpoint 0

Next DriveGadget::OnEvent(const GadgetEvent& event) {
    if (event.kind == GadgetEvent::Kind::kConnect) Say("connected");
    if (event.kind != GadgetEvent::Kind::kControl) return Next::kContinue;
    return Control(event.setup);
}

bool DriveGadget::Reply(const SetupPacket& setup, Bytes answer) {
    // The host never gets more than it asked for: an 18-byte descriptor with wLength 8 goes out as
    // 8 bytes without a zero-length packet, and with wLength 255 as 18 bytes with one permitted.
    if (answer.size() > setup.wLength) answer.resize(setup.wLength);
    // Less than asked ends with a short packet, as on the bulk pipe.
    return port_->Ep0Write(answer, answer.size() < setup.wLength) >= 0;
}

bool DriveGadget::Ack() {
    Bytes none;
    return port_->Ep0Read(&none, 0) >= 0;
}

// A stall is an answer to the host, not a failure of the loop, hence kContinue.
Next DriveGadget::Stall(const SetupPacket& setup) {
    Say("ep0: stall " + Hex(setup.bmRequest, 2) + " " + Hex(setup.bRequest, 2) + " " +
        Hex(setup.wValue, 4) + " " + Hex(setup.wIndex, 4) + " " + std::to_string(setup.wLength));
    port_->Ep0Stall();
    return Next::kContinue;
}

Next DriveGadget::Control(const SetupPacket& s) {
    const std::uint8_t type = s.bmRequest;
    // Masking with 0x60 leaves 0x20 for class requests and 0 for standard ones; what remains, such
    // as vendor requests at 0x40, is stalled.
    if ((type & 0x60) == 0x20) return ClassRequest(s);
    if ((type & 0x60) != 0) return Stall(s);
    // A case returns only when direction and, where it matters, recipient fit; otherwise it breaks
    // out to the stall at the end.
    switch (s.bRequest) {
        case kGetDescriptor:
            if (type == kStandardIn || type == kInterfaceIn) return GetDescriptor(s);
            break;
        case kSetConfiguration:
            if (type == kStandardOut) return SetConfiguration(s);
            break;
        case kGetConfiguration:
            if (type == kStandardIn) {
                std::lock_guard<std::mutex> lock(stateMutex_);
                Reply(s, {static_cast<std::uint8_t>(configured_ ? 1 : 0)});
                return Next::kContinue;
            }
            break;
        case kGetStatus:
            if ((type & 0x80) != 0) {
                Reply(s, {0, 0});
                return Next::kContinue;
            }
            break;
        case kGetInterface:
            if (type == kInterfaceIn) {
                Reply(s, {0});
                return Next::kContinue;
            }
            break;
        case kSetInterface:
        case kClearFeature:
        case kSetFeature:
            if ((type & 0x80) == 0) {  // one setting of each interface; no features to keep
                Ack();
                return Next::kContinue;
            }
            break;
        default:
            break;
    }
    return Stall(s);
}

Next DriveGadget::ClassRequest(const SetupPacket& s) {
    // Bulk-only and HID class requests share the same bmRequest values, so the interface in wIndex
    // tells them apart. Without the HID identity, `hid` is false for any interface.
    const bool hid = hidIdentity_ && (s.wIndex & 0xFF) == kHidInterface;
    if (s.bmRequest == kClassOut && s.bRequest == kBotReset && !hid && s.wLength == 0) {
        // Reset recovery: the next wrapper starts afresh.
        awaitingReset_ = false;
        Say("bulk-only reset");
        Ack();
        return Next::kContinue;
    }
    if (s.bmRequest == kClassIn && s.bRequest == kGetMaxLun && !hid) {
        Reply(s, {static_cast<std::uint8_t>(maxLun_)});
        return Next::kContinue;
    }
    if (s.bmRequest == kClassOut && hid && s.bRequest == kHidSetReport) return SetReport(s);
    // Acknowledged only; the idle rate and protocol are not stored.
    if (s.bmRequest == kClassOut && hid &&
        (s.bRequest == kHidSetIdle || s.bRequest == kHidSetProtocol)) {
        Ack();
        return Next::kContinue;
    }
    return Stall(s);
}

// Asks the simulated port as a host would, so the request itself can act on the drive, as the
// switch strings do. Callers stall when nothing comes back.
std::optional<Bytes> DriveGadget::BusDescriptor(std::uint16_t wValue, std::uint16_t wIndex,
                                                std::uint16_t wLength) {
    platform::UsbSetupPacket setup;
    setup.wValue = wValue;
    setup.wIndex = wIndex;
    setup.wLength = wLength;
    return machine_.usb().GetUsbDescriptorFromPort(hub_, hubPort_, setup);
}

Next DriveGadget::GetDescriptor(const SetupPacket& s) {
    // wValue carries the type in its high byte and the index in its low one: 0x0305 is string 5.
    const std::uint8_t type = static_cast<std::uint8_t>(s.wValue >> 8);
    const std::uint8_t index = static_cast<std::uint8_t>(s.wValue);
    if (s.bmRequest == kInterfaceIn) {
        // The HID interface's own descriptors.
        if (!hidIdentity_ || (s.wIndex & 0xFF) != kHidInterface) return Stall(s);
        if (type == kDescriptorReport) {
            Reply(s, platform::sim::HidReportDescriptor(config_.hidInputLength,
                                                        config_.hidOutputLength));
            return Next::kContinue;
        }
        if (type == kDescriptorHid) {
            // The HID descriptor has no request of its own on the simulated port, so the whole
            // first configuration (0x0200, longest length) is fetched and searched.
            const auto configuration = BusDescriptor(0x0200, 0, 0xFFFF);
            const auto hid = configuration ? HidDescriptorOf(*configuration) : std::nullopt;
            if (!hid) return Stall(s);
            Reply(s, *hid);
            return Next::kContinue;
        }
        return Stall(s);
    }
    // The drive's port answers device, configuration and string requests,
    // with the length asked for.
    const auto answer = BusDescriptor(s.wValue, s.wIndex, s.wLength);
    if (!answer) return Stall(s);
    if (port_->Ep0Write(*answer, answer->size() < s.wLength) < 0) return Next::kContinue;
    // Checked after the answer has been written, so that the host has its string before the device
    // leaves the bus.
    if (type == kDescriptorString && (index == 5 || index == 6)) {
        Say("ep0: switch string " + std::to_string(index) +
            " wLength=" + std::to_string(s.wLength));
        if (SwitchedNow()) {
            Say("the drive switched to its HID identity: leaving the bus");
            return Next::kReenumerate;
        }
    }
    return Next::kContinue;
}

bool DriveGadget::SwitchedNow() {
    // Compares the identity Attach read with the drive's present one. A gadget attached in the HID
    // identity has no switch left to report; hidIdentity_ itself changes only in Attach.
    if (hidIdentity_) return false;
    platform::sim::MachineStore store(machine_.MachineDir());
    platform::sim::MachineStore::Guard guard(store, false);
    const platform::sim::LoadedDrive* drive = store.Drive(serial_);
    return drive != nullptr && drive->state.hidIdentity;
}

Next DriveGadget::SetConfiguration(const SetupPacket& s) {
    // Held while endpoints are replaced, so that ServeCommand cannot wake to a half-built
    // configuration. It is released before the host is answered.
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (s.wValue != 1) {
        // Configuration 0: the endpoints stay as they are until the next one.
        lock.unlock();
        Ack();
        return Next::kContinue;
    }
    // Fetched before the old endpoints are disabled, so a stall here leaves them working.
    const auto configuration = BusDescriptor(0x0200, 0, 0xFFFF);
    if (!configuration) {
        lock.unlock();
        return Stall(s);
    }
    // Configured again (after a reset of the device): the endpoints start
    // afresh, and a transfer still waiting on the old ones ends.
    for (int* handle : {&bulkIn_, &bulkOut_, &interruptIn_}) {
        if (*handle >= 0) port_->EpDisable(*handle);
        *handle = -1;
    }
    for (const EndpointSpec& e : EndpointsOf(*configuration)) {
        const int handle = port_->EpEnable(e);
        if (handle < 0) {
            Say("cannot enable endpoint " + Hex(e.endpointAddress, 2) + ": error " +
                std::to_string(handle));
            lock.unlock();
            return Stall(s);
        }
        // Address bit 0x80 means IN, and the low two attribute bits are 2 for bulk and 3 for
        // interrupt: address 0x81 with attributes 2 becomes bulkIn_.
        const bool in = (e.endpointAddress & 0x80) != 0;
        if ((e.attributes & 3) == 2 && in) bulkIn_ = handle;
        if ((e.attributes & 3) == 2 && !in) bulkOut_ = handle;
        if ((e.attributes & 3) == 3 && in) interruptIn_ = handle;
        if ((e.attributes & 3) == 2) bulkPacket_ = e.maxPacketSize;
    }
    // bMaxPower counts units of 2 mA.
    port_->VbusDraw(configuration->size() > 8 ? (*configuration)[8] * 2u : 100u);
    port_->Configure();
    // An interrupt endpoint is optional, but ServeCommand needs both bulk pipes before it may
    // start.
    configured_ = bulkIn_ >= 0 && bulkOut_ >= 0;
    // The new number is what lets ServeCommand go on after Lost: a failure in configuration 1
    // blocks it until this reaches 2. The first configuration is 1, which differs from the initial
    // failed value of 0.
    ++configuration_;
    awaitingReset_ = false;
    lock.unlock();
    stateChanged_.notify_all();
    Ack();
    Say("configured");
    return Next::kContinue;
}

// ---------------------------------------------------------------- HID

Next DriveGadget::SetReport(const SetupPacket& s) {
    Bytes payload;
    // The payload is read before work_ is taken, so a command on the bulk pipe does not wait for
    // the host's data stage.
    if (port_->Ep0Read(&payload, s.wLength) < 0) return Next::kContinue;
    // Unnumbered reports travel without their ID byte; the machine's HID face
    // takes them with it, 0.
    Bytes report(config_.hidOutputLength, 0);
    // Byte 0 stays the report ID. With an output length of 65, up to 64 payload bytes land at
    // offsets 1 to 64; a longer payload is cut and a shorter one is padded with zeros.
    std::copy_n(payload.begin(), std::min(payload.size(), report.size() - 1), report.begin() + 1);

    std::lock_guard<std::mutex> work(work_);
    {
        // Reports the host never fetched answer an exchange it gave up: the
        // drive forgets them when the host speaks again, as its HID face does.
        std::lock_guard<std::mutex> lock(stateMutex_);
        input_.clear();
    }
    platform::Hid& hid = machine_.hid();
    // Opened on the first report and kept for later ones until the destructor closes it.
    if (!hid_.Valid()) {
        const auto path = platform::sim::SimHidDevices::PathOf(serial_, emu::HidVendorId(config_),
                                                               emu::HidProductId(config_));
        hid_ = hid.OpenHid(path, nullptr);
        if (!hid_.Valid()) return Next::kLeave;
    }
    const auto written = hid.HidWrite(hid_, report.data(), report.size(), 0);
    if (written.error == platform::kErrorDeviceNotConnected) return Next::kLeave;
    if (written.error != 0) {
        Say("HID output report refused: error " + std::to_string(written.error));
        return Next::kContinue;
    }
    std::deque<Bytes> reports;
    // Collects reports until a read fails. A disconnect ends the gadget; any other error is taken
    // as the end of this exchange's reports.
    for (;;) {
        Bytes in(config_.hidInputLength, 0);
        const auto read = hid.HidRead(hid_, in.data(), in.size(), 0);
        if (read.error == platform::kErrorDeviceNotConnected) return Next::kLeave;
        if (read.error != 0) break;
        // Without its ID byte on the bus; a short report stays short.
        in.resize(read.transferred);
        // A transfer of 65 bytes is queued as 64. An empty one has no ID byte to skip, and begin()
        // + 1 would lie past its end.
        reports.emplace_back(in.begin() + (in.empty() ? 0 : 1), in.end());
    }
    Say("hid: output report of " + std::to_string(payload.size()) +
        " bytes: " + std::to_string(reports.size()) + " input reports" +
        (reports.empty() ? ""
                         : ", the last of " + std::to_string(reports.back().size()) + " bytes"));
    {
        // The batch is queued under one lock, after the reading is done, so TakeInput sees its
        // reports in order and is not held up by the drive.
        std::lock_guard<std::mutex> lock(stateMutex_);
        for (auto& r : reports) input_.push_back(std::move(r));
    }
    stateChanged_.notify_all();
    return Next::kContinue;
}

bool DriveGadget::TakeInput(Bytes* report, bool wait) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    // Without `wait` the call returns at once. Reports still queued when the gadget stops are
    // handed out first; false after a wait means the queue is empty and the gadget is stopping.
    if (wait) stateChanged_.wait(lock, [this] { return stopping_ || !input_.empty(); });
    if (input_.empty()) return false;
    *report = std::move(input_.front());
    input_.pop_front();
    return true;
}

// ---------------------------------------------------------------- bulk-only transport

void DriveGadget::Halt() {
    // Not a meaningful wrapper: both pipes stall until the host's reset recovery.
    awaitingReset_ = true;
    // awaitingReset_ is already set at this point, so ServeCommand refuses even a well-formed
    // wrapper until a bulk-only reset or a new configuration clears it.
    port_->EpSetHalt(bulkIn_);
    port_->EpSetHalt(bulkOut_);
}

Next DriveGadget::Answer(std::uint32_t tag, std::uint32_t residue, std::uint8_t status,
                         std::uint64_t configuration) {
    Bytes csw(kStatusLength, 0);
    std::memcpy(csw.data(), "USBS", 4);
    // The host matches the status to its command by this tag, so it is returned exactly as
    // received.
    PutLe32(&csw[4], tag);
    PutLe32(&csw[8], residue);
    csw[12] = status;
    // 13 bytes are always a short packet, so no zero-length one is needed to end the transfer.
    return port_->EpWrite(bulkIn_, csw, false) < 0 ? Lost(configuration) : Next::kContinue;
}

Next DriveGadget::Lost(std::uint64_t configuration) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Stop and a lost host both show up as a failed transfer; only the first ends the loop.
    if (stopping_) return Next::kLeave;
    Say("bulk: transfer failed; waiting for the host to configure the device again");
    // Records the configuration the command began in, not the current one. If the host has already
    // moved from 1 to 2, the wait in ServeCommand passes at once.
    failedConfiguration_ = configuration;
    return Next::kContinue;
}

Next DriveGadget::ServeCommand() {
    std::uint64_t configuration = 0;
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateChanged_.wait(lock, [this] {
            return stopping_ || (configured_ && configuration_ != failedConfiguration_);
        });
        if (stopping_) return Next::kLeave;
        // Copied at the start, so that a later failure is charged to this configuration even if
        // the host sets a new one meanwhile.
        configuration = configuration_;
    }
    Bytes bytes;
    // Reads up to a full packet rather than 31 bytes, so an overlong wrapper shows its real size
    // and is refused by the parser.
    if (port_->EpRead(bulkOut_, &bytes, bulkPacket_) < 0) return Lost(configuration);
    const auto wrapper = ParseCommandWrapper(bytes, maxLun_);
    if (!wrapper || awaitingReset_) {
        Say("bulk: not a meaningful command wrapper (" + std::to_string(bytes.size()) +
            " bytes): stalled");
        Halt();
        return Next::kContinue;
    }
    const CommandWrapper& w = *wrapper;
    // RunCommand's direction codes: 0 is host to drive, 1 is drive to host, 2 is no data. The
    // wrapper's direction flag is ignored when the length is 0.
    const int direction = w.length == 0 ? 2 : w.in ? 1 : 0;
    Bytes data(w.length, 0);
    if (direction == 0) {
        Bytes received;
        if (port_->EpRead(bulkOut_, &received, w.length) < 0) return Lost(configuration);
        // The buffer already has the full length the wrapper announced, so a short transfer from
        // the host leaves zeros at its end.
        std::copy(received.begin(), received.end(), data.begin());
    }

    // Taken only after the host's data has arrived, so a slow host does not keep SetReport or Stop
    // waiting.
    std::unique_lock<std::mutex> work(work_);
    std::uint8_t status = kCswPassed;
    std::uint32_t moved = 0;
    auto kept = keptSense_.find(w.lun);
    if (w.cdb[0] == kRequestSense && kept != keptSense_.end()) {
        // The sense of the command that failed, kept for the host to fetch.
        moved = std::min<std::uint32_t>({w.length, w.cdb[4], 18});
        // Bounded by the wrapper's length, the allocation length in cdb[4] and the 18 bytes kept.
        // A host asking for 252 in both gets 18, with a residue of 234.
        std::copy_n(kept->second.begin(), moved, data.begin());
        // Sense is handed out once; a second REQUEST SENSE goes to the drive.
        keptSense_.erase(kept);
    } else {
        // Another command on this LUN makes the older sense stale; other LUNs keep theirs.
        keptSense_.erase(w.lun);
        emu::CommandResult result;
        // `error` tells whether the command could be run at all, while result.status is the
        // drive's own verdict on it; the two lead to different status wrappers below.
        const std::uint32_t error = machine_.RunCommand(
            serial_, plugCount_, w.lun, w.cdb.data(), direction,
            data.empty() ? nullptr : data.data(), w.length, emu::Via::kPassThrough, &result);
        Say("bulk: lun " + std::to_string(w.lun) + " cdb " + Hex(w.cdb[0], 2) + " " +
            Hex(w.cdb[1], 2) + " length " + std::to_string(w.length) + ": error " +
            std::to_string(error) + " status " + std::to_string(result.status) + " moved " +
            std::to_string(result.transferred));
        if (error == platform::kErrorDeviceNotConnected || result.unplugged) {
            Say("the drive left the bus");
            return Next::kLeave;
        }
        if (error != 0) {
            // The command never reached the drive: a phase error, after which
            // the host resets the device.
            work.unlock();
            // The host still expects a data stage, so an empty packet ends it before the status
            // follows.
            if (direction == 1 && port_->EpWrite(bulkIn_, {}, false) < 0)
                return Lost(configuration);
            return Answer(w.tag, w.length, kCswPhaseError, configuration);
        }
        // Capped because the residue is an unsigned subtraction that would wrap if more had moved
        // than was asked.
        moved = std::min(result.transferred, w.length);
        if (result.status != 0) status = kCswFailed;
        // Status 2 is CHECK CONDITION, the one that comes with sense data. Other non-zero statuses
        // fail the command without keeping any.
        if (result.status == 2) keptSense_[w.lun] = result.sense;
    }
    // Released before the writes to the host, which block until it reads.
    work.unlock();
    if (direction == 1) {
        // Less than asked ends with a short packet (a zero-length one when the
        // data fills its last packet).
        data.resize(moved);
        // With 4096 bytes asked and 512 moved on 512-byte packets, one full packet and a
        // zero-length one go out, and the residue below is 3584.
        if (port_->EpWrite(bulkIn_, data, moved < w.length) < 0) return Lost(configuration);
    }
    return Answer(w.tag, w.length - moved, status, configuration);
}

}  // namespace gadget
