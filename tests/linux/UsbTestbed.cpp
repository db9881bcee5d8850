/*
 * Presents the drives of a simulated machine as Linux USB devices, with a usbfs node and, while
 * the drive offers it, a hidraw node. PlugDrive finds the drive's port on the simulated bus and
 * ShowDrive publishes it there, using the base testbed for the storage part. Writes and control
 * transfers go to the simulated platform; where they may have changed the drive, FollowDrive
 * compares it with what is shown and takes it away or shows it anew. Nodes that are gone keep
 * their state so open files still get errors. One recursive mutex guards this state against the
 * test's thread and the testbed's.
 */
#include "UsbTestbed.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "platform/sim/HidReportDescriptor.h"
#include "platform/sim/MachineStore.h"
#include "platform/sim/SimHidDevices.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimUsbBus.h"

namespace linuxtest {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kPci[] = "/devices/pci0000:00/0000:00:14.0";
constexpr int kHidrawMajor = 243;

// Two lower-case digits per byte without separators, the form of umockdev's "H:" lines for binary
// attributes.
std::string Hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// sysfs attributes use the lower-case form; the kernel's HID device names and HID_ID use the
// upper-case one.
std::string Hex4(std::uint16_t v, bool upper = false) {
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", v);
    return text;
}

// Node name relative to /dev, with both numbers padded to three digits: bus 1 and device 7 give
// "bus/usb/001/007".
std::string Node3(int bus, int devnum) {
    char text[32];
    std::snprintf(text, sizeof text, "bus/usb/%03d/%03d", bus, devnum);
    return text;
}

// USB descriptors store 16-bit values low byte first: 0x6d, 0x04 reads as 0x046d. The caller must
// make sure that two bytes are there.
std::uint16_t Le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// The rejected text goes into the exception, because the records are assembled from many pieces
// and the message alone does not show which one was wrong.
void Add(UMockdevTestbed* tb, const std::string& text) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(tb, text.c_str(), &error)) {
        const std::string message = error ? error->message : "?";
        if (error) g_error_free(error);
        throw std::runtime_error("umockdev: " + message + "\n" + text);
    }
}

void Attach(UMockdevTestbed* tb, const std::string& node, UMockdevIoctlBase* handler) {
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(tb, node.c_str(), handler, &error)) {
        const std::string message = error ? error->message : "?";
        if (error) g_error_free(error);
        throw std::runtime_error("umockdev attach " + node + ": " + message);
    }
}

// A USB device record: the attributes the backend and libudev read.
std::string UsbDevice(const std::string& path, int bus, int devnum, const Bytes& descriptors,
                      const std::string& speed, int maxchild, const std::string& serial) {
    // `descriptors` must begin with the device descriptor; the vendor ID, product ID and release
    // number are read from its offsets 8, 10 and 12, so the text attributes always agree with the
    // binary one.
    const std::uint16_t vid = Le16(&descriptors[8]), pid = Le16(&descriptors[10]);
    std::string s = "P: " + path + "\nN: " + Node3(bus, devnum) + "\n";
    s += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/" + Node3(bus, devnum) + "\n";
    // Cuts the padded bus number out of the node name: "bus/usb/001/007" from position 8 gives
    // "001".
    s += "E: BUSNUM=" + std::string(Node3(bus, devnum)).substr(8, 3) + "\n";
    s += "A: idVendor=" + Hex4(vid) + "\nA: idProduct=" + Hex4(pid) + "\n";
    s += "A: bcdDevice=" + Hex4(Le16(&descriptors[12])) + "\n";
    s += "A: bDeviceClass=" + Hex(Bytes{descriptors[4]}) + "\n";
    s += "A: busnum=" + std::to_string(bus) + "\nA: devnum=" + std::to_string(devnum) + "\n";
    s += "A: speed=" + speed + "\nA: maxchild=" + std::to_string(maxchild) + "\n";
    s += "A: bConfigurationValue=1\nA: bmAttributes=e0\n";
    // A device without a serial gets no such attribute at all, which a reader can tell from an
    // empty one.
    if (!serial.empty()) s += "A: serial=" + serial + "\n";
    s += "H: descriptors=" + Hex(descriptors) + "\n\n";
    return s;
}

// The root hub and the external hubs share these bytes, so they all show the same vendor and
// product ID; they differ in path, device number and port count.
Bytes HubDescriptors() {
    return {18, 1, 0, 2, 9, 0,  1, 64, 0x6b, 0x1d, 0x02, 0x00, 0x00, 0x06, 3,
            2,  1, 1, 9, 2, 25, 0, 1,  1,    0,    0xe0, 0,    9,    4,    0,
            0,  1, 9, 0, 0, 0,  7, 5,  0x81, 3,    4,    0,    12};
}

}  // namespace

