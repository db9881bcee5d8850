/*
 * Turns a drive's configuration and state into partition positions and the units a host sees.
 * RolesFor maps the mode to slots, and EncodeCapacity finds which total the capacity pages can
 * express. The DriveLayout constructor combines both, placing the regions one after another in the
 * image, and Units then picks a region for each slot from the current password state. MakeDrive
 * runs the same steps once for a new drive, settling unit size and capacity before it derives the
 * public size.
 */
#include "emulator/DriveLayout.h"

#include <algorithm>

namespace emu {

namespace {

// kMax16 bounds A5 unit counts and zone sizes; kMax32 bounds the B5 unit count and the capacity
// override.
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kMaxZones = 16;

// The arguments are slot numbers after the letter count, with -1 for an absent role; only roles
// built here are marked as listed.
Roles Listed(int count, int extra, int secure, int pub) {
    return Roles{count, extra, secure, pub, true};
}

bool OneOf(int mode, std::initializer_list<int> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

// The generation matters beyond which modes exist: mode 21 puts the extra partition in slot 1 on
// new drives but in slot 0 on older ones. A mode that matches nothing falls through to the default
// Roles, unlisted.
Roles RolesFor(int mode, bool newGeneration) {
    if (newGeneration) {
        if (OneOf(mode, {3, 255})) return Listed(1, -1, -1, 0);
        if (mode == 7) return Listed(2, -1, 0, 1);
        // Secure and public share slot 0 here, so Units shows one letter that changes sides with
        // the password state.
        if (mode == 8) return Listed(1, -1, 0, 0);
        if (mode == 21) return Listed(2, 1, 0, -1);
        if (OneOf(mode, {22, 25, 28})) return Listed(2, 0, 1, -1);
        if (OneOf(mode, {27, 31})) return Listed(3, 0, 1, 2);
        if (mode == 30) return Listed(1, 0, -1, -1);
        if (mode == 33) return Listed(2, -1, 1, 0);
    } else {
        if (OneOf(mode, {3, 15, 255})) return Listed(1, -1, -1, 0);
        if (OneOf(mode, {7, 12})) return Listed(2, -1, 0, 1);
        if (OneOf(mode, {8, 26})) return Listed(1, -1, 0, 0);
        if (OneOf(mode, {21, 24})) return Listed(2, 0, 1, -1);
        if (mode == 30) return Listed(1, 0, -1, -1);
        if (mode == 31) return Listed(3, 0, 1, 2);
    }
    return Roles{};
}

CapacityEncoding EncodeCapacity(RdLayout layout, std::uint64_t capacitySectors,
                                std::uint32_t unitSectors) {
    CapacityEncoding enc;
    // At least 1, so the division below cannot be by zero.
    const std::uint64_t unit = std::max<std::uint32_t>(unitSectors, 1);
    const std::uint64_t units = capacitySectors / unit;
    std::uint64_t encodedUnits = 0;
    switch (layout) {
        case RdLayout::kB5:
            // The host takes units x unit size from this layout and nothing else,
            // so a capacity that is not whole units is reported rounded down.
            enc.units = std::min(units, kMax32);
            enc.reported = enc.units * unit;
            return enc;
        case RdLayout::kA5: {
            // Starts at the smallest factor that brings the count within 16 bits, then looks for
            // one that divides it exactly: 100,000 units give factor 2 and a count of 50,000.
            std::uint64_t factor = std::max<std::uint64_t>(1, (units + kMax16 - 1) / kMax16);
            while (factor <= 255 && units % factor != 0) ++factor;
            // No exact divisor up to 255, so take the smallest that fits and lose the remainder.
            // For 131,071 units, a prime, that is factor 3 with 43,690 units, which encodes
            // 131,070.
            if (factor > 255) factor = std::min<std::uint64_t>(255, (units + kMax16 - 1) / kMax16);
            factor = std::max<std::uint64_t>(factor, 1);
            enc.factor = static_cast<std::uint8_t>(factor);
            enc.units = std::min(units / factor, kMax16);
            encodedUnits = enc.units * factor;
            break;
        }
        case RdLayout::kA5Zoned: {
            // At least two zones, and otherwise as few as hold the units at 65,535 each, up to
            // sixteen.
            std::size_t n = std::max<std::size_t>(2, (units + kMax16 - 1) / kMax16);
            n = std::min(n, kMaxZones);
            for (std::size_t k = 0; k < n; ++k) {
                // The first units % n zones take one unit more, so no unit is dropped: 100,001
                // units split into 50,001 and 50,000.
                const std::uint64_t share = units / n + (k < units % n ? 1 : 0);
                enc.zones.push_back(static_cast<std::uint16_t>(std::min(share, kMax16)));
                encodedUnits += enc.zones.back();
            }
            break;
        }
    }
    // The host multiplies zones by the low 16 bits of the unit size only.
    enc.reported = encodedUnits * (layout == RdLayout::kA5Zoned ? unit & kMax16 : unit);
    // Rounding loses part of the capacity, and a zoned layout with a 65,536-sector unit even
    // multiplies by 0. The override then states the exact figure, provided it fits 32 bits; a
    // larger capacity keeps the rounded total.
    if (enc.reported != capacitySectors && capacitySectors <= kMax32) {
        enc.infoOverride = true;
        enc.reported = capacitySectors;
    }
    return enc;
}

// Keeps a reference, so the state must outlive the layout. Sizes and roles are fixed here, while
// Units reads the password state anew at each call.
DriveLayout::DriveLayout(const DriveState& state)
    : state_(state), roles_(RolesFor(state.config.mode, state.config.newGeneration)) {
    const DriveConfig& config = state.config;
    unit_ = config.unitSectors ? config.unitSectors : ChooseUnitSectors(config.capacitySectors);
    total_ = EncodeCapacity(config.rdLayout, config.capacitySectors, unit_).reported;
    // The min keeps the unsigned subtraction from wrapping when the hidden area exceeds the total.
    usable_ = total_ - std::min(config.hiddenSectors, total_);
    if (!roles_.listed) roles_.pub = 0;

    const bool hasSecure = roles_.secure >= 0;
    const std::uint64_t side = std::min(state.publicSectors, usable_);
    std::uint64_t offset = 0;
    // Each call starts where the previous region ended, so the order of the calls below is the
    // order in the image. Sizes are cut to the space left.
    auto place = [&](Region& region) {
        // Without a secure partition behind it, an unsized partition takes the rest.
        std::uint64_t size = side;
        if (!hasSecure && size == 0) size = usable_ - offset;
        size = std::min(size, usable_ - offset);
        region = Region{true, offset, size};
        offset += size;
    };
    if (roles_.extra >= 0) place(extra_);
    if (roles_.pub >= 0) place(public_);
    if (hasSecure) secure_ = Region{true, offset, usable_ - offset};
}

Region DriveLayout::Partition(std::string_view name) const {
    if (name == "public") return public_;
    if (name == "secure") return secure_;
    if (name == "extra") return extra_;
    return Region{};
}

std::vector<UnitView> DriveLayout::Units() const {
    std::vector<UnitView> units;
    // The states without a password count as open here, so a separate secure unit is not ready
    // only while locked. A shared unit is stricter and needs kStateOpen.
    const bool open = state_.passwordState != kStateLocked;
    for (int slot = 0; slot < roles_.letterCount; ++slot) {
        UnitView view;
        view.slot = slot;
        Region region;
        if (slot == roles_.secure && slot == roles_.pub) {
            // One unit for both roles: it shows the secure side only while logged in.
            const bool secure = state_.passwordState == kStateOpen;
            view.partition = secure ? "secure" : "public";
            region = secure ? secure_ : public_;
        } else if (slot == roles_.secure) {
            view.partition = "secure";
            region = secure_;
            view.ready = open;
        } else if (slot == roles_.extra) {
            view.partition = "extra";
            view.kind = UnitKind::kCdrom;
            view.writeProtected = true;
            region = extra_;
        } else {
            view.partition = "public";
            region = public_;
        }
        view.firstSector = region.first;
        view.sectorCount = region.count;
        // Applied last, so it can protect a unit of any role.
        if (slot == state_.config.writeProtectSlot) view.writeProtected = true;
        units.push_back(view);
    }
    return units;
}

bool DriveLayout::PublicSizeAcceptable(std::uint64_t sectors) const {
    if (!HasSecure() || sectors == 0 || sectors % unit_ != 0) return false;
    std::uint64_t sides = 0;
    if (roles_.extra >= 0) ++sides;
    if (roles_.pub >= 0) ++sides;
    if (sides == 0) return false;
    // Dividing first keeps the product below from overflowing and the subtraction from wrapping.
    if (sectors > usable_ / sides) return false;
    // The secure side must keep at least one unit. With 4,210,688 usable sectors, units of 65,536
    // and one side, 64 units leave 16,384 sectors and are refused; 63 leave 81,920 and pass.
    return usable_ - sides * sectors >= unit_;
}

DriveState MakeDrive(const DriveConfig& config) {
    DriveState state;
    state.config = config;
    DriveConfig& c = state.config;
    // The order matters: encoding the capacity needs the unit size, and the hidden area is clamped
    // against the rounded capacity.
    if (c.unitSectors == 0) c.unitSectors = ChooseUnitSectors(c.capacitySectors);
    c.capacitySectors = EncodeCapacity(c.rdLayout, c.capacitySectors, c.unitSectors).reported;
    c.hiddenSectors = std::min(c.hiddenSectors, c.capacitySectors);

    const DriveLayout layout(state);
    const Roles& roles = layout.roles();
    const std::uint64_t sides = (roles.extra >= 0 ? 1 : 0) + (roles.pub >= 0 ? 1 : 0);
    if (!layout.HasSecure()) {
        state.publicSectors = layout.Usable();
    } else if (sides > 0) {
        // An equal share for each side and the secure partition, rounded down to whole units; the
        // secure partition gains what rounding leaves over.
        state.publicSectors = layout.Usable() / (sides + 1) / c.unitSectors * c.unitSectors;
    }
    return state;
}

}  // namespace emu
