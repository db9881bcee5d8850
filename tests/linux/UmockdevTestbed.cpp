/*
 * Builds the records of fake USB storage drives, loads them into umockdev and answers SG_IO on
 * their nodes. AddDrive goes through Build, which puts INQUIRY to the command handler, maps the
 * new sg and disk nodes to serial and LUN, and then loads the records. A client's SG_IO arrives on
 * the testbed's thread at OnIoctl; HandleSgIo decodes it and Run passes it to that same handler.
 * The mutex guards the handler, node map, planned failures and call counter, and is released
 * before the handler runs. MachineDrives supplies a handler backed by a simulated machine, so it
 * has to be installed before AddDrive asks the units anything.
 */
#include "UmockdevTestbed.h"

#include <scsi/sg.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/linux/LetterMap.h"
#include "platform/sim/MachineStore.h"
#include "platform/sim/SimPlatform.h"

namespace umockdev_harness {

namespace fs = std::filesystem;

namespace {

// Written without the leading /sys, as umockdev's "P:" lines expect. Build puts /sys in front for
// the syspaths it returns and cuts it off again for the records.
constexpr const char* kHostController = "/devices/pci0000:00/0000:00:14.0";
// Unusual major numbers keep the host's udev database out of the testbed.
constexpr int kDiskMajor = 65;
constexpr int kCdromMajor = 11;
constexpr int kSgMajor = 21;
constexpr int kUsbMajor = 189;
// Host and driver status codes as the Linux SCSI layer reports them in sg_io_hdr. HandleSgIo
// translates platform errors into the first three, and giveSense sets the last one when sense
// bytes were delivered.
constexpr std::uint8_t kDidNoConnect = 0x01;
constexpr std::uint8_t kDidTimeOut = 0x03;
constexpr std::uint8_t kDidError = 0x07;
constexpr std::uint8_t kDriverSense = 0x08;

// Pads to four lower-case digits, the form sysfs uses for USB IDs: 0x951 becomes "0951".
std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// Cleans a fixed-width INQUIRY field. The cut at the first NUL comes before the loop over trailing
// spaces, so blanks standing in front of a NUL go too: the eight bytes "Generic " become
// "Generic".
std::string Trimmed(const std::uint8_t* bytes, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(bytes), n);
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Takes the testbed's own disk counter, starting at 0. Index 0 becomes 16 and gives "sdq"; index
// 10 becomes 26, so the first letter is 'a' + 26 / 26 - 1 = 'a', the second 'a' + 0, and the name
// is "sdaa".
std::string DiskName(int index) {
    std::string name = "sd";
    // sdq onwards, as the kernel names the 17th disk and later (major 65).
    index += 16;
    if (index >= 26) name += static_cast<char>('a' + index / 26 - 1);
    name += static_cast<char>('a' + index % 26);
    return name;
}

// Collects one device record in umockdev's text form through chained calls. Str() ends it with a
// blank line, which separates records, so the results can simply be concatenated.
struct Record {
    std::ostringstream text;
    Record(const std::string& path, const std::string& subsystem) {
        text << "P: " << path << "\nE: SUBSYSTEM=" << subsystem << "\n";
    }
    // Returning a reference lets a chain run on a temporary Record. That works because Str()
    // copies the text before the full expression ends; do not keep the returned reference beyond
    // it.
    Record& E(const std::string& key, const std::string& value) {
        text << "E: " << key << "=" << value << "\n";
        return *this;
    }
    Record& A(const std::string& key, const std::string& value) {
        text << "A: " << key << "=" << value << "\n";
        return *this;
    }
    // Writes the node name together with everything udev derives from it, so the properties and
    // the sysfs "dev" attribute cannot disagree. Name "sdr" with 65 and 16 yields
    // DEVNAME=/dev/sdr, MAJOR=65, MINOR=16 and dev "65:16".
    Record& Node(const std::string& name, int major, int minor) {
        text << "N: " << name << "\n";
        E("DEVNAME", "/dev/" + name);
        E("MAJOR", std::to_string(major));
        E("MINOR", std::to_string(minor));
        A("dev", std::to_string(major) + ":" + std::to_string(minor));
        return *this;
    }
    std::string Str() const { return text.str() + "\n"; }
};

}  // namespace

// The kind, vendor, model and removable flag stay unset, so AddDrive fills them from the INQUIRY
// answer. LUNs are taken as given, without a check for duplicates.
DriveSpec MakeSpec(const std::string& serial, const std::vector<int>& luns) {
    DriveSpec spec;
    spec.serial = serial;
    for (int lun : luns) {
        UnitSpec unit;
        unit.lun = lun;
        spec.units.push_back(unit);
    }
    return spec;
}

// Fails early when the test was started without the preload library, since its device accesses
// would then go to the real system. The handler object is shared by all sg and disk nodes; `this`
// travels with the signal as user data.
Testbed::Testbed() {
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr || !umockdev_in_mock_environment()) {
        throw std::runtime_error("umockdev preload library is not loaded");
    }
    sgHandler_ = umockdev_ioctl_base_new();
    g_signal_connect(sgHandler_, "handle-ioctl", G_CALLBACK(&Testbed::OnIoctl), this);
}