// ---------------------------------------------------------------- state

struct UsbTestbed::Client {
    // Reports waiting for this open file. While the node is present, each queued report has one
    // doorbell byte in the node's PTY, so poll() reports data just as long as something can be
    // read.
    std::deque<Bytes> queue;
};

// One hidraw node of a drive as long as it stays on the bus; a node that went
// away keeps answering its open files with the errors of a removed device.
struct HidFace {
    UsbTestbed* bed = nullptr;
    UsbTestbed::Drive* drive = nullptr;
    // Named after a counter that moves on with each arrival, so a drive that comes back gets a
    // different node.
    std::string node;                             // "/dev/hidraw3"
    std::string interfacePath, hidPath, rawPath;  // below /sys
    UMockdevIoctlBase* handler = nullptr;
    // Both ends of the PTY behind the node. Clients open the slave side; writing to the master
    // makes it readable for them, and the slave opened here serves to take such bytes out again.
    int master = -1, slave = -1;
    // Set once and never reset: a drive that returns gets a new HidFace, while files opened on
    // this one go on failing.
    bool gone = false;
    // One handle on the simulated drive for every open file of the node: the
    // drive sees one host, as the kernel's HID driver is one host. (umockdev
    // reports a closed file late, so a handle per file would keep the drive's
    // exchange lock after its file is gone.)
    platform::HidHandle sim;
    // Keyed by umockdev's client object. An entry appears with a file's first read or write and
    // goes away in OnVanished.
    std::map<UMockdevIoctlClient*, UsbTestbed::Client> clients;
    Bytes descriptor;
};

// Belongs to one appearance of the drive on the bus. Earlier ones are kept, since their handlers
// still carry a pointer to them as signal data.
struct UsbFace {
    UsbTestbed* bed = nullptr;
    UsbTestbed::Drive* drive = nullptr;
    UMockdevIoctlBase* handler = nullptr;
};

struct UsbTestbed::Drive {
    std::string serial;
    std::string port;  // sysfs name, "1-1"
    std::string path;  // sysfs path of the USB device
    int bus = 1;
    int devnum = 0;
    bool shown = false;
    // What the records currently claim, kept so that FollowDrive can tell whether the simulated
    // drive has changed since.
    std::uint16_t vidShown = 0, pidShown = 0;
    bool hidShown = false;  // with its HID interface
    platform::HubHandle simHub;
    std::uint32_t simPort = 0;
    std::uint16_t inLength = 65, outLength = 65;
    bool holdNext = false;
    // Reports kept back, with the node they came from. The pointers stay good because hidFaces is
    // never shortened while the drive exists.
    std::vector<std::pair<HidFace*, Bytes>> held;
    int reenumerations = 0;
    // Held by pointer because the signal handlers keep the address of the face; growing the vector
    // moves the pointers and not the faces.
    std::vector<std::unique_ptr<HidFace>> hidFaces;  // the last one is current
    std::vector<std::unique_ptr<UsbFace>> usbFaces;
    // Null both before the first HID node and after the last one has gone, so a stale node is not
    // taken for the present one.
    HidFace* CurrentHid() {
        return hidFaces.empty() || hidFaces.back()->gone ? nullptr : hidFaces.back().get();
    }
};

// ---------------------------------------------------------------- hidraw

struct HidHandlers {
    // Makes the node readable and so wakes a client in poll(). The byte's value does not matter,
    // as OnRead takes the data from the queue and not from the PTY.
    static void Ring(HidFace& f) {
        const char bell = 'r';
        if (::write(f.master, &bell, 1) != 1) std::perror("doorbell");
    }
    // Takes back one doorbell byte. All open files of the node share the PTY, so one byte must go
    // for each report that leaves a queue, whoever it was meant for.
    static void Unring(HidFace& f) {
        char bell = 0;
        if (::read(f.slave, &bell, 1) != 1) std::perror("doorbell back");
    }

    // Moves what the drive has for this client into its queue (or into the
    // held reports), one doorbell byte per report.
    static void Collect(HidFace& f, UsbTestbed::Client& c) {
        platform::Hid& sim = f.bed->Drives().hid();
        UsbTestbed::Drive& d = *f.drive;
        bool heldAny = false;
        // Reads with a time-out of 0 until the drive has nothing more to give, so an answer of
        // several reports is gathered in one go.
        for (;;) {
            Bytes report(d.inLength);
            const auto t = sim.HidRead(f.sim, report.data(), report.size(), 0);
            // Losing the device is told apart from having no report: here the node is finished,
            // while any other error just ends the round.
            if (t.error == platform::kErrorDeviceNotConnected) {
                f.gone = true;
                break;
            }
            if (t.error != 0) break;
            report.resize(t.transferred);
            if (d.holdNext) {
                d.held.emplace_back(&f, std::move(report));
                heldAny = true;
                continue;
            }
            c.queue.push_back(std::move(report));
            Ring(f);
        }
        // Cleared after the loop, so all reports of one answer are held together. If the drive had
        // nothing to say this time, the request stays armed for the next write.
        if (heldAny) d.holdNext = false;
    }

