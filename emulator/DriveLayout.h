// Where the drive's partitions lie and which unit shows which one.
//
// The image holds, in this order: the extra (CD-ROM) partition when the mode
// has one, the public partition when it has one, the secure partition when it
// has one, and the hidden area. The extra and the public partition are each
// `publicSectors` long (page INFO 508); the secure partition takes the rest of
// the usable space.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "emulator/DriveState.h"

namespace emu {

// The slots a mode gives each role (-1: the role is absent).
struct Roles {
    int letterCount = 1;
    int extra = -1;
    int secure = -1;
    int pub = 0;
    bool listed = false;  // false: a mode the host's role table rejects
};

// The host's role table. A mode it rejects still answers commands: the drive
// then shows one public unit in slot 0.
Roles RolesFor(int mode, bool newGeneration);

// How page RD and page INFO express the capacity.
struct CapacityEncoding {
    std::uint64_t units = 0;           // non-zoned A5h: units at 21 (times the factor), B5h: at 276
    std::uint8_t factor = 1;           // non-zoned A5h: byte 35
    std::vector<std::uint16_t> zones;  // zoned A5h: zone sizes in units (byte 35 = count)
    bool infoOverride = false;         // page INFO BCh at 311 with the capacity at 312
    std::uint64_t reported = 0;        // the total the host computes from the pages
};
CapacityEncoding EncodeCapacity(RdLayout layout, std::uint64_t capacitySectors,
                                std::uint32_t unitSectors);

// A partition's place in the image.
struct Region {
    bool present = false;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

class DriveLayout {
public:
    explicit DriveLayout(const DriveState& state);

    const Roles& roles() const { return roles_; }
    std::uint32_t Unit() const { return unit_; }
    std::uint64_t Total() const { return total_; }    // what the host computes
    std::uint64_t Usable() const { return usable_; }  // total less the hidden area
    bool HasSecure() const { return roles_.secure >= 0; }

    // "public", "secure" or "extra".
    Region Partition(std::string_view name) const;

    // The units in slot order, as the password state makes them look.
    std::vector<UnitView> Units() const;

    // Whether SetPartitionSize may give the public partition `sectors`.
    bool PublicSizeAcceptable(std::uint64_t sectors) const;

private:
    const DriveState& state_;
    Roles roles_;
    std::uint32_t unit_ = 1;
    std::uint64_t total_ = 0;
    std::uint64_t usable_ = 0;
    Region extra_, public_, secure_;
};

// A drive fresh from the factory: password off, the unit size chosen when the
// configuration leaves it 0, the capacity rounded down to what page RD can
// express, and the public size half the usable space (a third with an extra
// unit beside it; all of it when the mode has no secure unit).
DriveState MakeDrive(const DriveConfig& config);

}  // namespace emu
