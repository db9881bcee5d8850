/*
 * Finds the accepted USB SCSI units through libudev and answers lookups by device number. Units
 * compares the current names in a few sysfs folders with those stored at the last scan and walks
 * the device tree again when they differ. In a walk, Scan lists the SCSI devices, DescribeUnit
 * filters each one and gathers its nodes, and DescribeUsb adds the USB device above it. The stored
 * list is static, so all Topology objects share it behind one mutex, and callers receive copies.
 */
#include "platform/linux/Topology.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::linux {

namespace {

// The overloads let one deleter serve three handle types, each with its own unref call. unique_ptr
// does not call it for a null pointer, so failed udev calls can be wrapped directly.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// A missing attribute and an empty one both give an empty string. The copy is needed because the
// value belongs to the udev device and goes away with it.
std::string Attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    std::string s = v ? v : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The sysfs text is hex without a prefix, so "1234" gives 0x1234; a missing attribute gives 0.
std::uint16_t HexAttr(udev_device* d, const char* name) {
    return static_cast<std::uint16_t>(std::strtoul(Attr(d, name).c_str(), nullptr, 16));
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The children of `parent` in one subsystem, in sysfs order.
template <typename F>
void ForEachChild(udev* u, udev_device* parent, const char* subsystem, F&& f) {
    EnumeratePtr e(udev_enumerate_new(u));
    if (!e) return;
    // This matches the whole subtree and not just direct children, which is how hidraw nodes below
    // a USB interface and partitions below a disk are reached.
    udev_enumerate_add_match_parent(e.get(), parent);
    udev_enumerate_add_match_subsystem(e.get(), subsystem);
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        // The child is released at the end of each pass, so f must copy what it wants to keep.
        DevicePtr child(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
        // The match by parent also returns the parent itself, which is left out by comparing
        // paths.
        if (child &&
            udev_device_get_syspath(child.get()) != std::string(udev_device_get_syspath(parent)))
            f(child.get());
    }
}

UsbDevice DescribeUsb(udev* u, udev_device* usb) {
    UsbDevice out;
    out.syspath = udev_device_get_syspath(usb);
    out.serial = Attr(usb, "serial");
    out.vendorId = HexAttr(usb, "idVendor");
    out.productId = HexAttr(usb, "idProduct");
    out.bcdDevice = HexAttr(usb, "bcdDevice");
    out.busnum = std::atoi(Attr(usb, "busnum").c_str());
    out.devnum = std::atoi(Attr(usb, "devnum").c_str());
    if (const char* node = udev_device_get_devnode(usb)) out.usbfsNode = node;
    ForEachChild(u, usb, "hidraw", [&](udev_device* h) {
        if (const char* node = udev_device_get_devnode(h)) out.hidrawNodes.push_back(node);
    });
    // Sorted as text for a stable order, in which hidraw10 comes before hidraw2.
    std::sort(out.hidrawNodes.begin(), out.hidrawNodes.end());
    return out;
}

// Fills the unit from its scsi_device; false when it is not one of ours.
bool DescribeUnit(udev* u, udev_device* scsi, Unit* out) {
    // The returned device is owned by scsi and must not be released here, hence the bare pointer
    // instead of a DevicePtr.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(scsi, "usb", "usb_device");
    if (usb == nullptr) return false;
    out->model = Attr(scsi, "model");
    // Checked before the child walks, so a foreign disk costs little. On false the unit is already
    // partly filled and has to be discarded, as Scan does.
    if (!AcceptedModel(out->model)) return false;
    out->vendor = Attr(scsi, "vendor");
    out->scsiSyspath = udev_device_get_syspath(scsi);
    const std::string name = udev_device_get_sysname(scsi);  // host:channel:target:lun
    // The LUN follows the last colon: "3:0:0:1" gives 1.
    out->lun = std::atoi(name.substr(name.rfind(':') + 1).c_str());
    out->cdrom = Attr(scsi, "type") == "5";
    out->usb = DescribeUsb(u, usb);

    ForEachChild(u, scsi, "scsi_generic", [&](udev_device* sg) {
        // The first sg node found wins, and its path and number are stored together.
        if (const char* node = udev_device_get_devnode(sg); node && out->sgNode.empty()) {
            out->sgNode = node;
            out->sgDevnum = udev_device_get_devnum(sg);
        }
    });
    ForEachChild(u, scsi, "block", [&](udev_device* block) {
        const char* type = udev_device_get_devtype(block);
        const char* node = udev_device_get_devnode(block);
        if (type == nullptr || node == nullptr) return;
        if (std::string(type) == "disk") {
            out->diskNode = node;
            out->diskDevnum = udev_device_get_devnum(block);
            out->removable = Attr(block, "removable") == "1";
        } else if (std::string(type) == "partition") {
            // Both vectors grow together, so the same index in each means the same partition.
            out->partitions.push_back(node);
            out->partitionDevnums.push_back(udev_device_get_devnum(block));
        }
    });
    // A CD-ROM unit's medium can always be taken out.
    if (out->cdrom) out->removable = true;
    return true;
}

// The names in the sysfs folders that a unit's arrival, departure or new
// partition table changes.
std::string Signature() {
    std::string out;
    for (const char* folder : {"/sys/bus/scsi/devices", "/sys/class/block",
                               "/sys/class/scsi_generic", "/sys/bus/usb/devices"}) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder)) {
            while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        // readdir promises no order; without the sort, equal folders could give different text and
        // cause needless scans.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) out += name + '\n';
        // The form feed closes each folder's list, so a name that moves from one folder to the
        // next still changes the text. A folder that cannot be opened adds just this mark.
        out += '\f';
    }
    return out;
}