    // Answers the two report descriptor queries and leaves every other request to umockdev by
    // returning FALSE. It takes no lock because the descriptor is set before the node is attached
    // and does not change afterwards.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto& f = *static_cast<HidFace*>(data);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        GError* error = nullptr;
        if (request == HIDIOCGRDESCSIZE) {
            UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
            if (size == nullptr) return FALSE;
            const int value = static_cast<int>(f.descriptor.size());
            std::memcpy(size->data, &value, sizeof value);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(size);
            return TRUE;
        }
        if (request == HIDIOCGRDESC) {
            UMockdevIoctlData* d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
            if (d == nullptr) return FALSE;
            auto* out = reinterpret_cast<hidraw_report_descriptor*>(d->data);
            out->size = static_cast<std::uint32_t>(f.descriptor.size());
            std::memcpy(out->value, f.descriptor.data(), f.descriptor.size());
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(d);
            return TRUE;
        }
        return FALSE;
    }

    // Passes one report to the simulated drive and collects the answer at once, so it is queued
    // before the client's write returns. The answer goes to the file that wrote.
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto& f = *static_cast<HidFace*>(data);
        std::lock_guard<std::recursive_mutex> lock(f.bed->mutex_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        UsbTestbed::Client& c = f.clients[client];
        platform::Hid& sim = f.bed->Drives().hid();
        UsbTestbed::Drive& d = *f.drive;
        // The handle is opened with the first write, using the IDs the drive was shown with. If
        // the drive has changed its identity meanwhile, the open fails and the node counts as
        // gone.
        if (!f.gone && !f.sim.Valid()) {
            const auto path =
                platform::sim::SimHidDevices::PathOf(d.serial, d.vidShown, d.pidShown);
            f.sim = sim.OpenHid(path, nullptr);
            if (!f.sim.Valid()) f.gone = true;
        }
        if (f.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        const auto t = sim.HidWrite(f.sim, arg->data, static_cast<std::size_t>(arg->data_len), 0);
        // A report the drive refuses as malformed fails this one write; the node stays usable.
        if (t.error == platform::kErrorInvalidParameter) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        if (t.error != 0) f.gone = true;
        if (!f.gone) Collect(f, c);
        // Covers a failed open or write as well as a drive that left while its answer was being
        // collected. In that last case the client gets ENODEV although the report did arrive. The
        // client is completed before FollowDrive takes the node away.
        if (f.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            f.bed->FollowDrive(d);
            return TRUE;
        }
        // Reports the full length, since a report is taken as a whole or not at all.
        umockdev_ioctl_client_complete(client, arg->data_len, 0);
        return TRUE;
    }

    // Never waits: an empty queue gives EAGAIN while the drive is there and EIO once it is gone,
    // so a client has to use poll() first.
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto& f = *static_cast<HidFace*>(data);
        std::lock_guard<std::recursive_mutex> lock(f.bed->mutex_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        UsbTestbed::Client& c = f.clients[client];
        if (c.queue.empty()) {
            umockdev_ioctl_client_complete(client, -1, f.gone ? EIO : EAGAIN);
            return TRUE;
        }
        Bytes report = std::move(c.queue.front());
        c.queue.pop_front();
        Unring(f);
        // Unnumbered: hidraw hands the report over without its ID byte.
        const std::size_t n =
            std::min<std::size_t>(report.size() - 1, static_cast<std::size_t>(arg->data_len));
        // Skips the ID byte, so a 65-byte report delivers 64 bytes. If the client's buffer is
        // smaller, the remainder is lost, because the report has already left the queue.
        std::memcpy(arg->data, report.data() + 1, n);
        umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
        return TRUE;
    }

    static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto& f = *static_cast<HidFace*>(data);
        std::lock_guard<std::recursive_mutex> lock(f.bed->mutex_);
        auto it = f.clients.find(client);
        if (it == f.clients.end()) return;
        // Takes back the doorbell bytes of reports nobody will read now; left in the PTY, they
        // would wake the other clients of the node for nothing.
        for (std::size_t i = 0; i < it->second.queue.size(); ++i) Unring(f);
        f.clients.erase(it);
    }
};