// The testbed goes first because its thread calls OnIoctl with `this`; once that thread has
// stopped, the handler can be released.
Testbed::~Testbed() {
    g_object_unref(testbed_);  // stops the worker thread and removes the directory
    g_object_unref(sgHandler_);
}

// umockdev hands over a newly allocated string, so it is copied into the path before g_free.
fs::path Testbed::RootDir() const {
    gchar* dir = umockdev_testbed_get_root_dir(testbed_);
    fs::path out = dir;
    g_free(dir);
    return out;
}

// May be called while commands are running: Run works on its own copy, so a command already
// started finishes with the former handler and the next one gets the new handler. An empty handler
// makes the units look disconnected.
void Testbed::SetCommandHandler(CommandHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

// Copies the handler under the lock and calls it after the lock is gone. The mutex is not
// recursive, so a handler that called SetCommandHandler or FailNextSgIo would otherwise deadlock.
// Build calls this on the caller's thread and HandleSgIo on the testbed's, so a handler must cope
// with both.
std::uint32_t Testbed::Run(const std::string& serial, int lun, const std::uint8_t cdb[12],
                           int direction, std::uint8_t* data, std::uint32_t length,
                           emu::CommandResult* result) {
    CommandHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    if (!handler) return emu::kErrorDeviceNotConnected;
    return handler(serial, lun, cdb, direction, data, length, result);
}

// Turns a refused record into an exception. The message is copied before the GError that owns it
// is cleared.
void Testbed::AddRecords(const std::string& records) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, records.c_str(), &error)) {
        std::string message = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev record refused: " + message);
    }
}

void Testbed::Attach(const std::string& node, UMockdevIoctlBase* handler) {
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler, &error)) {
        std::string message = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach to " + node + ": " + message);
    }
}

// The returned reference points into drives_ and ends when the drive is removed or another one
// with the same serial is added. Use Drive() for a copy that outlives both.
const AddedDrive& Testbed::AddDrive(const DriveSpec& spec) {
    return Build(spec, true);
}

// Every value INQUIRY would supply is set here and askDrive is false, so building the stick sends
// no command. Its nodes still get the shared handler, so a later SG_IO on them reaches the command
// handler with this serial.
const AddedDrive& Testbed::AddForeignStick(const std::string& serial, const std::string& model,
                                           int port) {
    DriveSpec spec;
    spec.serial = serial;
    spec.port = port;
    spec.vendorId = 0x0951;
    spec.productId = 0x1666;
    UnitSpec unit;
    unit.vendor = "Generic";
    unit.model = model;
    unit.cdrom = false;
    unit.removable = true;
    spec.units.push_back(unit);
    return Build(spec, false);
}

