/*
 * Converts a drive's state to JSON and back, and holds the rules for its configuration. ToJson
 * writes enumerations as text through the name tables, and TryFromJson reads the same tables and
 * keys into a default-constructed state. Bad input raises either a library exception or BadField,
 * and both end as an empty optional, so a half-read state never gets out. Parsing does not run
 * ConfigError, so range rules need a separate call. The remaining functions derive USB identity
 * values and the unit size, and reset what a power loss clears.
 */
#include "emulator/DriveState.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "emulator/JsonInteger.h"

namespace emu {

namespace {

using nlohmann::json;

// An initializer_list does not own its elements: the array lives as long as the object it
// initialised. The tables therefore have to stay named objects at namespace scope.
template <typename Enum>
using Names = std::initializer_list<std::pair<Enum, const char*>>;

// One table serves both directions, so what is written can be read back. Changing a text makes
// stored states that hold the old one fail to parse.
const Names<RdLayout> kRdLayouts = {
    {RdLayout::kA5, "a5"}, {RdLayout::kA5Zoned, "a5-zoned"}, {RdLayout::kB5, "b5"}};
const Names<InquiryVariant> kInquiries = {{InquiryVariant::kPmap, "pmap"},
                                          {InquiryVariant::kBnand, "bnand"},
                                          {InquiryVariant::kFfap, "ffap"},
                                          {InquiryVariant::kPmapShort, "pmap-short"},
                                          {InquiryVariant::kNone, "none"}};
const Names<Fault::Kind> kFaultKinds = {{Fault::Kind::kStatus, "status"},
                                        {Fault::Kind::kTransportError, "transport"},
                                        {Fault::Kind::kHardware, "hardware"},
                                        {Fault::Kind::kUnplug, "unplug"},
                                        {Fault::Kind::kHidNoAnswer, "hid-no-answer"},
                                        {Fault::Kind::kHidShortStatus, "hid-short-status"}};

// A value absent from its table is written as an empty string, which ValueOf then rejects; a new
// enumerator needs a table entry to survive the round trip.
template <typename Enum>
const char* NameOf(const Names<Enum>& names, Enum value) {
    for (const auto& [v, name] : names) {
        if (v == value) return name;
    }
    return "";
}

// Thrown only inside TryFromJson, which turns it into "no state".
struct BadField {};

// The match is exact, including case.
template <typename Enum>
Enum ValueOf(const Names<Enum>& names, const std::string& text) {
    for (const auto& [v, name] : names) {
        if (text == name) return v;
    }
    throw BadField{};
}

// Handles single values; the two overloads below handle arrays and call back here for their
// elements. bool counts as integral, so it goes through IntegerOf too.
template <typename T>
void Take(const json& value, T& field) {
    if constexpr (std::integral<T>) {
        field = IntegerOf<T>(value);
    } else {
        // Throws a json::exception on the wrong type, which TryFromJson catches.
        value.get_to(field);
    }
}

// The length must match exactly: a firmware version of two or four numbers fails the parse instead
// of being padded or cut.
template <typename T, std::size_t N>
void Take(const json& value, std::array<T, N>& field) {
    if (!value.is_array() || value.size() != N) throw BadField{};
    for (std::size_t i = 0; i < N; ++i) Take(value[i], field[i]);
}

template <typename T>
void Take(const json& value, std::vector<T>& field) {
    if (!value.is_array()) throw BadField{};
    // Sized before the loop so that each element can be filled in place; earlier contents are
    // dropped.
    field.assign(value.size(), T{});
    for (std::size_t i = 0; i < value.size(); ++i) Take(value[i], field[i]);
}

// A missing key leaves the field's default untouched, which lets states stored before a field
// existed still load. A key holding null counts as present and is passed to Take.
template <typename T>
void Read(const json& j, const char* key, T& field) {
    if (j.contains(key)) Take(j.at(key), field);
}

template <typename Enum>
void ReadEnum(const json& j, const char* key, const Names<Enum>& names, Enum& field) {
    if (j.contains(key)) field = ValueOf(names, j.at(key).get<std::string>());
}

std::string HexOf(const std::string& bytes) {
    // sodium_bin2hex writes two digits per byte and a terminating NUL, hence the extra character,
    // which pop_back removes again. "Hi" needs a buffer of 5 and yields "4869".
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    return hex;
}

std::string BytesOf(const std::string& hex) {
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    // An odd length is refused before decoding, since half of it would round down. With no ignore
    // list and no end pointer, sodium_hex2bin fails on any character that is not a hex digit.
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(),
                       hex.size(), nullptr, &length, nullptr) != 0) {
        throw BadField{};
    }
    bytes.resize(length);
    return bytes;
}