// ---------------------------------------------------------------- usbfs

struct UsbHandlers {
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto& u = *static_cast<UsbFace*>(data);
        // Control transfers are the one usbfs request handled here; the rest goes back to
        // umockdev.
        if (umockdev_ioctl_client_get_request(client) != USBDEVFS_CONTROL) return FALSE;
        std::lock_guard<std::recursive_mutex> lock(u.bed->mutex_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        GError* error = nullptr;
        UMockdevIoctlData* t =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), &error);
        if (t == nullptr) return FALSE;
        const auto* transfer = reinterpret_cast<const usbdevfs_ctrltransfer*>(t->data);
        UsbTestbed::Drive& d = *u.drive;
        std::optional<Bytes> answer;
        // Request type 0x80 with request 6 is the standard GET_DESCRIPTOR. The handler must also
        // belong to the latest face: a file still open on an earlier appearance of the drive must
        // not get answers from the present one.
        if (transfer->bRequestType == 0x80 && transfer->bRequest == 6 &&
            u.handler == d.usbFaces.back()->handler && d.shown) {
            platform::UsbSetupPacket setup;
            setup.wValue = transfer->wValue;
            setup.wIndex = transfer->wIndex;
            setup.wLength = transfer->wLength;
            answer = u.bed->Drives().usb().GetUsbDescriptorFromPort(d.simHub, d.simPort, setup);
        }
        if (!answer) {
            // As with the kernel, EPIPE stands for a stalled request, one the device does not
            // support, and ENODEV for a device that has left.
            umockdev_ioctl_client_complete(client, -1, d.shown ? EPIPE : ENODEV);
            g_object_unref(t);
            return TRUE;
        }
        if (!answer->empty()) {
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
                t, offsetof(usbdevfs_ctrltransfer, data), transfer->wLength, &error);
            if (buffer == nullptr) {
                g_object_unref(t);
                return FALSE;
            }
            std::memcpy(buffer->data, answer->data(), answer->size());
            g_object_unref(buffer);
        }
        // The drive answers first, then leaves the bus if that was the switch.
        u.bed->FollowDrive(d);
        // Completed after FollowDrive, so when the ioctl returns, a drive that switched is already
        // shown in its new form. The answer is a local copy and the faces are kept, so nothing
        // used here went away with the node.
        umockdev_ioctl_client_complete(client, static_cast<glong>(answer->size()), 0);
        g_object_unref(t);
        return TRUE;
    }
};

// ---------------------------------------------------------------- testbed

UsbTestbed::UsbTestbed(umockdev_harness::Testbed& base, const std::filesystem::path& machineDir)
    : base_(base),
      testbed_(base.Raw()),
      drives_(std::make_unique<platform::sim::SimPlatform>(machineDir)) {}

// Closes the handles on the simulated drives while drives_ still exists, then gives up this
// class's references to the handlers. Of the PTY just the slave end is closed, as that is the one
// opened here.
UsbTestbed::~UsbTestbed() {
    for (auto& [serial, d] : drivesBySerial_) {
        for (auto& f : d->hidFaces) {
            if (f->sim.Valid()) drives_->hid().CloseHid(f->sim);
            if (f->slave >= 0) ::close(f->slave);
        }
        if (d->simHub.Valid()) drives_->usb().CloseUsbHub(d->simHub);
    }
    // The testbed keeps its own reference to every attached handler.
    for (auto& [serial, d] : drivesBySerial_) {
        for (auto& f : d->hidFaces) g_object_unref(f->handler);
        for (auto& u : d->usbFaces) g_object_unref(u->handler);
    }
}

// Always bus 1, device 1. The port count is visible to readers as "maxchild".
void UsbTestbed::AddRootHub(int ports) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Add(testbed_, UsbDevice(std::string(kPci) + "/usb1", 1, 1, HubDescriptors(), "480", ports, ""));
}

namespace {
// The sysfs path of the device on `port`: below the path of its hub.
std::string PathOfPort(const std::string& port) {
    // Each dot in the port name marks one hub on the way. For "1-3.2" the path starts at usb1, the
    // dot adds "/1-3", and the end adds "/1-3.2"; "1-3" has no dot and lies directly below usb1.
    // The name must contain a dash.
    const auto dash = port.find('-');
    std::string path = std::string(kPci) + "/usb" + port.substr(0, dash);
    for (std::size_t at = port.find('.'); at != std::string::npos; at = port.find('.', at + 1)) {
        path += "/" + port.substr(0, at);
    }
    return path + "/" + port;
}
// The number before the dash, so "1-3.2" is on bus 1. std::stoi throws if the name does not start
// with a number.
int BusOfPort(const std::string& port) {
    return std::stoi(port.substr(0, port.find('-')));
}
}  // namespace

