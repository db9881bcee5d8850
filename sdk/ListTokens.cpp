// The device list: finds the drives, fills the caller's token array and makes
// the freshly filled table the one every operation searches.
#include <cstring>
#include <memory>

#include "platform/Platform.h"
#include "sdk/HidDiscovery.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/PageDecoders.h"
#include "sdk/sva.h"

namespace sva {
namespace {

constexpr int kListAttempts = 3;
// Only the second and third attempts are preceded by this pause, so a listing that keeps failing
// waits 2 x 1500 = 3000 ms in all, besides the time its commands take.
constexpr std::uint32_t kListRetryMs = 1500;
constexpr int kMaxIdPairs = 256;
constexpr int kLetterSlots = 8;
// Standard INQUIRY data holds the product identification in bytes 16 to 31, so both offsets point
// into the same field, the second one four characters further in.
constexpr std::size_t kInquiryProduct = 16;
constexpr std::size_t kInquiryModel = 20;

// Compares just the characters of `text`, without its terminator, so whatever follows them in the
// reply is ignored. The offset plus the text length must stay inside the caller's buffer: 20 + 8 =
// 28 of 44 bytes at most here.
bool Matches(const std::uint8_t* inquiry, std::size_t at, const char* text) {
    return std::memcmp(inquiry + at, text, std::strlen(text)) == 0;
}

// Our drives answer INQUIRY with one of four product identifications; the
// "FFAP" firmware needs its vendor mode switched on before anything else.
bool AcceptByInquiry(CSCSIFunction& cmd) {
    std::uint8_t inquiry[44] = {};
    if (cmd.Inquiry(inquiry) != 0) return false;
    if (inquiry[kInquiryModel] != 0 && Matches(inquiry, kInquiryModel, "PMAP1234")) return true;
    if (Matches(inquiry, kInquiryModel, "bNAND123")) return true;
    if (inquiry[kInquiryModel] != 0 && Matches(inquiry, kInquiryModel, "FFAP1234")) {
        // The result is not looked at: the drive counts as accepted whether or not the command
        // succeeds, and a drive that stays unreadable drops out at a later page read.
        cmd.SendModeAW();
        return true;
    }
    return inquiry[kInquiryProduct] != 0 && Matches(inquiry, kInquiryProduct, "PMAP");
}

// An empty list contains nothing, so callers test the count first to make an empty filter list
// mean "no restriction" rather than "reject everything".
template <typename T, typename U>
bool InList(const T* list, int count, U value) {
    for (int i = 0; i < count; ++i) {
        if (list[i] == value) return true;
    }
    return false;
}

// Every criterion with a count above zero must hold; the others are skipped. Pages are read only
// when a criterion needs them, so an empty filter passes without a command, and a needed page that
// cannot be read rejects the drive.
bool PassesFilter(CSCSIFunction& cmd, const DiscoveryFilter& f) {
    const bool needPage0 = f.controllerCount > 0 || f.oemCount > 0 || f.idCount > 0;
    std::uint8_t page0[kPageSize] = {};
    std::uint8_t info[kPageSize] = {};
    if (needPage0 && cmd.ReadInfoPage(nullptr, page0) != 0) return false;
    if (f.modeCount > 0 && cmd.ReadInfoPage("INFO", info) != 0) return false;

    // The controller code is stored high byte first: bytes 12h 34h give 1234h. Without a page 0
    // read this is 0, which does no harm because the test below is then skipped.
    const std::uint16_t controller = static_cast<std::uint16_t>(page0[page0::kControllerCode] << 8 |
                                                                page0[page0::kControllerCode + 1]);
    if (f.controllerCount > 0 && !InList(f.controllerCodes, f.controllerCount, controller)) {
        return false;
    }
    if (f.oemCount > 0 && !InList(f.oemCodes, f.oemCount, ReadOemCode(page0))) return false;
    if (f.modeCount > 0 && !InList(f.modes, f.modeCount, int{info[infopage::kMode]})) {
        return false;
    }
    if (f.idCount > 0) {
        const std::int32_t vid = ReadLe16(page0 + page0::kVendorId);
        const std::int32_t pid = ReadLe16(page0 + page0::kProductId);
        bool pair = false;
        // Vendor and product ids are matched as pairs at the same index; a vendor from one pair
        // with the product of another does not pass.
        for (int i = 0; i < f.idCount && i < kMaxIdPairs && !pair; ++i) {
            pair = f.vendorIds[i] == vid && f.productIds[i] == pid;
        }
        if (!pair) return false;
    }
    return true;
}

}  // namespace

// Works in two passes: the first collects the letters whose unit passes INQUIRY and the filter,
// the second reads their pages and merges units of one drive into one entry. Entries are filled
// from slot 0 without clearing, so the table must come in empty. Returns the number of entries
// used.
int DiscoverByLetter(CSCSIFunction& cmd, DeviceTable& table, const DiscoveryFilter& filter) {
    platform::Drives& drives = platform::Get().drives();
    const std::uint32_t present = drives.GetLogicalDrives();
    char accepted[26] = {};
    int acceptedCount = 0;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        // Bit 0 of the mask stands for A, so C is bit 2. Starting at C leaves at most 24 letters,
        // which fit in `accepted`.
        if ((present & (1u << (letter - 'A'))) == 0) continue;
        const platform::DriveType type = drives.GetDriveType(letter);
        if (type != platform::kDriveRemovable && type != platform::kDriveFixed &&
            type != platform::kDriveCdrom) {
            continue;
        }
        cmd.SetDriveOrHandle(letter, nullptr);
        if (!AcceptByInquiry(cmd) || !PassesFilter(cmd, filter)) continue;
        accepted[acceptedCount++] = letter;
    }