// Parents first; each unit's nodes get their handler before the records
// appear, so code that reacts to the "add" finds them answering.
const AddedDrive& Testbed::Build(const DriveSpec& spec, bool askDrive) {
    auto drive = std::make_unique<AddedDrive>();
    drive->serial = spec.serial;
    // An explicit port or a given usbName leaves nextPort_ alone. For the first default drive the
    // port is 1, which makes the USB name "1-1", the device number 2 and the node
    // /dev/bus/usb/001/002.
    const int port = spec.port != 0 || !spec.usbName.empty() ? spec.port : nextPort_++;
    drive->devnum = spec.devnum != 0 ? spec.devnum : port + 1;
    const std::string usbName = spec.usbName.empty() ? "1-" + std::to_string(port) : spec.usbName;
    const std::string parent = spec.parentSyspath.empty()
                                   ? std::string("/sys") + kHostController + "/usb1"
                                   : spec.parentSyspath;
    drive->usbSyspath = parent + "/" + usbName;
    drive->interfaceSyspath = drive->usbSyspath + "/" + usbName + ":1.0";
    char usbfs[32];
    std::snprintf(usbfs, sizeof usbfs, "bus/usb/001/%03d", drive->devnum);
    drive->usbfsNode = std::string("/dev/") + usbfs;

    std::string records;
    // Drops the four characters of "/sys" to get the path form that Record takes. The same cut is
    // made for the interface below.
    const std::string usbPath = drive->usbSyspath.substr(4);
    // The DEVNUM property needs three digits, so it is cut from the node name: "bus/usb/001/002"
    // from position 12 is "002". The sysfs attribute "devnum" further down is the plain number,
    // "2".
    records += Record(usbPath, "usb")
                   .E("DEVTYPE", "usb_device")
                   .E("BUSNUM", "001")
                   .E("DEVNUM", std::string(usbfs).substr(12))
                   .Node(usbfs, kUsbMajor, drive->devnum)
                   .A("idVendor", Hex4(spec.vendorId))
                   .A("idProduct", Hex4(spec.productId))
                   .A("bcdDevice", "0100")
                   .A("serial", spec.serial)
                   .A("manufacturer", "Strongbox")
                   .A("product", "Secure Drive")
                   .A("busnum", "1")
                   .A("devnum", std::to_string(drive->devnum))
                   .A("speed", "480")
                   .Str();
    const std::string ifPath = drive->interfaceSyspath.substr(4);
    records += Record(ifPath, "usb")
                   .E("DEVTYPE", "usb_interface")
                   .E("DRIVER", "usb-storage")
                   .A("bInterfaceClass", "08")
                   .A("bInterfaceSubClass", "06")
                   .A("bInterfaceProtocol", "50")
                   .Str();
    // Like the kernel, every arrival gets a SCSI host number never used before
    // in this process, so no two drives ever share their SCSI device names.
    static std::atomic<int> nextHost{6};
    const int host = nextHost++;
    // The SCSI names nest from here. With host 6 the target is "6:0:0", and its LUN 1 becomes the
    // device "6:0:0:1" below host6/target6:0:0.
    const std::string hostPath = ifPath + "/host" + std::to_string(host);
    const std::string target = std::to_string(host) + ":0:0";
    const std::string targetPath = hostPath + "/target" + target;
    records += Record(hostPath, "scsi").E("DEVTYPE", "scsi_host").Str();
    records += Record(targetPath, "scsi").E("DEVTYPE", "scsi_target").Str();

    for (const UnitSpec& us : spec.units) {
        AddedUnit unit;
        unit.lun = us.lun;
        std::string vendor = us.vendor, model = us.model;
        // These defaults hold when the unit is not asked or gives no good answer: a removable disk
        // with whatever vendor and model the spec names.
        bool cdrom = us.cdrom.value_or(false), removable = us.removable.value_or(true);
        if (askDrive) {
            // What the kernel learns from INQUIRY when the unit arrives.
            std::uint8_t cdb[12] = {0x12, 0, 0, 0, 36, 0};
            std::uint8_t answer[36] = {};
            emu::CommandResult result;
            // Both layers must succeed: 0 from Run says the command completed, status 0 says the
            // unit accepted it. Otherwise the answer buffer is ignored and the defaults stay.
            if (Run(spec.serial, us.lun, cdb, 1, answer, sizeof answer, &result) == 0 &&
                result.status == 0) {
                // Values set in the spec win over the unit's own. In the standard INQUIRY data the
                // vendor is bytes 8 to 15 and the model bytes 16 to 31; the low five bits of byte
                // 0 are the device type, so 0x05 makes the unit a CD-ROM, and the top bit of byte
                // 1 marks removable media.
                if (vendor.empty()) vendor = Trimmed(answer + 8, 8);
                if (model.empty()) model = Trimmed(answer + 16, 16);
                if (!us.cdrom) cdrom = (answer[0] & 0x1F) == 5;
                if (!us.removable) removable = (answer[1] & 0x80) != 0;
            }
        }
        const std::string scsiName = target + ":" + std::to_string(us.lun);
        const std::string scsiPath = targetPath + "/" + scsiName;
        unit.scsiSyspath = "/sys" + scsiPath;
        records += Record(scsiPath, "scsi")
                       .E("DEVTYPE", "scsi_device")
                       .E("DRIVER", cdrom ? "sr" : "sd")
                       .A("type", cdrom ? "5" : "0")
                       .A("vendor", vendor)
                       .A("model", model)
                       .A("rev", "1.00")
                       .Str();
        // The sg, disk and CD-ROM counters only go up, so a drive that is removed and added again
        // gets new node names within the same testbed.
        const int sg = nextSg_++;
        const std::string sgName = "sg" + std::to_string(sg);
        unit.sgNode = "/dev/" + sgName;
        records += Record(scsiPath + "/scsi_generic/" + sgName, "scsi_generic")
                       .Node(sgName, kSgMajor, sg)
                       .Str();
        std::string diskName;
        // A CD-ROM unit gets a single sr node: the spec's partition count and the removable flag
        // from INQUIRY play no part here.
        if (cdrom) {
            const int n = nextCdrom_++;
            diskName = "sr" + std::to_string(n);
            records += Record(scsiPath + "/block/" + diskName, "block")
                           .E("DEVTYPE", "disk")
                           .Node(diskName, kCdromMajor, n)
                           .A("removable", "1")
                           .A("size", "0")
                           .Str();
        } else {
            // Each disk takes 16 minors, the whole disk first and its partitions after it. For n =
            // 1 that is sdr with minor 16, and its partition 1 is sdr1 with minor 17.
            const int n = nextDisk_++;
            diskName = DiskName(n);
            const std::string diskPath = scsiPath + "/block/" + diskName;
            records += Record(diskPath, "block")
                           .E("DEVTYPE", "disk")
                           .Node(diskName, kDiskMajor, (n % 16) * 16)
                           .A("removable", removable ? "1" : "0")
                           .A("size", "131072")
                           .Str();
            for (int p = 1; p <= us.partitions; ++p) {
                const std::string partName = diskName + std::to_string(p);
                records += Record(diskPath + "/" + partName, "block")
                               .E("DEVTYPE", "partition")
                               .Node(partName, kDiskMajor, (n % 16) * 16 + p)
                               .A("partition", std::to_string(p))
                               .Str();
                unit.partitions.push_back("/dev/" + partName);
            }
        }
        unit.diskNode = "/dev/" + diskName;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Both nodes lead to the same unit. They are entered before Attach because HandleSgIo
            // answers ENODEV for a node it does not find in this map.
            nodes_[unit.sgNode] = {spec.serial, us.lun};
            nodes_[unit.diskNode] = {spec.serial, us.lun};
        }
        Attach(unit.sgNode, sgHandler_);
        Attach(unit.diskNode, sgHandler_);
        drive->units.push_back(std::move(unit));
    }
    // All records go in as one text, parents ahead of children. If umockdev refuses it, the
    // exception leaves drives_ without the new drive.
    AddRecords(records);
    auto& slot = drives_[spec.serial];
    slot = std::move(drive);
    return *slot;
}

