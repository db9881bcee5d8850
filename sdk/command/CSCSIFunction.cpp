/*
 * Builds the drive's command blocks, sends them and decodes the answers. The setters only store an
 * address and its kind in the object; nothing reaches a device until a command method calls Send,
 * which points a new CDeviceIO at that address through SelectTransport. Several data-in commands
 * go through SendIn, which works in a local buffer, while the 0Dh commands share StateCommand. The
 * decoders sit on top: they fetch an answer through the command methods, or take a page the caller
 * already holds, and pick fields at fixed offsets. An address must therefore be set before the
 * first command.
 */
#include "sdk/command/CSCSIFunction.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "transport/SecureZero.h"

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kVendorBlock = 512;  // data of the 0Eh and 06h 06h commands
constexpr std::uint32_t kSenseLength = 18;
constexpr std::uint32_t kInquiryLength = 44;
constexpr std::uint32_t kCapacityLength = 8;
constexpr std::uint32_t kModeSenseLength = 8;
constexpr std::uint32_t kStateLength = 8;
constexpr std::uint32_t kPasswordField = 16;
constexpr std::uint32_t kHintField = 32;
constexpr int kMaxZones = 16;

// Most significant byte first, as READ(10) and WRITE(10) want the address in CDB bytes 2 to 5:
// 0x00012345 goes out as 00 01 23 45.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Least significant byte first, the order the vendor commands here use: 0x00012345 goes out as 45
// 23 01 00.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint16_t ReadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Wipes the command's CDB and data buffer when the command is done, whatever
// its outcome.
class Wipe {
public:
    // Holds bare pointers, so both buffers must outlive the object. Declare it after them: locals
    // are destroyed in reverse order.
    Wipe(void* a, std::size_t na, void* b = nullptr, std::size_t nb = 0)
        : a_(a), na_(na), b_(b), nb_(nb) {}
    ~Wipe() {
        SecureZero(a_, na_);
        SecureZero(b_, nb_);
    }
    // A copy would clear the buffers when it went out of scope, perhaps before the command had
    // used them.
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    void* a_;
    std::size_t na_;
    void* b_;
    std::size_t nb_;
};

// Zone k's size in units (A5h pages); k below kMaxZones.
std::uint16_t ZoneSize(const std::uint8_t* rd, int k) {
    // The first five sizes sit at irregular offsets, the rest every four bytes from 78: zone 5 at
    // 78, zone 6 at 82 and zone 15, the last, at 118.
    static constexpr int kFirstZones[] = {25, 29, 44, 48, 52};
    const int offset = k < 5 ? kFirstZones[k] : 78 + 4 * (k - 5);
    return ReadLe16(rd + offset);
}

}  // namespace

// ---------------------------------------------------------------- addressing

// Nothing goes out: the same answer as a command with no drive addressed.
int CSCSIFunctionBase::FillSectors(std::uint32_t, std::uint32_t, std::uint8_t) {
    return CDeviceIO::kNotAddressed;
}

int CSCSIFunctionBase::SetDriveOrHandle(char, platform::VolumeHandle newHandle) {
    kind = DEV_HANDLE;
    handle = newHandle;
    return 0;
}

int CSCSIFunctionBase::SetDriveOrHandle(char letter, std::nullptr_t) {
    // The cast keeps isalpha defined for negative char values.
    if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return 1;
    kind = DEV_DRIVE_LETTER;
    driveLetter = letter;
    return 0;
}

int CSCSIFunctionBase::SetHidPath(const char* path, std::size_t length, std::uint8_t layout) {
    if (path == nullptr || length == 0) return 1;
    // Clearing first removes the tail of a longer earlier path, since SelectTransport hands over
    // the whole array.
    std::memset(hidPath, 0, sizeof hidPath);
    std::memcpy(hidPath, path, std::min(length, sizeof hidPath));
    // A path that fills the array loses its last byte to the terminator.
    hidPath[sizeof hidPath - 1] = 0;
    kind = DEV_HID_PATH;
    hidLayout = layout;
    return 0;
}

int CSCSIFunctionBase::SetKind(std::uint8_t newKind) {
    if (newKind < DEV_DRIVE_LETTER || newKind > DEV_NUMBER) return 1;
    kind = newKind;
    return 0;
}