// The keys must match those in ConfigFromJson letter for letter. Read skips keys it does not find,
// so a mismatch raises no error and the setting just returns to its default.
json ConfigToJson(const DriveConfig& c) {
    return json{{"serial", c.serial},
                {"mode", c.mode},
                {"capacitySectors", c.capacitySectors},
                {"unitSectors", c.unitSectors},
                {"rdLayout", NameOf(kRdLayouts, c.rdLayout)},
                {"newGeneration", c.newGeneration},
                {"oemCode", c.oemCode},
                {"inquiry", NameOf(kInquiries, c.inquiry)},
                {"hidLayout", c.hidLayout},
                {"writeProtectSlot", c.writeProtectSlot},
                {"logoutWithoutPassword", c.logoutWithoutPassword},
                {"vendorId", c.vendorId},
                {"productId", c.productId},
                {"manufacturer", c.manufacturer},
                {"product", c.product},
                {"firmware", c.firmware},
                {"hiddenSectors", c.hiddenSectors},
                {"typeCode", c.typeCode},
                {"highSpeed", c.highSpeed},
                {"hidInputLength", c.hidInputLength},
                {"hidOutputLength", c.hidOutputLength},
                {"hidVendorId", c.hidVendorId},
                {"usbSerialBlank", c.usbSerialBlank}};
}

DriveConfig ConfigFromJson(const json& j) {
    // Without this test a number or string would pass as a configuration of pure defaults, because
    // contains() is false for anything but an object.
    if (!j.is_object()) throw BadField{};
    DriveConfig c;
    Read(j, "serial", c.serial);
    Read(j, "mode", c.mode);
    Read(j, "capacitySectors", c.capacitySectors);
    Read(j, "unitSectors", c.unitSectors);
    ReadEnum(j, "rdLayout", kRdLayouts, c.rdLayout);
    Read(j, "newGeneration", c.newGeneration);
    Read(j, "oemCode", c.oemCode);
    ReadEnum(j, "inquiry", kInquiries, c.inquiry);
    Read(j, "hidLayout", c.hidLayout);
    Read(j, "writeProtectSlot", c.writeProtectSlot);
    Read(j, "logoutWithoutPassword", c.logoutWithoutPassword);
    Read(j, "vendorId", c.vendorId);
    Read(j, "productId", c.productId);
    Read(j, "manufacturer", c.manufacturer);
    Read(j, "product", c.product);
    Read(j, "firmware", c.firmware);
    Read(j, "hiddenSectors", c.hiddenSectors);
    Read(j, "typeCode", c.typeCode);
    Read(j, "highSpeed", c.highSpeed);
    Read(j, "hidInputLength", c.hidInputLength);
    Read(j, "hidOutputLength", c.hidOutputLength);
    Read(j, "hidVendorId", c.hidVendorId);
    Read(j, "usbSerialBlank", c.usbSerialBlank);
    return c;
}

json FaultToJson(const Fault& f) {
    return json{{"kind", NameOf(kFaultKinds, f.kind)},
                {"nthCommand", f.nthCommand},
                {"opcode", f.opcode},
                {"status", f.status},
                {"sense", f.sense},
                {"platformError", f.platformError}};
}

