// The per-operation command object: remembers how the drive is addressed and
// offers one method per command of the drive's command set. Each method sends
// exactly one command through a fresh CDeviceIO and returns its result: 0 for
// success, 1 for a missing argument or an addressing kind the command does not
// accept (before any I/O), else what CDeviceIO::SendCommand returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Volumes.h"
#include "sdk/command/DeviceEntry.h"
#include "sdk/command/DeviceIdentity.h"
#include "sdk/command/PageDecoders.h"
#include "transport/CDeviceIO.h"
#include "transport/CPauseThread.h"

// Accepted-kind masks: bit 0 kind 1, bit 1 kind 2, bit 2 kind 3, bit 3 kind 4.
inline constexpr std::uint8_t kKindsAll = 0x0F;
inline constexpr std::uint8_t kKindsNoHid = 0x0B;     // letter, handle, number
inline constexpr std::uint8_t kKindsNoNumber = 0x07;  // letter, handle, HID path

// Password state bytes.
inline constexpr std::uint8_t kStateNoPassword = 0xA0;
inline constexpr std::uint8_t kStateLocked = 0xA1;
inline constexpr std::uint8_t kStateOpen = 0xA2;
inline constexpr std::uint8_t kStateNoPasswordToo = 0xA3;
inline constexpr std::uint8_t kResultWrongPassword = 0xB0;
inline constexpr std::uint8_t kResultHardware = 0xC0;

// Addressing and the two operations every command object answers.
class CSCSIFunctionBase {
public:
    CSCSIFunctionBase() = default;
    virtual ~CSCSIFunctionBase() = default;
    CSCSIFunctionBase(const CSCSIFunctionBase&) = delete;
    CSCSIFunctionBase& operator=(const CSCSIFunctionBase&) = delete;

    // Fills `sectorCount` sectors from `lba` on with `value` inside the drive.
    // Not available here: CDeviceIO::kNotAddressed (255), nothing goes out.
    virtual int FillSectors(std::uint32_t lba, std::uint32_t sectorCount, std::uint8_t value);

    // A handle selects DEV_HANDLE. Without one (nullptr or 0) an alphabetic
    // letter selects DEV_DRIVE_LETTER; otherwise 1 and nothing changes.
    int SetDriveOrHandle(char letter, platform::VolumeHandle handle);
    int SetDriveOrHandle(char letter, std::nullptr_t noHandle);
    // Null path or length 0: 1. Copies at most 2048 bytes, selects DEV_HID_PATH.
    int SetHidPath(const char* path, std::size_t length, std::uint8_t layout);
    // Kinds 1 to 4 are stored as they are (the other fields stay); else 1.
    int SetKind(std::uint8_t newKind);
    std::uint8_t GetKind() const { return kind; }

    // Points `device` at this object's drive when `mask` accepts the object's
    // kind: 0; not accepted: 1; no device: 2.
    int SelectTransport(CDeviceIO* device, std::uint8_t mask) const;

    std::uint8_t kind = DEV_NONE;
    char driveLetter = 0;
    std::optional<platform::VolumeHandle> handle;  // none until one is set
    char hidPath[kHidPathSize] = {};
    std::int32_t deviceNumber = -1;
    std::uint8_t hidLayout = 0;
};

class CSCSIFunction : public CSCSIFunctionBase {
public:
    CSCSIFunction() = default;
    ~CSCSIFunction() override = default;

    // Standard commands.
    // The 18 sense bytes of the answer land in `buffer` (at least 18 bytes).
    int TestUnitReady(std::uint8_t* buffer);
    int RequestSense(std::uint8_t* buffer, std::uint32_t length);   // length >= 18
    int Inquiry(std::uint8_t* buffer);                              // 44 bytes
    int ReadCapacity(std::uint8_t* buffer, std::uint8_t selector);  // 8 bytes
    // Reads 8 bytes; `value` is the unit selector.
    int ModeSense10(std::uint8_t* buffer, std::uint32_t length, std::uint8_t value);
    // READ(10) of one sector, with the markers WriteMarked carries.
    int ReadSector(std::uint32_t lba, std::uint8_t* out, std::uint8_t selector);
    // WRITE(10) carrying the drive's markers; `data` holds count x 512 bytes.
    int WriteMarked(std::uint32_t lba, std::uint16_t count, const std::uint8_t* data,
                    std::uint8_t selector);