int CSCSIFunctionBase::SelectTransport(CDeviceIO* device, std::uint8_t mask) const {
    if (device == nullptr) return 2;
    if (kind < DEV_DRIVE_LETTER || kind > DEV_NUMBER) return 1;
    // Kind n is bit n-1: the HID path, kind 3, tests 0x04, which kKindsNoHid (0x0B) lacks, so the
    // answer is 1. The range check has to come first, as a kind of 0 would shift by -1.
    if ((mask & (1u << (kind - 1))) == 0) return 1;
    switch (kind) {
        case DEV_DRIVE_LETTER:
            device->SetDriveOrHandle(driveLetter, nullptr);
            break;
        case DEV_HANDLE:
            // A kind chosen by SetKind before any handle was set leaves the
            // device unaddressed.
            if (handle) {
                device->SetDriveOrHandle(0, *handle);
            } else {
                device->SetDriveOrHandle(0, nullptr);
            }
            break;
        case DEV_HID_PATH:
            device->SetHidPath(hidPath, sizeof hidPath, hidLayout);
            break;
        default:
            device->SetDeviceNumber(deviceNumber);
            break;
    }
    return 0;
}

// ---------------------------------------------------------------- sending

int CSCSIFunction::Send(std::uint8_t mask, std::uint8_t* cdb, int direction, void* data,
                        std::uint32_t length, std::uint32_t timeoutSeconds) {
    // A new device object for each command, so no address carries over from the previous one.
    CDeviceIO device;
    if (SelectTransport(&device, mask) != 0) return 1;
    return device.SendCommand(cdb, direction, data, length, timeoutSeconds);
}

int CSCSIFunction::SendIn(std::uint8_t mask, std::uint8_t* cdb, std::uint8_t* out,
                          std::uint32_t length, std::uint32_t timeoutSeconds) {
    std::uint8_t data[kPageSize] = {};
    // The wipe goes by these sizes, so cdb must hold kCdbLength bytes and length must not exceed
    // kPageSize.
    Wipe wipe(cdb, kCdbLength, data, length);
    const int r = Send(mask, cdb, kDirIn, data, length, timeoutSeconds);
    // Has to happen before the return, when Wipe clears the local data.
    if (r == 0) std::memcpy(out, data, length);
    return r;
}

// The 0Dh commands answer 8 bytes: the password state and a result byte.
int CSCSIFunction::StateCommand(std::uint8_t* cdb, std::uint32_t timeoutSeconds,
                                std::uint8_t* answer) {
    return Send(kKindsAll, cdb, kDirIn, answer, kStateLength, timeoutSeconds);
}

// ---------------------------------------------------------------- standard commands