// Fields left out take the defaults of Fault: an entry with only the kind "unplug" gets nthCommand
// 0 and opcode -1.
Fault FaultFromJson(const json& j) {
    if (!j.is_object()) throw BadField{};
    Fault f;
    ReadEnum(j, "kind", kFaultKinds, f.kind);
    Read(j, "nthCommand", f.nthCommand);
    Read(j, "opcode", f.opcode);
    Read(j, "status", f.status);
    Read(j, "sense", f.sense);
    Read(j, "platformError", f.platformError);
    return f;
}

// Bytes above '~' fail whether char is signed or not: signed they are negative and below low,
// unsigned they exceed '~'. Empty text passes.
bool PrintableAscii(const std::string& text, char low) {
    return std::all_of(text.begin(), text.end(), [low](char c) { return c >= low && c <= '~'; });
}

}  // namespace

json DriveState::ToJson() const {
    // Starts as an array so that a drive without faults writes [] and not null.
    json faultList = json::array();
    for (const Fault& f : faults) faultList.push_back(FaultToJson(f));
    return json{{"config", ConfigToJson(config)},
                {"passwordState", passwordState},
                {"passwordSalt", passwordSalt},
                {"passwordHash", passwordHash},
                {"hint", HexOf(hint)},  // any bytes: JSON text must stay valid UTF-8
                {"attemptCounter", attemptCounter},
                {"lastResult", lastResult},
                {"publicSectors", publicSectors},
                {"modeAwSent", modeAwSent},
                {"pendingAttention", pendingAttention},
                {"busyUntilMs", busyUntilMs},
                {"commandCount", commandCount},
                {"faults", faultList},
                {"unplugged", unplugged},
                {"volumeLocksRefused", volumeLocksRefused},
                {"hidIdentity", hidIdentity},
                {"hidCollisions", hidCollisions}};
}

// Fills a local state and returns it only when each field present has converted. An empty object
// is valid and gives the defaults.
std::optional<DriveState> DriveState::TryFromJson(const json& j) {
    try {
        if (!j.is_object()) return std::nullopt;
        DriveState s;
        if (j.contains("config")) s.config = ConfigFromJson(j.at("config"));
        Read(j, "passwordState", s.passwordState);
        Read(j, "passwordSalt", s.passwordSalt);
        Read(j, "passwordHash", s.passwordHash);
        if (j.contains("hint")) s.hint = BytesOf(j.at("hint").get<std::string>());
        Read(j, "attemptCounter", s.attemptCounter);
        Read(j, "lastResult", s.lastResult);
        Read(j, "publicSectors", s.publicSectors);
        Read(j, "modeAwSent", s.modeAwSent);
        Read(j, "pendingAttention", s.pendingAttention);
        Read(j, "busyUntilMs", s.busyUntilMs);
        Read(j, "commandCount", s.commandCount);
        if (j.contains("faults")) {
            // Keeps the stored order; one bad entry fails the whole state.
            for (const json& f : j.at("faults")) s.faults.push_back(FaultFromJson(f));
        }
        Read(j, "unplugged", s.unplugged);
        Read(j, "volumeLocksRefused", s.volumeLocksRefused);
        Read(j, "hidIdentity", s.hidIdentity);
        Read(j, "hidCollisions", s.hidCollisions);
        return s;
    } catch (const json::exception&) {
        // Only these two exception types mean "no state"; others, such as std::bad_alloc, pass on
        // to the caller.
        return std::nullopt;
    } catch (const BadField&) {
        return std::nullopt;
    }
}

std::string TypeCodeOf(const DriveConfig& c) {
    if (!c.typeCode.empty()) return c.typeCode;
    return c.hidLayout == 2 ? "32" : "U3";
}

std::uint16_t HidProductId(const DriveConfig& c) {
    if (c.hidLayout == 2) return c.productId;
    // Keeps the low twelve bits and replaces the top four: 0x5678 becomes 0xE678.
    return static_cast<std::uint16_t>(0xE000 | (c.productId & 0x0FFF));
}

std::uint16_t HidVendorId(const DriveConfig& c) {
    return c.hidVendorId != 0 ? c.hidVendorId : c.vendorId;
}

// The caller cannot tell a failed parse from a stored default state; use TryFromJson where that
// matters.
DriveState DriveState::FromJson(const json& j) {
    return TryFromJson(j).value_or(DriveState{});
}