// The hub takes its device number from the same counter as drives and mice, so numbers are not
// shared between them.
void UsbTestbed::AddHub(const std::string& port, int ports) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Add(testbed_, UsbDevice(PathOfPort(port), BusOfPort(port), nextDevnum_++, HubDescriptors(),
                            "480", ports, ""));
}

// Publishes records alone: no handler is attached and no entry is made in drivesBySerial_, so the
// mouse can be found in sysfs but does not answer as a drive would.
void UsbTestbed::PlugMouse(const std::string& port) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int bus = BusOfPort(port);
    const Bytes descriptors = {18, 1, 0, 2,    0,  0, 0, 8,  0x6d, 0x04, 0x77, 0xc0, 0,
                               1,  1, 2, 0,    1,  9, 2, 34, 0,    1,    1,    0,    0xa0,
                               50, 9, 4, 0,    0,  1, 3, 1,  2,    0,    9,    0x21, 0x11,
                               1,  0, 1, 0x22, 46, 0, 7, 5,  0x81, 3,    4,    0,    10};
    const std::string path = PathOfPort(port);
    const int hidraw = nextHidraw_++;
    char hid[32];
    // The kernel names HID devices bus:vendor:product.sequence. The sequence counter is shared
    // with the drives, which keeps the names distinct even for equal IDs.
    std::snprintf(hid, sizeof hid, "0003:046D:C077.%04X", nextHidSeq_++);
    std::string s = UsbDevice(path, bus, nextDevnum_++, descriptors, "1.5", 0, "");
    // Three nested records follow, USB interface, HID device and hidraw node, each path extending
    // the one before. Readers climb from the hidraw node through these parents to find the USB
    // device.
    s += "P: " + path + "/" + port +
         ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
         "A: bInterfaceClass=03\n\n";
    s += "P: " + path + "/" + port + ":1.0/" + hid +
         "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000046D:0000C077\nE: HID_NAME=USB Optical Mouse\n"
         "E: HID_UNIQ=\n\n";
    s += "P: " + path + "/" + port + ":1.0/" + hid + "/hidraw/hidraw" + std::to_string(hidraw) +
         "\nN: hidraw" + std::to_string(hidraw) + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw" +
         std::to_string(hidraw) + "\nA: dev=" + std::to_string(kHidrawMajor) + ":" +
         std::to_string(hidraw) + "\n\n";
    Add(testbed_, s);
}

// Looks the drive up in the machine's table, opens the hub it hangs on and then shows it. `port`
// decides where Linux sees the drive, independently of its port on the simulated bus. Both
// exceptions are thrown before the drive is entered in drivesBySerial_.
void UsbTestbed::PlugDrive(const std::string& serial, const std::string& port) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto drive = std::make_unique<Drive>();
    drive->serial = serial;
    drive->port = port;
    drive->bus = BusOfPort(port);
    drive->path = PathOfPort(port);

    // Where the simulated bus has the drive: its place in the drive table
    // gives its port (root hub 0 ports 1-3, the external hub's 1-4, root hub 1).
    int position = -1;
    {
        platform::sim::MachineStore store(drives_->MachineDir());
        platform::sim::MachineStore::Guard guard(store, false);
        const auto& table = store.Drives().drives;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i].serial == serial) position = static_cast<int>(i);
        }
        if (const platform::sim::LoadedDrive* loaded = store.Drive(serial)) {
            // If the state cannot be loaded, the default lengths of 65 remain.
            drive->inLength = loaded->state.config.hidInputLength;
            drive->outLength = loaded->state.config.hidOutputLength;
        }
    }
    if (position < 0) throw std::runtime_error("no drive " + serial + " on the machine");
    const auto place = platform::sim::SimUsbBus::PortOfPosition(position);
    if (!place) throw std::runtime_error("drive " + serial + " has no port on the machine");
    drive->simPort = place->port;
    const std::string& hubName = place->hubName;
    drive->simHub = drives_->usb().OpenUsbHub(hubName, nullptr);
    // Taken before the pointer is moved into the map; the Drive object itself stays where it is,
    // so the reference remains good.
    Drive& d = *drive;
    drivesBySerial_[serial] = std::move(drive);
    // Returns quietly if the simulated port is not connected. The drive is then known but not
    // shown, and HidNode gives an empty string.
    ShowDrive(d);
}