    int count = 0;
    for (int i = 0; i < acceptedCount; ++i) {
        const char letter = accepted[i];
        cmd.SetDriveOrHandle(letter, nullptr);
        std::uint8_t page0[kPageSize] = {};
        std::uint8_t info[kPageSize] = {};
        if (cmd.ReadInfoPage(nullptr, page0) != 0 || cmd.ReadInfoPage("INFO", info) != 0) continue;
        // The page names the unit's slot; a slot outside the letter table is
        // not one of ours to place.
        const int slot = page0[page0::kUnitSlot];
        if (slot >= kLetterSlots) continue;
        // Zeroed first because the comparison below covers all kSerialSize bytes, including any
        // that the decoder does not write.
        char serial[kSerialSize] = {};
        DecodeSerial(page0, serial);

        DeviceEntry* same = nullptr;
        // Units that share a valid serial belong to one drive: E in slot 0 and F in slot 1 become
        // a single entry with letters[0] = 'E' and letters[1] = 'F'. Without a valid serial
        // nothing can be matched, so each such unit gets an entry of its own.
        if (page0[page0::kSerialValid] != 0) {
            for (int e = 0; e < count && same == nullptr; ++e) {
                if (std::memcmp(table.entries[e].serial, serial, kSerialSize) == 0) {
                    same = &table.entries[e];
                }
            }
        }
        if (same != nullptr) {
            same->letters[slot] = letter;
            continue;
        }
        // Goes on instead of stopping, since a later letter may still belong to a drive already in
        // the table.
        if (count >= kDeviceTableSlots) continue;
        DeviceEntry& entry = table.entries[count++];
        entry.letters[slot] = letter;
        entry.mode = info[infopage::kMode];
        entry.newGeneration = IsNewGeneration(page0, true) ? 1 : 0;
        std::memcpy(entry.serial, serial, kSerialSize);
        entry.oemCode = ReadOemCode(page0);
    }
    return count;
}

namespace {

// One enumeration and the filling of the tokens: 0, or the attempt's failure.
// `stop` is set when the failure ends the listing at once.
int ListOnce(CSCSIFunction_HID& cmd, DeviceTable& scratch, TokenListInfo* tokens,
             std::uint32_t* tokenCount, const std::int32_t* vendorIds,
             const std::int32_t* productIds, int idCount, int* found, bool* stop) {
    const bool hid = Sdk().hidMode;
    int n = 0;
    if (!hid) {
        DiscoveryFilter filter;
        filter.vendorIds = vendorIds;
        filter.productIds = productIds;
        // The ids filter only when both arrays are given; with either one missing the count
        // becomes 0 and neither array is read.
        filter.idCount = vendorIds != nullptr && productIds != nullptr ? idCount : 0;
        n = DiscoverByLetter(cmd, scratch, filter);
    } else {
        n = HidHooks().listHidDevices(cmd, scratch, vendorIds, productIds, idCount);
    }
    // The table holds 32 drives; a discovery claiming more is not believed further.
    if (n > kDeviceTableSlots) n = kDeviceTableSlots;
    if (n < 0) n = 0;
    *found = n;

    // The caller's array must have room for every drive found; a retry would not enlarge it, so
    // the listing stops. The count is not updated here, so the caller does not learn the needed
    // size.
    if (*tokenCount < static_cast<std::uint32_t>(n)) {
        *stop = true;
        return SVA_ERR_PARAM;
    }
    // All tokens the caller announced are checked, not just the first n, and before the test for
    // no drives, so a wrong size is reported even when nothing is plugged in.
    for (std::uint32_t i = 0; i < *tokenCount; ++i) {
        if (tokens[i].size != sizeof(TokenListInfo)) {
            *stop = true;
            return SVA_ERR_PARAM;
        }
    }
    if (n == 0) return SVA_ERR_NO_DRIVE;

    for (int i = 0; i < n; ++i) {
        DeviceEntry& entry = scratch.entries[i];
        const bool hidAddressing = cmd.GetKind() == DEV_HID_PATH;
        // Discovery over HID does not supply mode, OEM code and generation, so they are read here
        // from each drive; discovery by letter has already stored them.
        if (hidAddressing) {
            cmd.SetHidPath(entry.hidPath, sizeof entry.hidPath, entry.hidLayout);
            std::uint8_t info[kPageSize] = {};
            std::uint8_t page0[kPageSize] = {};
            if (cmd.ReadInfoPage("INFO", info) != 0) return SVA_ERR_UNREADY;
            entry.mode = info[infopage::kMode];
            if (cmd.ReadInfoPage(nullptr, page0) != 0) return SVA_ERR_UNREADY;
            entry.oemCode = ReadOemCode(page0);
            entry.newGeneration = IsNewGeneration(page0, false) ? 1 : 0;
        }
        Roles roles;
        // By letter, a mode without known roles fails the attempt. Over HID the drive stays in the
        // list with default roles.
        if (DeviceRoles(entry.mode, entry.newGeneration, &roles) != 0) {
            if (!hidAddressing) return SVA_ERR_DEVICE;
            roles = Roles{};
        }
        if (entry.rdPage[0] == 0) {
            if (!hid) {
                // Any unit of the drive answers for its pages; take the last
                // lettered one among the role slots.
                char letter = 0;
                for (int s = 0; s <= roles.letterCount && s < kLetterSlots; ++s) {
                    if (IsLetter(entry.letters[s])) letter = entry.letters[s];
                }
                // Discovery left the command object on the last letter it tried, so each drive has
                // to be selected again before its page is read.
                cmd.SetDriveOrHandle(letter, nullptr);
            }
            std::uint8_t rd[kPageSize] = {};
            if (cmd.ReadInfoPage("RD", rd) != 0) return SVA_ERR_DRIVE_INFO;
            std::memcpy(entry.rdPage, rd, kPageSize);
        }
        entry.letterCount = roles.letterCount;
        TokenListInfo& token = tokens[i];
        token.letterCount = roles.letterCount;
        std::memcpy(token.letters, entry.letters, static_cast<std::size_t>(roles.letterCount));
        // A negative index means the mode has no such unit; the token's field then keeps what the
        // caller put there.
        if (roles.publicIndex >= 0) token.publicLetter = entry.letters[roles.publicIndex];
        if (roles.extraIndex >= 0) token.extraLetter = entry.letters[roles.extraIndex];
        if (roles.secureIndex >= 0) token.secureLetter = entry.letters[roles.secureIndex];
    }
    return SVA_OK;
}

}  // namespace
}  // namespace sva