// Works in three passes: announce the removal of everything, detach the ioctl handlers, then
// delete the devices. An unknown serial is ignored. Paths run from partition up to the USB device,
// so no parent goes before its children.
void Testbed::RemoveDrive(const std::string& serial) {
    auto it = drives_.find(serial);
    if (it == drives_.end()) return;
    const AddedDrive& drive = *it->second;
    std::vector<std::string> paths;  // children first
    for (auto unit = drive.units.rbegin(); unit != drive.units.rend(); ++unit) {
        // Cuts "/dev/" off the node, since the sysfs directory has the bare name: "/dev/sdq"
        // becomes "sdq".
        const std::string disk = unit->diskNode.substr(5);
        for (auto p = unit->partitions.rbegin(); p != unit->partitions.rend(); ++p)
            paths.push_back(unit->scsiSyspath + "/block/" + disk + "/" + p->substr(5));
        paths.push_back(unit->scsiSyspath + "/block/" + disk);
        paths.push_back(unit->scsiSyspath + "/scsi_generic/" + unit->sgNode.substr(5));
        paths.push_back(unit->scsiSyspath);
    }
    paths.push_back(drive.interfaceSyspath);
    paths.push_back(drive.usbSyspath);
    // The events are sent while the devices still exist, so umockdev can still read the properties
    // that go into them.
    for (const auto& path : paths) Uevent(path, "remove");
    for (const auto& unit : drive.units) {
        GError* error = nullptr;
        umockdev_testbed_detach_ioctl(testbed_, unit.sgNode.c_str(), &error);
        // A failed detach is ignored, but the error has to be cleared: GLib wants the pointer to
        // be null before it is passed to the next call.
        g_clear_error(&error);
        umockdev_testbed_detach_ioctl(testbed_, unit.diskNode.c_str(), &error);
        g_clear_error(&error);
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_.erase(unit.sgNode);
        nodes_.erase(unit.diskNode);
    }
    for (const auto& path : paths) umockdev_testbed_remove_device(testbed_, path.c_str());
    // Comes last because `drive` refers to the object this destroys.
    drives_.erase(it);
}

