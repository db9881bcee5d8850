/*
 * Plays the HID side of simulated drives: lists them as device paths, opens handles on them and
 * carries commands inside fixed-size reports. HidWrite takes a command report, gathers any data
 * reports that follow it, and Execute then runs the command on the bus and queues the answer,
 * which HidRead hands out. A handle keeps the identity and plug count it was opened with, and
 * Present checks them against the machine store before reports are exchanged. A lock file per
 * drive keeps a second exchange out until the first one's answer has been read to its end.
 */
#include "platform/sim/SimHidDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "hostio/HostFile.h"

namespace platform::sim {

using platform::HidHandle;
using Report = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kStatusOffset = 7;
// The command block starts at byte 17 and takes up to 12 bytes, so the last byte used is 28 and a
// command report needs at least 29.
constexpr std::size_t kCommandFieldsEnd = 29;
// The largest data phase a command report may announce: a WRITE(10) of 65535
// sectors. Anything longer is not a command of this drive.
constexpr std::uint32_t kMaxDataLength = 65535u * 512u;
constexpr std::uint32_t kMinInputBuffers = 2, kMaxInputBuffers = 512;
constexpr char kHidClassGuid[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Reads a little-endian length: bytes 00 02 00 00 give 512. Each byte is widened before its shift,
// since shifting a promoted int by 24 could run into the sign bit.
std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

// The state behind one open handle. Identity, layout and report lengths are copied once by OpenHid
// and stay as they were then; the rest follows the exchange in progress.
struct SimHidDevices::Device {
    std::string serial;
    std::uint64_t plugCount = 0;
    platform::HidAttributes attributes;
    int layout = 1;
    // Both lengths include the leading report number byte, so a 65-byte report carries 64 bytes of
    // payload.
    std::size_t inLength = 65, outLength = 65;

    // Held by HidWrite and HidRead while they work on the exchange. They take it before any store
    // guard; code that takes the two the other way round could deadlock.
    std::mutex mutex;
    std::uint32_t inputBuffers = 32;
    // Once set it stays set, so a handle that lost its drive fails even if the drive comes back.
    bool gone = false;
    // The command being carried out.
    std::uint8_t cdb[12] = {};
    // 0 sends data to the drive, 1 reads data from it, 2 means there is no data phase.
    int direction = 2;
    std::uint32_t length = 0;
    std::uint32_t reportsToCome = 0;  // data reports still expected from the host
    Report data;
    std::deque<Report> input;  // reports the device has for the host
    // The drive runs one exchange at a time, whoever sends it: a flock on the
    // drive's "hid.lock" from the command report to the status report.
    hostio::File exchangeLock;

    // Tries the lock without waiting: false means the exchange cannot start now. The file is
    // opened at the first command and kept open for later ones.
    bool BeginExchange(const std::filesystem::path& lockFile) {
        if (!exchangeLock.ok()) exchangeLock = hostio::File(lockFile, hostio::OpenMode::kCreate);
        return exchangeLock.TryLock();
    }
    void EndExchange() { exchangeLock.Unlock(); }
};

SimHidDevices::SimHidDevices(MachineStore& store, DriveBus& bus) : store_(store), bus_(bus) {}

SimHidDevices::~SimHidDevices() = default;

// The serial sits in the third '#' field, between the first two '&', where SerialOfPath finds it
// again. Change both together.
std::string SimHidDevices::PathOf(const std::string& serial, std::uint16_t vid, std::uint16_t pid) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vid, pid);
    return std::string("\\\\?\\hid#") + ids + "#7&" + serial + "&0&0000#" + kHidClassGuid;
}