// On entry *tokenCount is the capacity of `tokens`, on success the number of drives. Up to three
// attempts fill a scratch table, which is then copied into the table not in use and made current.
// If all attempts fail, an empty table becomes current; tokens may already be partly written,
// while *tokenCount is unchanged.
int SVA_ListTokens(TokenListInfo* tokens, std::uint32_t* tokenCount, const std::int32_t* vendorIds,
                   const std::int32_t* productIds, std::int32_t idCount) {
    using namespace sva;
    SdkGlobals& sdk = Sdk();
    if (!sdk.initialised) return SVA_ERR_NOT_INIT;
    if (tokens == nullptr || tokenCount == nullptr) return SVA_ERR_PARAM;
    // The filter's tables hold kMaxIdPairs pairs; more would be read past them.
    if (idCount > kMaxIdPairs) return SVA_ERR_PARAM;

    auto cmd = std::make_unique<CSCSIFunction_HID>();
    cmd->privileged = sdk.hidMode ? 0 : 1;
    if (sdk.hidMode) cmd->SetKind(DEV_HID_PATH);
    // Large (32 entries of several KiB): kept off the stack.
    auto scratch = std::make_unique<DeviceTable>();
    scratch->Clear();
    // Picks the table that is not current, by the parity of the role: even leads to tableB, odd to
    // tableA. The current table stays intact while the drives are being queried.
    DeviceTable& target = (sdk.currentRole % 2 == 0) ? sdk.tableB : sdk.tableA;

    int result = SVA_OK;
    int found = 0;
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        if (attempt > 0) sdk.Pause(kListRetryMs);
        bool stop = false;
        result = ListOnce(*cmd, *scratch, tokens, tokenCount, vendorIds, productIds, idCount,
                          &found, &stop);
        // Leaves before the copy below, so after a parameter error the earlier table remains
        // current.
        if (stop) return result;
        if (result == SVA_OK) {
            *tokenCount = static_cast<std::uint32_t>(found);
            break;
        }
        // Discovery adds to what the table holds, so letters from a failed attempt would otherwise
        // mix with the next one. After the last attempt this also ensures that no half-read drives
        // are published.
        scratch->Clear();
        found = 0;
    }

    for (int i = 0; i < kDeviceTableSlots; ++i) {
        DeviceEntry& to = target.entries[i];
        const DeviceEntry& from = scratch->entries[i];
        // The type code belongs to the slot of the target table and survives the assignment; the
        // one in the scratch entry is dropped.
        std::uint8_t keepTypeCode[kTypeCodeSize];
        std::memcpy(keepTypeCode, to.typeCode, kTypeCodeSize);
        to = from;
        std::memcpy(to.typeCode, keepTypeCode, kTypeCodeSize);
    }
    target.count = found;
    target.capacity = kDeviceTableSlots;
    sdk.current = &target;
    // Must follow `current`, because the next listing chooses its target from this value.
    sdk.currentRole = target.role;
    return result;
}