// Removes partitions from the highest to the lowest, announcing each one first, and then sets the
// disk's new size. The disk itself stays, and no event is sent for it.
void Testbed::DropPartitions(const AddedUnit& unit, std::uint64_t sectors) {
    const std::string disk = unit.scsiSyspath + "/block/" + unit.diskNode.substr(5);
    for (auto p = unit.partitions.rbegin(); p != unit.partitions.rend(); ++p) {
        const std::string path = disk + "/" + p->substr(5);
        Uevent(path, "remove");
        umockdev_testbed_remove_device(testbed_, path.c_str());
    }
    umockdev_testbed_set_attribute(testbed_, disk.c_str(), "size", std::to_string(sectors).c_str());
    // The caller may hold a copy of the unit, so the stored one is looked up by its syspath. If
    // `unit` is the stored object itself, clearing the list here is still fine, as the loop over
    // it has ended.
    for (auto& [serial, drive] : drives_) {
        for (AddedUnit& kept : drive->units)
            if (kept.scsiSyspath == unit.scsiSyspath) kept.partitions.clear();
    }
}

// Returns a copy, so the result keeps its node names after RemoveDrive.
std::optional<AddedDrive> Testbed::Drive(const std::string& serial) const {
    auto it = drives_.find(serial);
    if (it == drives_.end()) return std::nullopt;
    return *it->second;
}