std::string SimHidDevices::SerialOfPath(const std::string& path) {
    const auto first = path.find('#');
    if (first == std::string::npos) return {};
    const auto second = path.find('#', first + 1);
    if (second == std::string::npos) return {};
    const auto third = path.find('#', second + 1);
    // Without a third '#' the count wraps to a huge number, and substr then simply takes the rest
    // of the string.
    const std::string part = path.substr(second + 1, third - second - 1);
    const auto a = part.find('&');
    const auto b = part.find('&', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return {};
    // For a field "7&ABC&0&0000", a is 1 and b is 5, which gives "ABC".
    return part.substr(a + 1, b - a - 1);
}

std::vector<std::string> SimHidDevices::EnumerateHidInterfaces() {
    std::vector<std::string> paths;
    MachineStore::Guard guard(store_, false);
    for (const DriveRecord& record : store_.Drives().drives) {
        if (!record.plugged) continue;
        const LoadedDrive* drive = store_.Drive(record.serial);
        if (drive == nullptr || drive->state.unplugged || !drive->state.hidIdentity) continue;
        const auto& config = drive->state.config;
        paths.push_back(PathOf(record.serial, emu::HidVendorId(config), emu::HidProductId(config)));
    }
    return paths;
}

HidHandle SimHidDevices::OpenHid(const std::string& path, std::uint32_t* error) {
    const std::string serial = SerialOfPath(path);
    auto device = std::make_shared<Device>();
    {
        MachineStore::Guard guard(store_, false);
        const DriveRecord* record = serial.empty() ? nullptr : store_.Drives().Find(serial);
        const LoadedDrive* drive = record ? store_.Drive(serial) : nullptr;
        const bool shown = record != nullptr && record->plugged && drive != nullptr &&
                           !drive->state.unplugged && drive->state.hidIdentity;
        // Mixing an lvalue with a temporary makes this a copy of the configuration, which the
        // reference keeps alive to the end of the block.
        const auto& config = shown ? drive->state.config : emu::DriveConfig{};
        // The whole path must match, not just the serial: a path with outdated vendor or product
        // numbers, or in another letter case, is reported as not found.
        if (!shown || path != PathOf(serial, emu::HidVendorId(config), emu::HidProductId(config))) {
            if (error) *error = platform::kErrorFileNotFound;
            return {};
        }
        device->serial = serial;
        device->plugCount = record->plugCount;
        device->attributes = {emu::HidVendorId(config), emu::HidProductId(config), 0x0100};
        device->layout = config.hidLayout;
        device->inLength = config.hidInputLength;
        device->outLength = config.hidOutputLength;
    }
    if (error) *error = 0;
    return devices_.Add(std::move(device));
}

bool SimHidDevices::CloseHid(HidHandle handle) {
    return devices_.Remove(handle) != nullptr;
}

// The plug count catches a drive that was pulled and plugged in again: a handle opened at count 3
// is refused once the record says 4, though the drive is there.
bool SimHidDevices::Present(const Device& device) {
    if (device.gone) return false;
    MachineStore::Guard guard(store_, false);
    const DriveRecord* record = store_.Drives().Find(device.serial);
    if (record == nullptr || !record->plugged || record->plugCount != device.plugCount) {
        return false;
    }
    const LoadedDrive* drive = store_.Drive(device.serial);
    return drive != nullptr && !drive->state.unplugged && drive->state.hidIdentity;
}

bool SimHidDevices::HidGetAttributes(HidHandle hid, platform::HidAttributes* out) {
    auto device = devices_.Get(hid);
    if (!device || out == nullptr || !Present(*device)) return false;
    *out = device->attributes;
    return true;
}

bool SimHidDevices::HidGetSerialNumberString(HidHandle hid, std::u16string* out) {
    auto device = devices_.Get(hid);
    if (!device || out == nullptr || !Present(*device)) return false;
    MachineStore::Guard guard(store_, false);
    const LoadedDrive* drive = store_.Drive(device->serial);
    // A blank serial is still a success with an empty string; callers cannot take an empty result
    // for a failure.
    if (drive != nullptr && drive->state.config.usbSerialBlank)
        out->clear();
    else
        out->assign(device->serial.begin(), device->serial.end());
    return true;
}

// The drive answers its indexed strings with its type code; the channel only
// asks for string 6 to nudge the device after a failure.
bool SimHidDevices::HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) {
    auto device = devices_.Get(hid);
    if (!device || out == nullptr || !Present(*device) || index == 0 || index > 16) return false;
    *out = device->layout == 2 ? u"32" : u"U3";
    return true;
}