int CSCSIFunction::TestUnitReady(std::uint8_t* buffer) {
    if (buffer == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {};
    Wipe wipe(cdb, sizeof cdb);
    // The command has no data phase, hence length 0; the buffer goes along to receive the sense
    // bytes, in which the readiness waits look for the sense key.
    return Send(kKindsNoHid, cdb, kDirNone, buffer, 0, 10);
}

int CSCSIFunction::RequestSense(std::uint8_t* buffer, std::uint32_t length) {
    if (buffer == nullptr || length < kSenseLength) return 1;
    // Byte 4 asks for as many bytes as SendIn copies; a longer caller buffer is filled only in its
    // first 18.
    std::uint8_t cdb[kCdbLength] = {0x03, 0, 0, 0, kSenseLength};
    return SendIn(kKindsAll, cdb, buffer, kSenseLength, 10);
}

int CSCSIFunction::Inquiry(std::uint8_t* buffer) {
    if (buffer == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x12, 0, 0, 0, kInquiryLength};
    return SendIn(kKindsNoHid, cdb, buffer, kInquiryLength, 10);
}

int CSCSIFunction::ReadCapacity(std::uint8_t* buffer, std::uint8_t selector) {
    if (buffer == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x25};
    // READ CAPACITY(10) ends at byte 9; the selector goes into the byte after it.
    cdb[10] = selector;
    return SendIn(kKindsNoNumber, cdb, buffer, kCapacityLength, 20);
}

int CSCSIFunction::ModeSense10(std::uint8_t* buffer, std::uint32_t length, std::uint8_t value) {
    if (buffer == nullptr || length < kModeSenseLength) return 1;
    // The allocation length (bytes 7 and 8) stays 0: the drive answers its
    // 8-byte header whatever the field says.
    std::uint8_t cdb[kCdbLength] = {0x5A, 0, 0, 0, value};
    return SendIn(kKindsAll, cdb, buffer, kModeSenseLength, 10);
}

int CSCSIFunction::ReadSector(std::uint32_t lba, std::uint8_t* out, std::uint8_t selector) {
    if (out == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x28};
    PutBe32(cdb + 2, lba);
    // Bytes 7 and 8 are the sector count, here 1; the markers take the bytes on either side of it.
    cdb[6] = 'P';
    cdb[8] = 1;
    cdb[9] = 'H';
    // With a letter, handle or number the selector argument is ignored.
    if (kind == DEV_HID_PATH) {
        cdb[10] = 'S';
        cdb[11] = selector;
    }
    return SendIn(kKindsAll, cdb, out, kSector, 10);
}

int CSCSIFunction::WriteMarked(std::uint32_t lba, std::uint16_t count, const std::uint8_t* data,
                               std::uint8_t selector) {
    if (count != 0 && data == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x2A};
    PutBe32(cdb + 2, lba);
    cdb[6] = 'P';
    // The count is big-endian: 300 sectors go out as 01 2C, with 153600 bytes of data.
    cdb[7] = static_cast<std::uint8_t>(count >> 8);
    cdb[8] = static_cast<std::uint8_t>(count);
    cdb[9] = 'H';
    if (kind == DEV_HID_PATH) {
        cdb[10] = 'S';
        cdb[11] = selector;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(count) * kSector;
    // The copy gives Send a writable buffer and lets Wipe clear it without touching the caller's
    // const bytes. With count 0 it is empty, so a null data pointer is not read.
    std::vector<std::uint8_t> local(data, data + length);
    Wipe wipe(cdb, sizeof cdb, local.data(), local.size());
    return Send(kKindsAll, cdb, kDirOut, local.data(), length, 10);
}

// ---------------------------------------------------------------- vendor commands

int CSCSIFunction::ReadInfoPage(const char* tag, std::uint8_t* buffer) {
    if (buffer == nullptr) return 1;
    // Bytes 2 to 5 name the page: "RD" gives 52 44 00 00, and a null tag leaves four zeros, which
    // asks for page 0.
    std::uint8_t cdb[kCdbLength] = {0x06, 0x05};
    // Tags shorter than four characters ("RD") are padded with zeros.
    for (int i = 0; tag != nullptr && i < 4 && tag[i] != 0; ++i) {
        cdb[2 + i] = static_cast<std::uint8_t>(tag[i]);
    }
    // Over HID the rest of the caller's buffer stays as it was, so a caller that reads fields
    // further in must zero it first, as the decoders below do.
    const std::uint32_t length = kind == DEV_HID_PATH ? kHidPageSize : kPageSize;
    return SendIn(kKindsAll, cdb, buffer, length, 10);
}

int CSCSIFunction::WriteAttemptCount(std::uint32_t count) {
    std::uint8_t cdb[kCdbLength] = {0x06, 0x06, 0x00};
    std::uint8_t data[kVendorBlock] = {};
    // Only the low eight bits are sent: a count of 5 gives 05, and the other 511 bytes stay zero.
    data[0] = static_cast<std::uint8_t>(count);
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    return Send(kKindsAll, cdb, kDirOut, data, sizeof data, 10);
}

int CSCSIFunction::ReadReservedSize(std::uint32_t* out) {
    if (out == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x06, 0x0C};
    std::uint8_t data[4] = {};
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    if (Send(kKindsAll, cdb, kDirIn, data, sizeof data, 10) != 0) return 1;
    *out = ReadLe32(data);
    return 0;
}

int CSCSIFunction::SendModeAW() {
    std::uint8_t cdb[kCdbLength] = {0x06, 0x1D, 0, 0, 'A', 'W'};
    Wipe wipe(cdb, sizeof cdb);
    return Send(kKindsNoHid, cdb, kDirNone, nullptr, 0, 10);
}

int CSCSIFunction::RefreshLun(std::uint8_t unit) {
    std::uint8_t cdb[kCdbLength] = {0x06, 0x30, unit};
    Wipe wipe(cdb, sizeof cdb);
    return Send(kKindsAll, cdb, kDirNone, nullptr, 0, 10);
}

int CSCSIFunction::FillSectors(std::uint32_t lba, std::uint32_t sectorCount, std::uint8_t value) {
    // The command carries 16 bits of count; a larger count would fill a
    // different range than asked for.
    if (sectorCount > 0xFFFF) return 1;
    std::uint8_t cdb[kCdbLength] = {0x06, 0x86};
    // Address and count are little-endian here, unlike in READ(10): 0x1234 sectors go out as 34
    // 12.
    PutLe32(cdb + 2, lba);
    cdb[6] = static_cast<std::uint8_t>(sectorCount);
    cdb[7] = static_cast<std::uint8_t>(sectorCount >> 8);
    cdb[10] = value;
    Wipe wipe(cdb, sizeof cdb);
    return Send(kKindsAll, cdb, kDirNone, nullptr, 0, 50);
}

int CSCSIFunction::GetPasswordState(std::uint8_t* state, std::uint8_t* result) {
    if (state == nullptr || result == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x0D, 0, 0, 0, 0x08, 0x00};
    std::uint8_t data[kStateLength] = {};
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    int r = StateCommand(cdb, 60, data);
    // On failure the caller's two bytes keep their old values, unlike in EraseSecureArea.
    if (r == 0) {
        *state = data[0];
        *result = data[1];
    }
    return r;
}

int CSCSIFunction::EraseSecureArea(std::uint8_t* state, std::uint8_t* result) {
    if (state == nullptr || result == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x0D, 0, 0, 0, 0, 0x01};
    // Zeroed because both bytes are stored whatever the outcome: if nothing arrives the caller
    // gets 0 and 0, which match none of the state constants. Check the return code before reading
    // them.
    std::uint8_t data[kStateLength] = {};
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    int r = StateCommand(cdb, 60, data);
    *state = data[0];
    *result = data[1];
    return r;
}

int CSCSIFunction::SetPartitionSize(std::uint32_t size, std::uint8_t* state, std::uint8_t* result,
                                    std::uint8_t value) {
    if (state == nullptr || result == nullptr) return 1;
    std::uint8_t cdb[kCdbLength] = {0x0D, 0, 0, 0, 0, 0x02};
    // Bytes 6 to 9 hold the size, lowest byte first. This command gets 180 seconds, against 60 for
    // the other two 0Dh commands.
    PutLe32(cdb + 6, size);
    cdb[10] = 0xA5;
    cdb[11] = value;
    std::uint8_t data[kStateLength] = {};
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    int r = StateCommand(cdb, 180, data);
    if (r == 0) {
        *state = data[0];
        *result = data[1];
    }
    return r;
}

int CSCSIFunction::SubmitPassword(const char* password, std::uint32_t length) {
    // Checked before the copy, as a longer password would run past the block.
    if (length > kVendorBlock) return 1;
    std::uint8_t cdb[kCdbLength] = {0x0E, 0, 0, 0x55, 0xAA};
    std::uint8_t data[kVendorBlock] = {};
    // Set up before the password is copied in, so that each way out from here clears it.
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    // The whole 512-byte block is sent whatever the length, with zeros after the password; a null
    // or empty password sends zeros only.
    if (password != nullptr && length != 0) std::memcpy(data, password, length);
    return Send(kKindsAll, cdb, kDirOut, data, sizeof data, 10);
}

int CSCSIFunction::WritePasswordBlock(const char* current, std::uint32_t currentLength,
                                      const char* next, std::uint32_t nextLength, const char* hint,
                                      std::uint32_t hintLength) {
    // A longer field would run into the next one.
    if (currentLength > kPasswordField || nextLength > kPasswordField || hintLength > kHintField) {
        return 1;
    }
    std::uint8_t cdb[kCdbLength] = {0x0E, 0, 0x01, 0x55, 0xAA};
    std::uint8_t data[kVendorBlock] = {};
    Wipe wipe(cdb, sizeof cdb, data, sizeof data);
    // The fields start at 0, 16 and 32, and unused bytes stay zero. A password of exactly 16 bytes
    // fills its field, with no terminator before the next one.
    if (current != nullptr && currentLength != 0) std::memcpy(data, current, currentLength);
    if (next != nullptr && nextLength != 0) std::memcpy(data + 16, next, nextLength);
    if (hint != nullptr && hintLength != 0) std::memcpy(data + 32, hint, hintLength);
    return Send(kKindsAll, cdb, kDirOut, data, sizeof data, 60);
}

// ---------------------------------------------------------------- decoders

int CSCSIFunction::ReadCapacityBlocks(std::uint8_t selector, std::uint32_t* blocks,
                                      std::uint32_t* blockLength) {
    if (blocks == nullptr || blockLength == nullptr) return 1;
    std::uint8_t data[kCapacityLength] = {};
    int r = ReadCapacity(data, selector);
    if (r != 0) return r;
    // The drive reports the address of its last block, so the count is one more: 0x000FFFFF gives
    // 1048576 blocks. A last address of 0 is reported as 0 blocks, not 1.
    const std::uint32_t last = ReadBe32(data);
    // The low half of the big-endian length in bytes 4 to 7: 02 00 is 512, 08 00 is 2048.
    const std::uint32_t length = ReadBe16(data + 6);
    // Comes before the two stores, so an error leaves both outputs unchanged.
    if (length % kSector != 0) return 4;
    *blockLength = length;
    *blocks = last == 0 ? 0 : last + 1;
    return 0;
}

int CSCSIFunction::ReadWriteProtect(std::uint8_t* flag, std::uint8_t selector) {
    if (flag == nullptr) return 1;
    std::uint8_t data[kModeSenseLength] = {};
    // Byte 3 of the header is the device-specific parameter, whose top bit is write protect: 0x80
    // gives 1, 0x10 gives 0.
    int r = ModeSense10(data, sizeof data, selector);
    if (r != 0) return r;
    *flag = (data[3] >> 7) & 1;
    return 0;
}

int CSCSIFunction::ReadPageWriteProtect(std::uint8_t* flag) {
    if (flag == nullptr) return 1;
    std::uint8_t rd[kPageSize] = {};
    // The flag is bit 3 of byte 11: 0x08 gives 1. Any read failure becomes 1 here, while
    // ReadWriteProtect passes the command's own code on.
    if (ReadInfoPage("RD", rd) != 0) return 1;
    *flag = (rd[11] >> 3) & 1;
    return 0;
}

int CSCSIFunction::ReadHint(char* buffer, std::uint32_t length) {
    if (buffer == nullptr || length == 0) return 1;
    std::uint8_t page[kPageSize] = {};
    // SendIn clears only its own buffer, so this second copy of page 0 needs a wipe too.
    Wipe wipe(page, sizeof page);
    if (ReadInfoPage(nullptr, page) != 0) return 2;
    // No terminator is added: a 10-byte buffer receives the first 10 bytes of the hint field and
    // nothing else.
    std::memcpy(buffer, page + page0::kHint, std::min<std::uint32_t>(length, page0::kHintSize));
    return 0;
}

int CSCSIFunction::ReadUnitSize(std::uint32_t* size, std::uint8_t* pageCopy,
                                std::uint32_t copyLength) {
    if (size == nullptr) return 1;
    // Refused before any I/O, because the copy below is a whole page whatever copyLength says.
    if (pageCopy != nullptr && copyLength < kPageSize) return 1;
    std::uint8_t rd[kPageSize] = {};
    if (ReadInfoPage("RD", rd) != 0) return 2;
    // Copied before the layout is checked, so the caller has the page even when the result is 3.
    if (pageCopy != nullptr) std::memcpy(pageCopy, rd, kPageSize);
    if (rd[0] == 0xA5) {
        // Layout A5h keeps the low 16 bits at byte 4 and, when byte 192 is AAh, the high 16 bits
        // at byte 193: 0x2000 and 0x0001 give 0x12000, or 73728. Without that mark the size stays
        // at or below 65535.
        std::uint32_t unit = ReadLe16(rd + 4);
        if (rd[192] == 0xAA) unit += static_cast<std::uint32_t>(ReadLe16(rd + 193)) << 16;
        *size = unit;
        return 0;
    }
    // Layout B5h stores the size as one 32-bit value, so there is nothing to combine.
    if (rd[0] == 0xB5) {
        *size = ReadLe32(rd + 283);
        return 0;
    }
    return 3;
}

int CSCSIFunction::ReadTotalCapacity(std::uint32_t* sectors, const std::uint8_t* rdPage) {
    if (sectors == nullptr) return 1;
    std::uint8_t own[kPageSize] = {};
    const std::uint8_t* rd = rdPage;
    // A given page replaces only this read; the A5h path below still asks the drive for page INFO,
    // and in one case for RD again.
    if (rd == nullptr) {
        if (ReadInfoPage("RD", own) != 0) return 1;
        rd = own;
    }
    std::uint64_t total = 0;
    if (rd[0] == 0xB5) {
        // Widened before multiplying, so the check below sees a product past 32 bits instead of a
        // wrapped one: 0x10000 x 0x10000 would otherwise come out as 0.
        total = static_cast<std::uint64_t>(ReadLe32(rd + 276)) * ReadLe32(rd + 283);
        // 2 TiB or more does not fit the SDK's 32-bit sector counts; no drive
        // of this kind sends such a page, so it is taken as unusable.
        if (total > 0xFFFFFFFFu) return 3;
        *sectors = static_cast<std::uint32_t>(total);
        return 0;
    }
    if (rd[0] != 0xA5) return 2;
    if (rd[16] != 'S' || rd[17] != 'W' || rd[18] != 2) return 3;

    // Byte 13 picks the calculation, and byte 35 changes its role with it. Here it is a factor:
    // 1024 at byte 21, 2 at byte 35 and a unit of 4096 give 8388608 sectors. With ADh or DDh it is
    // the number of zones to add up.
    if (rd[13] != 0xAD && rd[13] != 0xDD) {
        std::uint32_t unit = 0;
        if (ReadUnitSize(&unit, nullptr, 0) != 0) return 1;
        total = static_cast<std::uint64_t>(ReadLe16(rd + 21)) * rd[35] * unit;
    } else {
        const int zones = rd[35];
        if (zones > kMaxZones) return 3;
        // Zone 0 counts even when byte 35 is 0 or 1. Three zones of 10, 100 and 200 units with
        // 8192 at byte 4 give 310 x 8192 = 2539520 sectors.
        std::uint64_t units = ZoneSize(rd, 0);
        if (zones > 2) {
            for (int k = 1; k < zones; ++k) units += ZoneSize(rd, k);
        } else if (zones == 2) {
            units += ZoneSize(rd, 1);
        }
        total = units * ReadLe16(rd + 4);
    }

    std::uint8_t info[kPageSize] = {};
    if (ReadInfoPage("INFO", info) != 0) return 1;
    // A capacity marked valid in page INFO replaces the computed one. The range check follows, so
    // a computed total that is too large does no harm once replaced.
    if (info[infopage::kCapacityValid] == 0xBC) total = ReadLe32(info + infopage::kCapacity);
    if (total > 0xFFFFFFFFu) return 3;
    *sectors = static_cast<std::uint32_t>(total);
    return 0;
}

int CSCSIFunction::ReadHiddenSize(const std::uint8_t* infoPage, std::uint32_t* size) {
    if (infoPage == nullptr || size == nullptr) return 1;
    // Without both tag bytes the size field is ignored and the caller gets 0 with a success code.
    const bool valid =
        infoPage[infopage::kHiddenTag] == 'P' && infoPage[infopage::kHiddenTag + 1] == 'H';
    *size = valid ? ReadBe32(infoPage + infopage::kHiddenSize) : 0;
    return 0;
}

int CSCSIFunction::ReadPublicSize(const std::uint8_t* infoPage, std::uint32_t* size) {
    // No tag is checked here, unlike in ReadHiddenSize; the field is taken as it stands, most
    // significant byte first.
    if (infoPage == nullptr || size == nullptr) return 1;
    *size = ReadBe32(infoPage + infopage::kPublicSize);
    return 0;
}

void CSCSIFunction::DecodeIdentity(const std::uint8_t* page0) {
    // The leading :: reaches the free function; a bare name would find this one-argument member
    // and not compile. A null page leaves identity as it was.
    if (page0 != nullptr) ::DecodeIdentity(page0, identity);
}