void Testbed::Uevent(const std::string& syspath, const std::string& action) {
    umockdev_testbed_uevent(testbed_, syspath.c_str(), action.c_str());
}

// Holds for one SG_IO on exactly this node: the disk node of the same unit is not affected by a
// failure set on its sg node. A second call before that SG_IO replaces the first failure.
void Testbed::FailNextSgIo(const std::string& node, SgFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[node] = std::move(failure);
}

// Counted on arrival, so calls that end in a planned failure, a bad header or an unknown node are
// included, while the INQUIRY sent by Build is not.
std::uint64_t Testbed::SgIoCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sgIoCount_;
}

int Testbed::OnIoctl(UMockdevIoctlBase*, void* client, void* self) {
    auto* c = static_cast<UMockdevIoctlClient*>(client);
    // FALSE tells umockdev that this handler did not take the request; TRUE promises that the
    // client was or will be completed.
    if (umockdev_ioctl_client_get_request(c) != SG_IO) return FALSE;
    return static_cast<Testbed*>(self)->HandleSgIo(client);
}

// Plays the sg driver: carries the CDB and data to the unit and fills the
// header as the kernel does (status, residue, sense, host and driver status).
int Testbed::HandleSgIo(void* clientPtr) {
    auto* client = static_cast<UMockdevIoctlClient*>(clientPtr);
    const std::string node = umockdev_ioctl_client_get_devnode(client);
    Node target;
    std::optional<SgFailure> failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock covers just the lookups. It must be free again before Run, which takes the same
        // mutex.
        ++sgIoCount_;
        auto it = nodes_.find(node);
        if (it == nodes_.end()) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        target = it->second;
        if (auto f = failures_.find(node); f != failures_.end()) {
            // Moved out and erased, so the failure strikes once and the next call on the node
            // reaches the unit.
            failure = std::move(f->second);
            failures_.erase(f);
        }
    }
    // With an errno set, the ioctl itself fails and the client's header stays untouched; the other
    // fields of the failure are then not used.
    if (failure && failure->error != 0) {
        umockdev_ioctl_client_complete(client, -1, failure->error);
        return TRUE;
    }

    GError* error = nullptr;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The header holds pointers into the client's memory. Resolving fetches a block from there,
    // and the pointers inside it are resolved in turn relative to the header block.
    UMockdevIoctlData* hd = umockdev_ioctl_data_resolve(arg, 0, sizeof(sg_io_hdr_t), &error);
    if (hd == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    auto* hdr = reinterpret_cast<sg_io_hdr_t*>(hd->data);
    if (hdr->interface_id != 'S' || hdr->cmd_len < 6 || hdr->cmd_len > 16) {
        g_object_unref(hd);
        umockdev_ioctl_client_complete(client, -1, hdr->interface_id != 'S' ? ENOSYS : EMSGSIZE);
        return TRUE;
    }
    UMockdevIoctlData* cdbData =
        umockdev_ioctl_data_resolve(hd, offsetof(sg_io_hdr_t, cmdp), hdr->cmd_len, &error);
    g_clear_error(&error);
    UMockdevIoctlData* buf = nullptr;
    if (hdr->dxfer_len > 0 && hdr->dxferp != nullptr) {
        buf =
            umockdev_ioctl_data_resolve(hd, offsetof(sg_io_hdr_t, dxferp), hdr->dxfer_len, &error);
        g_clear_error(&error);
    }
    UMockdevIoctlData* sense = nullptr;
    if (hdr->mx_sb_len > 0 && hdr->sbp != nullptr) {
        sense = umockdev_ioctl_data_resolve(hd, offsetof(sg_io_hdr_t, sbp), hdr->mx_sb_len, &error);
        g_clear_error(&error);
    }

    hdr->status = 0;
    hdr->masked_status = 0;
    hdr->host_status = 0;
    hdr->driver_status = 0;
    hdr->sb_len_wr = 0;
    hdr->resid = 0;
    hdr->info = 0;
    hdr->duration = 1;
    // Copies no more than the client's buffer holds and reports that length: 18 sense bytes with
    // mx_sb_len 8 give sb_len_wr 8. Without a buffer it does nothing, so the driver status does
    // not claim sense data either.
    auto giveSense = [&](const std::uint8_t* bytes, std::size_t n) {
        if (sense == nullptr) return;
        n = std::min<std::size_t>(n, hdr->mx_sb_len);
        std::memcpy(sense->data, bytes, n);
        hdr->sb_len_wr = static_cast<unsigned char>(n);
        hdr->driver_status |= kDriverSense;
    };

    // The header completes normally but shows the planned statuses. The residue equals the full
    // length, because no data moved.
    if (failure) {
        hdr->host_status = failure->hostStatus;
        hdr->driver_status = failure->driverStatus;
        hdr->status = failure->status;
        hdr->resid = static_cast<int>(hdr->dxfer_len);
        if (!failure->sense.empty()) giveSense(failure->sense.data(), failure->sense.size());
    } else {
        // The handler takes exactly 12 bytes: a 6-byte CDB is padded with zeros, and of a 16-byte
        // one the first 12 are passed on.
        std::uint8_t cdb[12] = {};
        if (cdbData != nullptr)
            std::memcpy(cdb, cdbData->data, std::min<std::size_t>(hdr->cmd_len, sizeof cdb));
        // Converts to the handler's convention of 0 for host to device, 1 for device to host and 2
        // for none. Any other sg direction counts as none, and the length is then 0 even if a
        // buffer came along.
        int direction = 2;
        if (hdr->dxfer_direction == SG_DXFER_FROM_DEV) direction = 1;
        if (hdr->dxfer_direction == SG_DXFER_TO_DEV) direction = 0;
        std::uint8_t* data = buf != nullptr ? buf->data : nullptr;
        const std::uint32_t length = (direction == 2 || data == nullptr) ? 0 : hdr->dxfer_len;
        emu::CommandResult result;
        const std::uint32_t platformError =
            Run(target.serial, target.lun, cdb, direction, data, length, &result);
        // The unit did not complete the command, so the host status carries the reason and the
        // ioctl still returns 0, as with the real driver. 121 and 258 are both reported as a
        // time-out, the remaining errors as a general host error.
        if (platformError == emu::kErrorDeviceNotConnected) {
            hdr->host_status = kDidNoConnect;
            hdr->resid = static_cast<int>(hdr->dxfer_len);
        } else if (platformError == 121 || platformError == 258) {
            hdr->host_status = kDidTimeOut;
            hdr->resid = static_cast<int>(hdr->dxfer_len);
        } else if (platformError != 0) {
            hdr->host_status = kDidError;
            hdr->resid = static_cast<int>(hdr->dxfer_len);
        } else {
            hdr->status = result.status;
            // The old sg form of the status is shifted right by one: CHECK CONDITION, 2, becomes
            // 1.
            hdr->masked_status = static_cast<unsigned char>((result.status >> 1) & 0x7F);
            // Residue is what was asked for minus what was moved: 512 requested and 36 transferred
            // leave 476. The min keeps the unsigned subtraction from wrapping if the unit reports
            // more than was asked.
            hdr->resid =
                static_cast<int>(hdr->dxfer_len - std::min(result.transferred, hdr->dxfer_len));
            if (result.status == 2) giveSense(result.sense.data(), result.sense.size());
        }
    }
    if (hdr->status != 0 || hdr->host_status != 0 || hdr->driver_status != 0)
        hdr->info |= SG_INFO_CHECK;

    umockdev_ioctl_client_complete(client, 0, 0);  // writes every resolved block back
    if (sense) g_object_unref(sense);
    if (buf) g_object_unref(buf);
    if (cdbData) g_object_unref(cdbData);
    g_object_unref(hd);
    return TRUE;
}

