// The prologue of every operation that addresses one drive.
#include <cctype>
#include <cstring>

#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/PageDecoders.h"
#include "sdk/sva.h"

namespace sva {

// Letters match regardless of case, so 'e' finds an entry holding 'E'. The result points into the
// current device table: what callers store through it, such as rdPage, stays there for later
// calls.
DeviceEntry* FindEntry(char letter) {
    if (!IsLetter(letter)) return nullptr;
    DeviceTable& table = *Sdk().current;
    const int wanted = std::toupper(static_cast<unsigned char>(letter));
    const int count = table.count < kDeviceTableSlots ? table.count : kDeviceTableSlots;
    for (int i = 0; i < count; ++i) {
        for (char l : table.entries[i].letters) {
            // A zero marks an empty letter slot and must not take part in the comparison.
            if (l != 0 && std::toupper(static_cast<unsigned char>(l)) == wanted) {
                return &table.entries[i];
            }
        }
    }
    return nullptr;
}

// The order is fixed: find the entry, address the command, then read pages through it. With
// readPages false and newGenerationOut null no page is read and page0Out is left as it was.
int OpenDevice(char letter, CSCSIFunction& cmd, bool readPages, std::uint8_t* infoOut,
               std::uint8_t* page0Out, std::uint8_t* newGenerationOut, DeviceEntry** entryOut) {
    DeviceEntry* entry = FindEntry(letter);
    if (entry == nullptr) return SVA_ERR_DEVICE;

    cmd.entry = *entry;
    cmd.SetHidPath(entry->hidPath, sizeof entry->hidPath, entry->hidLayout);
    cmd.hidLayout = entry->hidLayout;
    cmd.newGeneration = entry->newGeneration;
    const int slots = entry->letterCount < 8 ? entry->letterCount : 8;
    // The last non-empty letter wins: slots 0, 'E', 'F' with a letterCount of 3 leave 'F'.
    for (int i = 0; i < slots; ++i) {
        if (entry->letters[i] != 0) cmd.driveLetter = entry->letters[i];
    }
    cmd.SetKind(DEV_DRIVE_LETTER);

    if (Sdk().hidMode) {
        if (entry->hidPath[0] == 0) return SVA_ERR_NO_DRIVE;
        cmd.SetKind(DEV_HID_PATH);
    } else {
        cmd.SetDriveOrHandle(letter, nullptr);
    }

    std::uint8_t info[kPageSize] = {};
    std::uint8_t page0[kPageSize] = {};
    if (readPages) {
        if (cmd.ReadInfoPage("INFO", info) != 0) return SVA_ERR_DRIVE_INFO;
        if (infoOut != nullptr) std::memcpy(infoOut, info, kPageSize);
    }
    // Asking for the generation needs page 0 even when the caller did not ask for the pages.
    if (readPages || newGenerationOut != nullptr) {
        if (cmd.ReadInfoPage(nullptr, page0) != 0) return SVA_ERR_DRIVE_INFO;
        if (page0Out != nullptr) std::memcpy(page0Out, page0, kPageSize);
        if (newGenerationOut != nullptr) {
            *newGenerationOut = IsNewGeneration(page0, false) ? 1 : 0;
            cmd.newGeneration = *newGenerationOut;
        }
    }
    // This check needs the OEM code from page 0 and the mode from INFO, so it runs only when both
    // were read.
    if (readPages && !SupportedDrive(ReadOemCode(page0), info[infopage::kMode])) {
        return SVA_ERR_DEVICE;
    }
    if (entryOut != nullptr) *entryOut = entry;
    return SVA_OK;
}

}  // namespace sva