bool SimHidDevices::HidGetCaps(HidHandle hid, platform::HidCaps* out) {
    auto device = devices_.Get(hid);
    if (!device || out == nullptr || !Present(*device)) return false;
    out->inputReportByteLength = static_cast<std::uint16_t>(device->inLength);
    out->outputReportByteLength = static_cast<std::uint16_t>(device->outLength);
    out->featureReportByteLength = 0;
    return true;
}

// The count, 2 to 512 inclusive, limits how many queued reports a single HidRead returns.
bool SimHidDevices::HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) {
    auto device = devices_.Get(hid);
    if (!device || count < kMinInputBuffers || count > kMaxInputBuffers) return false;
    std::lock_guard<std::mutex> lock(device->mutex);
    device->inputBuffers = count;
    return true;
}

// Runs the command gathered from the reports and queues the answer: the data
// reports of a read, then the status report.
void SimHidDevices::Execute(Device& device) {
    emu::CommandResult result;
    std::uint8_t* data = device.data.empty() ? nullptr : device.data.data();
    const std::uint32_t error =
        bus_.RunCommand(device.serial, device.plugCount, 0, device.cdb, device.direction, data,
                        device.length, emu::Via::kHid, &result);
    if (error == platform::kErrorDeviceNotConnected) {
        device.gone = true;
        return;
    }
    if (error != 0 || result.hidNoAnswer) return;  // the host waits in vain

    // Data reports are queued whatever status the command ended with. With 65-byte reports, a
    // 512-byte read makes 8 of them plus the status report; a shorter last piece is padded with
    // zeros.
    if (device.direction == 1) {
        const std::size_t payload = device.inLength - 1;
        for (std::size_t at = 0; at < device.length; at += payload) {
            Report report(device.inLength, 0);
            const std::size_t n = std::min<std::size_t>(payload, device.length - at);
            std::memcpy(report.data() + 1, device.data.data() + at, n);
            device.input.push_back(std::move(report));
        }
    }
    // The short form is 4 bytes long and ends before the status byte at offset 7, so no status is
    // stored in it.
    Report status(result.hidShortStatus ? kStatusOffset - 3 : device.inLength, 0);
    if (!result.hidShortStatus) status[kStatusOffset] = result.status;
    device.input.push_back(std::move(status));
    std::fill(device.data.begin(), device.data.end(), 0);
}