// ---------------------------------------------------------------- MachineDrives

struct MachineDrives::Impl {
    // Both members open the same machine directory: the store is used to look drives up, the
    // platform to run their commands.
    explicit Impl(const fs::path& dir) : store(dir), platform(dir) {}
    std::mutex mutex;  // the store is asked from the testbed's thread and the test's
    platform::sim::MachineStore store;
    platform::sim::SimPlatform platform;
};

MachineDrives::MachineDrives(const fs::path& machineDir)
    : impl_(std::make_unique<Impl>(machineDir)) {}
MachineDrives::~MachineDrives() = default;

// The handler keeps a bare pointer to Impl, so this MachineDrives must outlive every testbed that
// may still call it.
CommandHandler MachineDrives::Handler() {
    Impl* impl = impl_.get();
    return [impl](const std::string& serial, int lun, const std::uint8_t cdb[12], int direction,
                  std::uint8_t* data, std::uint32_t length, emu::CommandResult* result) {
        std::uint64_t plugCount = 0;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            // The record is read while the store is guarded, and both locks end with this block,
            // so a slow command does not keep Specs() or another lookup waiting. `record` must not
            // be used after it.
            platform::sim::MachineStore::Guard guard(impl->store, false);
            const platform::sim::DriveRecord* record = impl->store.Drives().Find(serial);
            if (record == nullptr || !record->plugged) return emu::kErrorDeviceNotConnected;
            // Taken together with the plugged flag and handed to RunCommand, so the command is
            // tied to the plug-in seen here.
            plugCount = record->plugCount;
        }
        return impl->platform.RunCommand(serial, plugCount, lun, cdb, direction, data, length,
                                         emu::Via::kPassThrough, result);
    };
}