// Halves from the largest size until at least 64 whole units fit. For 1,000,000 sectors, 16,384
// gives 61 units and 8,192 gives 122, so 8,192 is chosen. Below 64 sectors it stops at 1, so the
// result is never 0 and can be divided by.
std::uint32_t ChooseUnitSectors(std::uint64_t capacitySectors) {
    std::uint32_t unit = 65536;
    while (unit > 1 && capacitySectors / unit < 64) unit /= 2;
    return unit;
}

// Returns the text for the first rule broken, so a configuration with several errors shows them
// one at a time.
std::optional<std::string> ConfigError(const DriveConfig& c) {
    const bool serialOk = !c.serial.empty() && c.serial.size() <= 50 &&
                          std::all_of(c.serial.begin(), c.serial.end(), [](char ch) {
                              // Plain range tests, unlike isalnum, do not depend on the locale.
                              return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
                                     (ch >= 'a' && ch <= 'z') || ch == '-' || ch == '_';
                          });
    // The serial names the drive's folder and sits in device paths split at
    // '#' and '&', so it is kept to letters, digits, '-' and '_'.
    if (!serialOk) return "the serial must be 1 to 50 letters, digits, '-' or '_'";
    if (c.mode < 0 || c.mode > 255) return "the mode must be 0 to 255";
    // Up to this limit EncodeCapacity can still fall back on its 32-bit override to state a
    // capacity exactly.
    if (c.capacitySectors > 0xFFFFFFFFull) return "the capacity must stay below 2 TiB";
    // The same choice MakeDrive makes, so the check below uses the unit size the drive will get.
    const std::uint32_t unit = c.unitSectors ? c.unitSectors : ChooseUnitSectors(c.capacitySectors);
    // The 64-bit 4 keeps the product from wrapping for a large configured unit. With units of
    // 8,192 the capacity must reach 32,768 sectors plus the hidden area.
    if (c.capacitySectors < std::uint64_t{4} * unit + c.hiddenSectors) {
        return "the capacity must hold the hidden area and at least four units";
    }
    // TypeCodeOf and HidProductId treat everything except 2 as layout 1, so another number would
    // go unnoticed there.
    if (c.hidLayout != 1 && c.hidLayout != 2) return "the HID layout must be 1 or 2";
    // Empty is allowed and makes TypeCodeOf pick the layout's own code.
    if (c.typeCode.size() > 2 || !PrintableAscii(c.typeCode, ' ')) {
        return "the type code must be at most 2 printable ASCII characters";
    }
    // The status byte sits at 7 and the command report's fields end at byte 28;
    // reports stay below the system's 11272-byte receive buffer.
    if (c.hidInputLength < 8 || c.hidInputLength > 4096 || c.hidOutputLength < 29 ||
        c.hidOutputLength > 4096) {
        return "HID reports must be 8 (input) or 29 (output) to 4096 bytes long";
    }
    // -1 equals no slot in DriveLayout::Units, so nothing is protected. A slot beyond the mode's
    // letters passes here and also has no effect.
    if (c.writeProtectSlot < -1 || c.writeProtectSlot > 7) {
        return "the write-protected unit must be -1 (none) or 0 to 7";
    }
    if (c.manufacturer.size() > 12 || c.product.size() > 12 ||
        !PrintableAscii(c.manufacturer, ' ') || !PrintableAscii(c.product, ' ')) {
        return "manufacturer and product must be at most 12 printable ASCII characters";
    }
    return std::nullopt;
}

// The password hash, hint, attempt counter, partition size, faults and HID identity are left
// alone, so they outlast a power loss.
void PowerCycle(DriveState& state) {
    // Only an open drive locks. One without a password keeps its state, since locking it would ask
    // for a password that was never set.
    if (state.passwordState == kStateOpen) state.passwordState = kStateLocked;
    state.pendingAttention.clear();
    state.busyUntilMs = 0;
    state.modeAwSent = false;
    state.unplugged = false;
    state.lastResult = kResultOk;
}

}  // namespace emu