// The timeout is ignored. Success only means the report was taken: a refused command also returns
// the full length, and the host notices by getting no answer from HidRead.
platform::HidTransfer SimHidDevices::HidWrite(HidHandle hid, const std::uint8_t* report,
                                              std::size_t length, std::uint32_t) {
    auto device = devices_.Get(hid);
    if (!device) return {platform::kErrorInvalidHandle, 0};
    if (report == nullptr || length != device->outLength) {
        return {platform::kErrorInvalidParameter, 0};
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    if (!Present(*device)) return {platform::kErrorDeviceNotConnected, 0};

    // While data is due, every report counts as data, even one that looks like a command.
    if (device->reportsToCome > 0) {
        const std::size_t payload = device->outLength - 1;
        // The buffer holds whole reports, so the offset follows from those still to come: with 128
        // bytes and 64 per report, 2 left gives 0 and 1 left gives 64.
        const std::size_t at = device->data.size() - device->reportsToCome * payload;
        std::memcpy(device->data.data() + at, report + 1, payload);
        if (--device->reportsToCome == 0) {
            // Cuts off the padding of the last report, so the command sees exactly the announced
            // length.
            device->data.resize(device->length);
            Execute(*device);
        }
        return {0, length};
    }

    // A command report. One that is not of the drive's layout, or announces
    // more data than any command carries, is not answered.
    const char* marker = device->layout == 1 ? "TORM" : "PMAP";
    const std::uint32_t dataLength = Le32(report + 3);
    const int direction = report[15];
    if (length < kCommandFieldsEnd || std::memcmp(report + 11, marker, 4) != 0 ||
        dataLength > kMaxDataLength || (dataLength != 0 && direction > 1)) {
        return {0, length};
    }
    // A valid new command discards whatever was left unread of the previous answer.
    device->input.clear();
    device->reportsToCome = 0;
    if (!device->BeginExchange(store_.DriveDir(device->serial) / "hid.lock")) {
        // Another exchange is under way on the drive: this one gets no answer,
        // and the drive remembers that two hosts talked at once.
        MachineStore::Guard guard(store_);
        if (LoadedDrive* drive = store_.Drive(device->serial)) {
            ++drive->state.hidCollisions;
            store_.SaveDrive(device->serial);
        }
        return {0, length};
    }
    // Layout 1 carries the first two command bytes at the front of the report and ten more from
    // byte 17; the other layout has all twelve together.
    if (device->layout == 1) {
        device->cdb[0] = report[1];
        device->cdb[1] = report[2];
        std::memcpy(device->cdb + 2, report + 17, 10);
    } else {
        std::memcpy(device->cdb, report + 17, 12);
    }
    // With no data the direction byte is not looked at, so a write always has at least one report
    // to wait for.
    device->direction = dataLength == 0 ? 2 : direction;
    device->length = dataLength;
    device->data.assign(dataLength, 0);
    if (device->direction == 0) {
        const std::size_t payload = device->outLength - 1;
        // Rounds up: 100 bytes at 64 per report need 2 reports and a 128-byte buffer, so the last
        // one can be copied whole. The command runs only when that one arrives.
        device->reportsToCome = static_cast<std::uint32_t>((dataLength + payload - 1) / payload);
        device->data.resize(device->reportsToCome * payload);
        return {0, length};
    }
    Execute(*device);
    return {0, length};
}

platform::HidTransfer SimHidDevices::HidRead(HidHandle hid, std::uint8_t* report,
                                             std::size_t length, std::uint32_t timeoutMs) {
    auto device = devices_.Get(hid);
    if (!device) return {platform::kErrorInvalidHandle, 0};
    if (report == nullptr) return {platform::kErrorInvalidParameter, 0};
    // A unique_lock, because the mutex is let go before the sleep; otherwise a waiting reader
    // would block writers on this handle for the whole timeout.
    std::unique_lock<std::mutex> lock(device->mutex);
    if (!Present(*device)) return {platform::kErrorDeviceNotConnected, 0};
    if (device->input.empty()) {
        // Nothing will come: the read runs out its time and is cancelled.
        lock.unlock();
        bus_.Sleep(timeoutMs);
        return {platform::kErrorWaitTimeout, 0};
    }
    // A buffer too small for the next report fails and leaves that report queued for another try.
    if (length < device->input.front().size()) return {platform::kErrorInvalidParameter, 0};
    std::size_t moved = 0;
    // Packs as many whole reports as fit, back to back: a 200-byte buffer takes three of 65 bytes,
    // 195 in all, and the rest wait for the next read.
    for (std::uint32_t n = 0; n < device->inputBuffers && !device->input.empty(); ++n) {
        const Report& next = device->input.front();
        if (moved + next.size() > length) break;
        std::memcpy(report + moved, next.data(), next.size());
        moved += next.size();
        device->input.pop_front();
    }
    if (device->input.empty()) device->EndExchange();  // the status report is out
    return {0, moved};
}

}  // namespace platform::sim