std::vector<DriveSpec> MachineDrives::Specs() {
    std::vector<DriveSpec> specs;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    platform::sim::MachineStore::Guard guard(impl_->store, false);
    for (const platform::sim::DriveRecord& record : impl_->store.Drives().drives) {
        if (!record.plugged) continue;
        DriveSpec spec;
        spec.serial = record.serial;
        // When the drive's state cannot be loaded, the IDs keep the defaults of DriveSpec.
        if (const platform::sim::LoadedDrive* drive = impl_->store.Drive(record.serial)) {
            spec.vendorId = drive->state.config.vendorId;
            spec.productId = drive->state.config.productId;
        }
        for (const platform::sim::UnitRecord& unit : record.units) {
            // Vendor, model and removable flag are left open, so AddDrive still asks each unit for
            // them.
            UnitSpec u;
            u.lun = unit.slot;
            u.cdrom = unit.kind == emu::UnitKind::kCdrom;
            spec.units.push_back(u);
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

// Collects the letters first, then merges them into the map file. A drive the machine does not
// know leaves the file as it is.
void PresetLetters(const fs::path& machineDir, const std::string& serial) {
    nlohmann::json letters = nlohmann::json::object();
    {
        platform::sim::MachineStore store(machineDir);
        platform::sim::MachineStore::Guard guard(store, false);
        const platform::sim::DriveRecord* record = store.Drives().Find(serial);
        if (record == nullptr) return;
        for (const platform::sim::UnitRecord& unit : record->units) {
            // One entry per unit, keyed by serial and slot: serial "SN1", slot 0 and letter E give
            // "SN1/0": "E".
            letters[serial + "/" + std::to_string(unit.slot)] = std::string(1, unit.letter);
        }
    }
    const fs::path map = platform::linux::LetterMap::DefaultFile();
    fs::create_directories(map.parent_path());
    nlohmann::json j = nlohmann::json::object();
    // The parser is told not to throw: a damaged file yields a discarded value, which the next
    // check replaces by an empty object. A missing file ends up the same way.
    if (std::ifstream in(map); in) j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) j = nlohmann::json::object();
    // Overwrites the entries of this drive's units and keeps those of other drives.
    j.update(letters);
    std::ofstream(map, std::ios::trunc) << j.dump();
}

}  // namespace umockdev_harness