std::vector<Unit> Scan() {
    std::vector<Unit> units;
    UdevPtr u(udev_new());
    if (!u) return units;
    EnumeratePtr e(udev_enumerate_new(u.get()));
    if (!e) return units;
    udev_enumerate_add_match_subsystem(e.get(), "scsi");
    udev_enumerate_add_match_property(e.get(), "DEVTYPE", "scsi_device");
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        DevicePtr scsi(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        Unit unit;
        // A device that vanished after the listing yields a null pointer here and is skipped.
        if (scsi && DescribeUnit(u.get(), scsi.get(), &unit)) units.push_back(std::move(unit));
    }
    // Keeps the units of one drive side by side, LUN 0 before LUN 1; drives without a serial come
    // first.
    std::sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return a.usb.serial != b.usb.serial ? a.usb.serial < b.usb.serial : a.lun < b.lun;
    });
    return units;
}

}  // namespace

// Without a serial the last part of the syspath stands in, so such a drive gets another key when
// it is moved to another port.
std::string Unit::Key() const {
    std::string id = usb.serial;
    if (id.empty()) id = "@" + usb.syspath.substr(usb.syspath.rfind('/') + 1);
    return id + "/" + std::to_string(lun);
}

// INQUIRY bytes 16..31: "DISK" followed by one of our firmware names, or "PMAP"
// at the start.
bool AcceptedModel(const std::string& model) {
    // The text from index 4 on is compared by prefix, so "DISKPMAP1234" passes, also with more
    // characters behind it.
    if (model.size() > 4) {
        const std::string at20 = model.substr(4);
        for (const char* name : {"PMAP1234", "bNAND123", "FFAP1234"})
            if (StartsWith(at20, name)) return true;
    }
    return StartsWith(model, "PMAP");
}

std::vector<Unit> Topology::Units() const {
    static std::mutex mutex;
    static std::string signature;
    static std::vector<Unit> units;
    // Read before the scan on purpose: if a device arrives while Scan runs, the older text is
    // stored and the next call sees a difference and scans again. Taking it after the scan could
    // keep an outdated list.
    std::string now = Signature();
    std::lock_guard<std::mutex> lock(mutex);
    if (now != signature || now.empty()) {
        units = Scan();
        signature = std::move(now);
    }
    return units;
}

// Block and character devices number separately, so the same dev_t can name a disk and an sg node;
// the flag selects which to compare. The check for an empty sgNode keeps the default number 0 from
// matching. The unit is returned as a copy, since the list from Units ends with the loop.
std::optional<Unit> Topology::UnitOfDevice(dev_t devnum, bool block) const {
    for (Unit& unit : Units()) {
        if (block) {
            if (unit.diskDevnum == devnum) return unit;
            for (dev_t p : unit.partitionDevnums)
                if (p == devnum) return unit;
        } else if (!unit.sgNode.empty() && unit.sgDevnum == devnum) {
            return unit;
        }
    }
    return std::nullopt;
}

}  // namespace platform::linux