// Reads the drive's descriptors from the simulated bus and publishes what they say, under a new
// device number. Callers hold mutex_. Handlers, records and attributes are set up first, the
// closing "add" event comes at the end.
void UsbTestbed::ShowDrive(Drive& d) {
    platform::UsbConnectionInformation info;
    if (!drives_->usb().GetUsbConnectionInformation(d.simHub, d.simPort, &info) ||
        !info.connected) {
        return;
    }
    platform::UsbSetupPacket setup;
    // The high byte of wValue is the descriptor type and the low byte its index: 0x0200 asks for
    // the first configuration, 0x0303 below for string 3. A length of 0xFFFF leaves room for the
    // whole configuration with its interfaces.
    setup.wValue = 0x0200;
    setup.wLength = 0xFFFF;
    const auto config = drives_->usb().GetUsbDescriptorFromPort(d.simHub, d.simPort, setup);
    setup.wValue = 0x0303;
    setup.wLength = 255;
    const auto serialString = drives_->usb().GetUsbDescriptorFromPort(d.simHub, d.simPort, setup);
    std::string serial;
    // A string descriptor starts with two header bytes, followed by UTF-16 with the low byte
    // first. Keeping the low bytes is enough for ASCII: 0x31 0x00 0x32 0x00 becomes "12". Without
    // an answer the serial stays empty.
    for (std::size_t at = 2; serialString && at + 1 < serialString->size(); at += 2) {
        serial += static_cast<char>((*serialString)[at]);
    }
    // Device descriptor first, configuration right behind it, which is the layout of the kernel's
    // "descriptors" file.
    Bytes descriptors(info.deviceDescriptor, info.deviceDescriptor + 18);
    if (config) descriptors.insert(descriptors.end(), config->begin(), config->end());
    d.vidShown = Le16(&descriptors[8]);
    d.pidShown = Le16(&descriptors[10]);
    // Byte 4 of a configuration descriptor is the number of interfaces. Two means that the HID
    // interface is present beside the storage one; the size check covers a short answer.
    const bool hid = config && config->size() > 4 && (*config)[4] == 2;
    d.hidShown = hid;
    // Every arrival gets a new number, as on a real bus, so the usbfs node of an earlier
    // appearance is not reused.
    d.devnum = nextDevnum_++;
    d.shown = true;

    // Handlers first: code that reacts to the arrival finds the nodes answering.
    auto usb = std::make_unique<UsbFace>();
    usb->bed = this;
    usb->drive = &d;
    usb->handler = umockdev_ioctl_base_new();
    // The raw pointer stays valid when the unique_ptr moves into usbFaces below, since the face
    // itself does not move.
    g_signal_connect(usb->handler, "handle-ioctl", G_CALLBACK(UsbHandlers::OnIoctl), usb.get());
    Attach(testbed_, "/dev/" + Node3(d.bus, d.devnum), usb->handler);
    d.usbFaces.push_back(std::move(usb));

    umockdev_harness::DriveSpec spec;
    spec.serial = d.serial;
    spec.vendorId = d.vidShown;
    spec.productId = d.pidShown;
    spec.usbName = d.port;
    // The parent is the device path without its last part: ".../usb1/1-3/1-3.2" gives
    // ".../usb1/1-3", the hub.
    spec.parentSyspath = "/sys" + d.path.substr(0, d.path.rfind('/'));
    // Must be the number used for the node attached above; otherwise the base testbed would derive
    // one from the port and create another node.
    spec.devnum = d.devnum;
    {
        platform::sim::MachineStore store(drives_->MachineDir());
        // The guard ends with this block, before AddDrive. That call sends INQUIRY through the
        // base's command handler, and a handler from MachineDrives opens its own guard on the
        // machine's store.
        platform::sim::MachineStore::Guard guard(store, false);
        if (const platform::sim::DriveRecord* record = store.Drives().Find(d.serial)) {
            for (const platform::sim::UnitRecord& unit : record->units) {
                umockdev_harness::UnitSpec u;
                u.lun = unit.slot;
                u.cdrom = unit.kind == emu::UnitKind::kCdrom;
                spec.units.push_back(u);
            }
        }
    }
    // Copied out, because the reference AddDrive returns ends with the next removal. The
    // attributes set below add to or replace the fixed ones from the base, such as its speed of
    // 480.
    const std::string sys = base_.AddDrive(spec).usbSyspath;
    umockdev_testbed_set_attribute_binary(testbed_, sys.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    umockdev_testbed_set_attribute(testbed_, sys.c_str(), "speed",
                                   info.speed == platform::kUsbHighSpeed ? "480" : "12");
    umockdev_testbed_set_attribute(testbed_, sys.c_str(), "maxchild", "0");
    umockdev_testbed_set_attribute(testbed_, sys.c_str(), "bConfigurationValue", "1");
    umockdev_testbed_set_attribute(testbed_, sys.c_str(), "bmAttributes", "80");
    umockdev_testbed_set_attribute(testbed_, sys.c_str(), "bDeviceClass", "00");

    if (hid) {
        auto face = std::make_unique<HidFace>();
        face->bed = this;
        face->drive = &d;
        const int n = nextHidraw_++;
        face->node = "/dev/hidraw" + std::to_string(n);
        // Built from the same lengths the reports are read with, so what a client learns from the
        // descriptor fits what OnRead delivers.
        face->descriptor = platform::sim::HidReportDescriptor(d.inLength, d.outLength);
        face->handler = umockdev_ioctl_base_new();
        g_signal_connect(face->handler, "handle-ioctl", G_CALLBACK(HidHandlers::OnIoctl),
                         face.get());
        g_signal_connect(face->handler, "handle-read", G_CALLBACK(HidHandlers::OnRead), face.get());
        g_signal_connect(face->handler, "handle-write", G_CALLBACK(HidHandlers::OnWrite),
                         face.get());
        g_signal_connect(face->handler, "client-vanished", G_CALLBACK(HidHandlers::OnVanished),
                         face.get());
        Attach(testbed_, face->node, face->handler);
        char hidName[32];
        std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", d.vidShown, d.pidShown,
                      nextHidSeq_++);
        // Interface 1; the base testbed has already made ":1.0", the storage interface.
        face->interfacePath = d.path + "/" + d.port + ":1.1";
        face->hidPath = face->interfacePath + "/" + hidName;
        face->rawPath = face->hidPath + "/hidraw/hidraw" + std::to_string(n);
        std::string s = "P: " + face->interfacePath +
                        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\n\n";
        s += "P: " + face->hidPath + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" +
             Hex4(d.vidShown, true) + ":0000" + Hex4(d.pidShown, true) +
             "\nE: HID_NAME=Strongbx Secure Drive\nE: HID_UNIQ=" + serial +
             "\nH: report_descriptor=" + Hex(face->descriptor) + "\n\n";
        s += "P: " + face->rawPath + "\nN: hidraw" + std::to_string(n) +
             "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + face->node +
             "\nA: dev=" + std::to_string(kHidrawMajor) + ":" + std::to_string(n) + "\n\n";
        Add(testbed_, s);
        // Possible just now, because the PTY behind the node is created when the records are
        // added.
        face->master = umockdev_testbed_get_dev_fd(testbed_, face->node.c_str());
        // Not blocking, so Unring cannot hang on an empty PTY, and O_NOCTTY keeps the terminal
        // from becoming the controlling one of the test process.
        face->slave = ::open(ptsname(face->master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // A terminal normally holds input back until a line is complete. Raw mode makes a single
        // doorbell byte readable at once; without it poll() would not wake up.
        termios raw{};
        ::tcgetattr(face->slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(face->slave, TCSANOW, &raw);
        d.hidFaces.push_back(std::move(face));
    }
    // The nodes just made have default permissions, so a wish expressed earlier has to be applied
    // again, and before the event below makes anyone open them.
    if (openToEveryone_) ApplyAccess();
    umockdev_testbed_uevent(testbed_, sys.c_str(), "add");
}

// Applies to what exists now and, through the stored flags, to drives shown later. With busNodes
// false, the usbfs nodes and the hidraw nodes stay as they are.
void UsbTestbed::OpenToEveryUserButSg(bool busNodes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    openToEveryone_ = true;
    openBusNodes_ = busNodes;
    ApplyAccess();
}

void UsbTestbed::ApplyAccess() {
    namespace fs = std::filesystem;
    const fs::path root = base_.RootDir();
    std::error_code ec;
    fs::permissions(root, fs::perms::all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Changing permissions follows links, and some of them may lead out of the testbed's
        // directory.
        if (it->is_symlink(ec)) continue;
        // Tied to the dev directory itself, so sysfs entries whose names begin with "sg" are
        // opened like the rest.
        const bool sg = name.rfind("sg", 0) == 0 && it->path().parent_path() == root / "dev";
        const bool bus = it->path().string().rfind((root / "dev" / "bus").string(), 0) == 0;
        if (sg || (bus && !openBusNodes_)) continue;
        fs::permissions(it->path(), fs::perms::all, fs::perm_options::add, ec);
    }
    // hidraw nodes are PTYs: their slave side lives in /dev/pts.
    for (auto& [serial, d] : drivesBySerial_) {
        if (!openBusNodes_) break;
        for (auto& f : d->hidFaces) {
            if (f->master >= 0 && !f->gone) ::chmod(ptsname(f->master), 0666);
        }
    }
}

// Takes the drive off the Linux side while its entry and faces stay, so ShowDrive can bring it
// back. The counter goes up whether or not that follows. Calling it for a drive that is not shown
// does nothing.
void UsbTestbed::RemoveDrive(Drive& d) {
    if (!d.shown) return;
    d.shown = false;
    ++d.reenumerations;
    // Must be asked before the loop, which marks all faces as gone and would leave nothing to
    // find.
    HidFace* current = d.CurrentHid();
    for (auto& f : d.hidFaces) {
        // Readers waiting in poll() wake up and read the error.
        if (!f->gone && !f->clients.empty()) HidHandlers::Ring(*f);
        for (auto& [client, c] : f->clients) c.queue.clear();
        f->gone = true;
    }
    if (current != nullptr) {
        // Children before parents: hidraw node, HID device, then the interface. The base testbed
        // removes the USB device above them afterwards.
        for (const std::string* path :
             {&current->rawPath, &current->hidPath, &current->interfacePath}) {
            const std::string sys = "/sys" + *path;
            umockdev_testbed_uevent(testbed_, sys.c_str(), "remove");
            umockdev_testbed_remove_device(testbed_, sys.c_str());
        }
    }
    base_.RemoveDrive(d.serial);
    PruneDanglingLinks();
}

// Deletes the links in sys/bus and sys/class whose device directories are gone, so a program
// listing a bus or class does not come across a removed drive.
void UsbTestbed::PruneDanglingLinks() {
    namespace fs = std::filesystem;
    const fs::path sys = base_.RootDir() / "sys";
    std::error_code ec;
    for (const char* top : {"bus", "class"}) {
        for (auto it = fs::recursive_directory_iterator(sys / top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_symlink looks at the link itself and exists at its target, so the two together
            // mean a link that leads nowhere.
            if (it->is_symlink(ec) && !fs::exists(it->path(), ec)) {
                fs::remove(it->path(), ec);
            }
        }
    }
}

// Compares the simulated drive with what is shown. A drive that left, or whose HID node failed, is
// removed and not shown again here; one that changed its product ID or gained or lost its HID
// interface is removed and shown anew. Callers hold mutex_.
void UsbTestbed::FollowDrive(Drive& d) {
    platform::UsbConnectionInformation info;
    const bool present =
        drives_->usb().GetUsbConnectionInformation(d.simHub, d.simPort, &info) && info.connected;
    const HidFace* face = d.hidFaces.empty() ? nullptr : d.hidFaces.back().get();
    if (!present || (face != nullptr && face->gone)) {
        RemoveDrive(d);
        return;
    }
    // Layout 2 drives keep their identity and only add the HID interface.
    platform::UsbSetupPacket setup;
    setup.wValue = 0x0200;
    // The configuration header alone, nine bytes, is enough to read the interface count at byte 4.
    setup.wLength = 9;
    const auto config = drives_->usb().GetUsbDescriptorFromPort(d.simHub, d.simPort, setup);
    const bool hid = config && config->size() > 4 && (*config)[4] == 2;
    if (d.shown && (Le16(&info.deviceDescriptor[10]) != d.pidShown || hid != d.hidShown)) {
        RemoveDrive(d);
        ShowDrive(d);
    }
}

// Arms Collect to keep back the reports of the drive's next answer. The client's write succeeds as
// usual, but its reads find nothing until ReleaseHeldReports. An unknown serial makes at() throw.
void UsbTestbed::HoldNextAnswer(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    drivesBySerial_.at(serial)->holdNext = true;
}

// Each file that has already read from or written to the node gets its own copy of every report,
// in the order they came. If there is no such file, the reports are dropped.
void UsbTestbed::ReleaseHeldReports(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Drive& d = *drivesBySerial_.at(serial);
    for (auto& [face, report] : d.held) {
        // Whoever holds the node open gets them, as the kernel queues them for every reader.
        for (auto& [client, c] : face->clients) {
            c.queue.push_back(report);
            HidHandlers::Ring(*face);
        }
    }
    d.held.clear();
}

// Empty for an unknown serial, a drive not shown at the moment, and a drive shown without its HID
// interface. The name changes when the drive is shown again, so ask anew after a switch.
std::string UsbTestbed::HidNode(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = drivesBySerial_.find(serial);
    if (it == drivesBySerial_.end() || !it->second->shown) return {};
    const HidFace* f = it->second->CurrentHid();
    return f ? f->node : std::string();
}

// Counts how often the drive was taken away since PlugDrive; an unknown serial gives 0.
int UsbTestbed::Reenumerations(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = drivesBySerial_.find(serial);
    return it == drivesBySerial_.end() ? 0 : it->second->reenumerations;
}

}  // namespace linuxtest