    // Vendor commands.
    // `tag` is up to 4 characters ("INFO", "RD"), null for page 0. `buffer`
    // holds kPageSize bytes; over HID only the first kHidPageSize are written.
    int ReadInfoPage(const char* tag, std::uint8_t* buffer);
    int WriteAttemptCount(std::uint32_t count);
    int ReadReservedSize(std::uint32_t* out);  // 1 for any failure
    int SendModeAW();
    int RefreshLun(std::uint8_t unit);
    // Fails with 1 when `sectorCount` does not fit the command's 16 bits.
    int FillSectors(std::uint32_t lba, std::uint32_t sectorCount, std::uint8_t value) override;
    int GetPasswordState(std::uint8_t* state, std::uint8_t* result);
    // Stores the two bytes it received even when the command failed.
    int EraseSecureArea(std::uint8_t* state, std::uint8_t* result);
    int SetPartitionSize(std::uint32_t size, std::uint8_t* state, std::uint8_t* result,
                         std::uint8_t value);
    // At most 512 bytes.
    int SubmitPassword(const char* password, std::uint32_t length);
    // Passwords at most 16 bytes each, the hint at most 32; a field is sent only
    // when both its pointer and its length are non-zero.
    int WritePasswordBlock(const char* current, std::uint32_t currentLength, const char* next,
                           std::uint32_t nextLength, const char* hint, std::uint32_t hintLength);

    // Decoders.
    // 4 when the block length is not a multiple of 512.
    int ReadCapacityBlocks(std::uint8_t selector, std::uint32_t* blocks,
                           std::uint32_t* blockLength);
    int ReadWriteProtect(std::uint8_t* flag, std::uint8_t selector);
    int ReadPageWriteProtect(std::uint8_t* flag);
    // Copies at most 32 bytes of the hint; 2 when page 0 cannot be read.
    int ReadHint(char* buffer, std::uint32_t length);
    // `pageCopy`, when given, receives page RD (copyLength >= 528). 2 when the
    // page cannot be read, 3 for an unknown layout.
    int ReadUnitSize(std::uint32_t* size, std::uint8_t* pageCopy, std::uint32_t copyLength);
    // Uses `rdPage` (528 bytes) when given, else reads page RD.
    int ReadTotalCapacity(std::uint32_t* sectors, const std::uint8_t* rdPage);
    static int ReadHiddenSize(const std::uint8_t* infoPage, std::uint32_t* size);
    static int ReadPublicSize(const std::uint8_t* infoPage, std::uint32_t* size);

    // Fills `identity` from page 0.
    void DecodeIdentity(const std::uint8_t* page0);

    DeviceIdentity identity;
    std::uint8_t privileged = 0;
    std::uint8_t newGeneration = 0;
    DeviceEntry entry;
    CPauseThread pause;

private:
    int Send(std::uint8_t mask, std::uint8_t* cdb, int direction, void* data, std::uint32_t length,
             std::uint32_t timeoutSeconds);
    // A data-in command into a zeroed local buffer, copied to `out` only on
    // success.
    int SendIn(std::uint8_t mask, std::uint8_t* cdb, std::uint8_t* out, std::uint32_t length,
               std::uint32_t timeoutSeconds);
    int StateCommand(std::uint8_t* cdb, std::uint32_t timeoutSeconds, std::uint8_t* answer);
};

// The class the SDK instantiates, with the HID-mode operations: the drives on
// the USB bus as device-table entries, and whether HID mode is ready.
class CSCSIFunction_HID : public CSCSIFunction {
public:
    // Scans the bus (switching drives to their HID identity where needed) and
    // fills `tokens` (room for 32) with serial, HID path, layout, type code and
    // the letters of each drive's units; leaves this object addressed by the
    // last drive's HID path. The number of drives; 0 when the scan failed or the
    // filter holds more than 256 pairs.
    int ListHidDevices(DeviceEntry* tokens, const std::int32_t* vendorIds,
                       const std::int32_t* productIds, int idCount);
    // True when every drive on the bus is in HID mode, has a letter among its
    // first four units and answers page INFO; `countOut` the number of drives.
    // False at once unless this object is addressed by HID path.
    bool isFinished_HIDmode(DeviceEntry* tokens, int* countOut);
};
