/*
 * Runs one 12-byte command at a time against the drive's state and storage image, and reports the
 * outcome as a SCSI status, sense bytes and a transfer count. Execute hands the command to Run,
 * which applies injected faults, rebuilds the unit list, dispatches on the opcode and then
 * compares what the units show before and after. A difference leaves an attention and a busy
 * period in the state, which Blocked turns into sense codes for later commands. Password, erase
 * and resize operations report through a stored last result that the host reads with a separate
 * state command.
 */
#include "emulator/EmulatedDrive.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "emulator/InfoPages.h"
#include "emulator/PasswordVault.h"

namespace emu {

namespace {

// Opcodes.
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kVendorConfig = 0x06;
constexpr std::uint8_t kVendorState = 0x0D;
constexpr std::uint8_t kVendorPassword = 0x0E;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kModeSense10 = 0x5A;

// Sub-commands of 06h (CDB byte 1).
constexpr std::uint8_t kReadInfoPage = 0x05;
constexpr std::uint8_t kWriteAttemptCount = 0x06;
constexpr std::uint8_t kReadReservedSize = 0x0C;
constexpr std::uint8_t kModeAw = 0x1D;
constexpr std::uint8_t kRefreshLun = 0x30;
constexpr std::uint8_t kFillSectors = 0x86;

constexpr std::size_t kBlockSize = 512;  // data block of the password and counter commands
constexpr std::size_t kPasswordField = 16;
constexpr std::size_t kHintField = 32;

// Each triple is sense key, code and qualifier. The key gives the class of the answer: 02 not
// ready, 05 a bad request, 06 a change the host has to notice, 07 write protection, 03 and 04
// failures of the medium or the hardware.
constexpr SenseCode kNoSense{0x00, 0x00, 0x00};
constexpr SenseCode kNotPresent{0x02, 0x3A, 0x00};
constexpr SenseCode kBecomingReady{0x02, 0x04, 0x01};
constexpr SenseCode kAttention{0x06, 0x28, 0x00};
constexpr SenseCode kOutOfRange{0x05, 0x21, 0x00};
constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
constexpr SenseCode kInvalidField{0x05, 0x24, 0x00};
constexpr SenseCode kNoSuchUnit{0x05, 0x25, 0x00};
constexpr SenseCode kProtected{0x07, 0x27, 0x00};
constexpr SenseCode kHardwareError{0x04, 0x44, 0x00};
constexpr SenseCode kMediumError{0x03, 0x11, 0x00};

// Builds current-error sense in fixed format. Byte 7 counts the bytes that follow it, so 18 - 8 =
// 10, and it has to change if the array size does.
std::array<std::uint8_t, 18> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::array<std::uint8_t, 18> sense{};
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Widens each byte to 32 bits before shifting, because a plain byte would promote to signed int
// and a shift by 24 could reach the sign bit. Bytes 00 01 02 03 give 0x00010203.
std::uint32_t Be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}
// Same as Be32 with the lowest byte first: 00 01 02 03 gives 0x03020100. The vendor commands use
// this order, while READ and WRITE use the other, so the two are not interchangeable.
std::uint32_t Le32(const std::uint8_t* at) {
    return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 |
           at[0];
}
void PutBe32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// A password field of the data block: the bytes before the first zero. Wiped
// when it goes out of scope so that no copy of a password outlives the command.
class Secret {
public:
    // The width must not exceed kPasswordField, the size of the destination. A field with no zero
    // byte is taken whole, so a password may fill all 16 bytes, and a field that starts with zero
    // gives an empty Secret.
    Secret(const std::uint8_t* field, std::size_t width) {
        while (length_ < width && field[length_] != 0) ++length_;
        std::memcpy(bytes_.data(), field, length_);
    }
    // sodium_memzero is used because a compiler may drop a plain memset on an object that is about
    // to die.
    ~Secret() { sodium_memzero(bytes_.data(), bytes_.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    bool empty() const { return length_ == 0; }
    // The view points into this object and has no terminating zero, so it must not be kept longer
    // than the Secret.
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), length_};
    }

private:
    std::array<std::uint8_t, kPasswordField> bytes_{};
    std::size_t length_ = 0;
};

// Uses the system clock, not a steady one, because the value is compared with a deadline kept in
// the drive state, which can outlive the process that wrote it.
std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The arguments of one Execute call, bundled for the handlers. The pointers belong to the caller
// and are only good during that call.
struct EmulatedDrive::Command {
    int slot;
    const std::uint8_t* cdb;
    int direction;
    std::uint8_t* data;
    std::uint32_t length;
    Via via;

    // Copies up to `size` bytes of an answer to the host.
    CommandResult Answer(const std::uint8_t* bytes, std::size_t size) const {
        CommandResult result;
        // A short host buffer cuts the answer without an error: 18 sense bytes into an 8-byte
        // buffer report 8 transferred. With no buffer the command still ends GOOD with 0
        // transferred.
        const std::size_t n = data ? std::min<std::size_t>(size, length) : 0;
        if (n) std::memcpy(data, bytes, n);
        result.transferred = static_cast<std::uint32_t>(n);
        return result;
    }
    // The host's data block, zero-filled to `size` bytes.
    std::vector<std::uint8_t> Block(std::size_t size) const {
        std::vector<std::uint8_t> block(size, 0);
        // Missing or short host data is no error here. The absent bytes read as zero, which the
        // password code sees as empty fields.
        if (data) std::memcpy(block.data(), data, std::min<std::size_t>(size, length));
        return block;
    }
};

// Keeps references to the state and the storage, so both must outlive the drive. A negative time
// scale becomes 0, which makes busy periods end at once.
EmulatedDrive::EmulatedDrive(DriveState& state, Storage& storage, double timeScale)
    : state_(state), storage_(storage), timeScale_(std::max(0.0, timeScale)), now_(WallClockMs) {}

std::vector<UnitView> EmulatedDrive::Units() const {
    return DriveLayout(state_).Units();
}

void EmulatedDrive::SetObserver(std::function<void(const ReceivedCommand&)> observer) {
    observer_ = std::move(observer);
}

void EmulatedDrive::SetClock(std::function<std::int64_t()> nowMs) {
    // An empty function brings the wall clock back, so now_ can be called without a check.
    now_ = nowMs ? std::move(nowMs) : WallClockMs;
}

CommandResult EmulatedDrive::Execute(int slot, const std::uint8_t cdb[12], int direction,
                                     std::uint8_t* data, std::uint32_t length, Via via) {
    if (observer_) {
        ReceivedCommand received{slot, via, {}, direction, length};
        std::copy_n(cdb, 12, received.cdb.begin());
        observer_(received);
    }
    // A full copy taken before anything runs, so that a change made by any handler or fault shows
    // up in the comparison below without each of them having to flag it.
    DriveState before = state_;
    Command command{slot, cdb, direction, data, length, via};
    // The member outlives the call, so a HID fault from the previous command has to be cleared
    // here or it would mark this result too.
    hidFault_.reset();
    CommandResult result = Run(command);
    result.hidNoAnswer = hidFault_ == Fault::Kind::kHidNoAnswer;
    result.hidShortStatus = hidFault_ == Fault::Kind::kHidShortStatus;
    ++state_.commandCount;

    // The counter goes up on each command. Evening it out keeps it from making every command look
    // like a state change.
    before.commandCount = state_.commandCount;
    result.stateChanged = !(before == state_);
    return result;
}

CommandResult EmulatedDrive::Run(Command& command) {
    CommandResult result;
    // Checked before the faults, so commands sent to an absent drive do not advance any fault
    // countdown.
    if (state_.unplugged) {
        result.platformError = kErrorDeviceNotConnected;
        result.unplugged = true;
        return result;
    }
    const std::uint8_t opcode = command.cdb[0];
    Fault fault;
    // This call counts faults down as a side effect, so it must happen once per command.
    const bool fired = FireFault(opcode, command.via, &fault);
    if (fired) {
        switch (fault.kind) {
            case Fault::Kind::kTransportError:
                result.platformError = fault.platformError;
                return result;
            case Fault::Kind::kUnplug:
                // Being stored in the state, this makes the commands after this one take the early
                // return at the top.
                state_.unplugged = true;
                result.platformError = kErrorDeviceNotConnected;
                result.unplugged = true;
                return result;
            case Fault::Kind::kStatus:
                result.status = fault.status;
                // Only CHECK CONDITION carries sense. Another status, such as 8 for BUSY, leaves
                // the sense bytes zero.
                if (fault.status == 2) {
                    result.sense = FixedSense(fault.sense[0], fault.sense[1], fault.sense[2]);
                }
                return result;
            case Fault::Kind::kHardware:
                break;  // the vendor state commands answer C0h; the others fail below
            case Fault::Kind::kHidNoAnswer:
            case Fault::Kind::kHidShortStatus:
                // The command still runs; only its status report suffers.
                hidFault_ = fault.kind;
                break;
        }
    }
    const bool hardwareFault = fired && fault.kind == Fault::Kind::kHardware;
    // The two password-related opcodes go on, because they report a hardware failure through their
    // result byte and still end with status GOOD.
    if (hardwareFault && opcode != kVendorState && opcode != kVendorPassword) {
        return Fail(kHardwareError);
    }

    // Unit returns pointers into this vector, so it must stay untouched while a handler runs. A
    // handler that changes the state keeps seeing the units as they were when its command arrived.
    units_ = DriveLayout(state_).Units();
    const std::vector<UnitView> shownBefore = units_;

    const bool vendor =
        opcode == kVendorConfig || opcode == kVendorState || opcode == kVendorPassword;
    // The "AW" request itself has to pass this gate, since it is what sets modeAwSent. Without
    // that exception the vendor commands could not be reached on this variant.
    if (vendor && state_.config.inquiry == InquiryVariant::kFfap && !state_.modeAwSent &&
        !(opcode == kVendorConfig && command.cdb[1] == kModeAw)) {
        // This firmware hides its vendor commands until the host asks for "AW" mode.
        return Fail(kInvalidOpcode);
    }

    switch (opcode) {
        case kTestUnitReady:
            result = TestUnitReady(command);
            break;
        case kRequestSense:
            result = RequestSense(command);
            break;
        case kInquiry:
            result = Inquiry(command);
            break;
        case kReadCapacity:
            result = ReadCapacity(command);
            break;
        case kModeSense10:
            result = ModeSense(command);
            break;
        case kRead10:
            result = ReadWrite(command, false);
            break;
        case kWrite10:
            result = ReadWrite(command, true);
            break;
        case kVendorConfig:
            result = Vendor06(command);
            break;
        case kVendorState:
            result = Vendor0D(command, hardwareFault);
            break;
        case kVendorPassword:
            result = Vendor0E(command, hardwareFault);
            break;
        default:
            result = Fail(kInvalidOpcode);
    }

    // Whatever a unit now shows differently, the host hears about once.
    const std::vector<UnitView> shownAfter = DriveLayout(state_).Units();
    for (const UnitView& after : shownAfter) {
        // Units are compared as whole values, so a changed size, readiness or protection counts as
        // well as a new unit. A unit that has disappeared is not in the new list and raises
        // nothing.
        const auto same = std::find(shownBefore.begin(), shownBefore.end(), after);
        if (same == shownBefore.end()) ReportChange(after.slot);
    }
    return result;
}

CommandResult EmulatedDrive::Fail(SenseCode sense) const {
    CommandResult result;
    result.status = 2;
    result.sense = FixedSense(sense.key, sense.asc, sense.ascq);
    return result;
}

// Finds the fault for this command and advances the countdowns. A negative opcode matches any
// command, and the two HID kinds match only commands sent over HID. The first due fault in list
// order wins, but the loop goes on so that the other matching faults are counted too.
bool EmulatedDrive::FireFault(std::uint8_t opcode, Via via, Fault* fired) {
    bool any = false;
    for (auto it = state_.faults.begin(); it != state_.faults.end();) {
        const bool hidOnly =
            it->kind == Fault::Kind::kHidNoAnswer || it->kind == Fault::Kind::kHidShortStatus;
        if ((it->opcode >= 0 && it->opcode != opcode) || (hidOnly && via != Via::kHid)) {
            ++it;
            continue;
        }
        // A count of 0 or less fires on every match and stays in the list. A count of 3 goes to 2,
        // then 1, then 0, so it fires on the third match and is then removed.
        bool fires = it->nthCommand <= 0;
        bool spent = false;
        if (!fires) {
            fires = --it->nthCommand == 0;
            spent = fires;
        }
        if (fires && !any) {
            *fired = *it;
            any = true;
        }
        // The winner was copied to the caller before this point, so erasing its entry is harmless.
        // erase returns the next element, which keeps the walk valid.
        it = spent ? state_.faults.erase(it) : it + 1;
    }
    return any;
}

// ---------------------------------------------------------------- units

const UnitView* EmulatedDrive::Unit(const Command& command, int selector) const {
    // Pass-through commands are addressed by the bus, so the slot decides. Over HID the unit comes
    // from a CDB byte that each handler picks. No match gives null, which callers must check
    // before use.
    const int slot = command.via == Via::kHid ? selector : command.slot;
    for (const UnitView& unit : units_) {
        if (unit.slot == slot) return &unit;
    }
    return nullptr;
}

bool EmulatedDrive::Busy() const {
    return now_() < state_.busyUntilMs;
}

// Locked and open both mean that a password is set. In any other state the password commands treat
// the drive as having none.
bool EmulatedDrive::HasPassword() const {
    return state_.passwordState == kStateLocked || state_.passwordState == kStateOpen;
}

// The order of the checks is what the host experiences after a change: TEST UNIT READY first gets
// 06/28/00 once, then 02/04/01 until the busy time ends, then GOOD, or 02/3A/00 if the unit is not
// ready. The sense is written only when the result is true.
bool EmulatedDrive::Blocked(const UnitView& unit, Via via, bool reportAttention, SenseCode* sense) {
    // The HID channel holds media commands back until the unit is ready, so
    // only pass-through sees attentions and busy units; the host polls them
    // with TEST UNIT READY.
    if (via == Via::kPassThrough) {
        auto& pending = state_.pendingAttention;
        const auto owed = std::find(pending.begin(), pending.end(), unit.slot);
        // Only TEST UNIT READY and REQUEST SENSE pass true. Other commands leave the attention
        // owed, so a read cannot use up the notice the host is polling for.
        if (reportAttention && owed != pending.end()) {
            pending.erase(owed);
            *sense = kAttention;
            return true;
        }
        if (Busy()) {
            *sense = kBecomingReady;
            return true;
        }
    }
    if (!unit.ready) {
        *sense = kNotPresent;
        return true;
    }
    return false;
}

void EmulatedDrive::ReportChange(int slot) {
    auto& pending = state_.pendingAttention;
    // A slot is listed at most once, so several changes before the next poll are reported as one
    // attention.
    if (std::find(pending.begin(), pending.end(), slot) == pending.end()) pending.push_back(slot);
    const auto busy = static_cast<std::int64_t>(std::llround(kBusyMs * timeScale_));
    // Taking the later deadline means a new change can extend a busy period but not shorten one.
    // With a time scale of 0.5 the unit is busy for 100 ms; with 0 the deadline is now, which Busy
    // no longer counts as busy.
    state_.busyUntilMs = std::max(state_.busyUntilMs, now_() + busy);
}

// ---------------------------------------------------------------- standard commands

CommandResult EmulatedDrive::TestUnitReady(Command& command) {
    const UnitView* unit = Unit(command, command.slot);
    if (!unit) return Fail(kNoSuchUnit);
    SenseCode sense;
    if (Blocked(*unit, command.via, true, &sense)) return Fail(sense);
    return {};
}

CommandResult EmulatedDrive::RequestSense(Command& command) {
    // Reports the condition the unit is in now (an owed attention first) and
    // clears an attention it reports.
    const UnitView* unit = Unit(command, command.slot);
    SenseCode sense = kNoSense;
    if (!unit) {
        sense = kNoSuchUnit;
    } else {
        // The return value can be ignored: when nothing blocks the unit, the sense keeps its "no
        // sense" value. The command itself ends GOOD even for an unknown unit, as the condition
        // travels in the data.
        Blocked(*unit, command.via, true, &sense);
    }
    const auto bytes = FixedSense(sense.key, sense.asc, sense.ascq);
    return command.Answer(bytes.data(), bytes.size());
}

CommandResult EmulatedDrive::Inquiry(Command& command) {
    const UnitView* unit = Unit(command, command.slot);
    if (!unit) return Fail(kNoSuchUnit);
    std::array<std::uint8_t, 44> answer{};
    answer[0] = unit->kind == UnitKind::kCdrom ? 0x05 : 0x00;
    answer[1] = unit->removable ? 0x80 : 0x00;
    answer[2] = 0x02;
    answer[3] = 0x02;
    // Additional length: the bytes after byte 4, here 44 - 5 = 39.
    answer[4] = static_cast<std::uint8_t>(answer.size() - 5);
    const char* product = "";
    switch (state_.config.inquiry) {
        case InquiryVariant::kPmap:
            product = "DISKPMAP1234    ";
            break;
        case InquiryVariant::kBnand:
            product = "DISKbNAND123    ";
            break;
        case InquiryVariant::kFfap:
            product = "DISKFFAP1234    ";
            break;
        case InquiryVariant::kPmapShort:
            product = "PMAP Flash Disk ";
            break;
        case InquiryVariant::kNone:
            product = "USB Flash Disk  ";
            break;
    }
    std::memcpy(&answer[8], "STRONGBX", 8);
    // Copies exactly 16 bytes, so each product string above is padded with spaces to that length.
    // A shorter one would be read past its end.
    std::memcpy(&answer[16], product, 16);
    const auto& fw = state_.config.firmware;
    // One digit per version part, since the revision field has only four characters. A part of 12
    // shows as 2.
    for (std::size_t i = 0; i < 3; ++i)
        answer[32 + i] = static_cast<std::uint8_t>('0' + fw[i] % 10);
    answer[35] = ' ';
    return command.Answer(answer.data(), answer.size());
}

CommandResult EmulatedDrive::ReadCapacity(Command& command) {
    const UnitView* unit = Unit(command, command.cdb[10]);
    if (!unit) return Fail(kNoSuchUnit);
    SenseCode sense;
    if (Blocked(*unit, command.via, false, &sense)) return Fail(sense);
    std::array<std::uint8_t, 8> answer{};
    // The answer is the address of the last sector, not the count: 1000 sectors give 999. An empty
    // unit gives 0 instead of wrapping around, and an address too large for 32 bits is held at
    // FFFFFFFFh.
    const std::uint64_t last = unit->sectorCount ? unit->sectorCount - 1 : 0;
    PutBe32(&answer[0], static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
    PutBe32(&answer[4], kSectorSize);
    return command.Answer(answer.data(), answer.size());
}

CommandResult EmulatedDrive::ModeSense(Command& command) {
    // No Blocked check here, so the protection bit can be read while the unit is busy or has no
    // medium.
    const UnitView* unit = Unit(command, command.cdb[4]);
    if (!unit) return Fail(kNoSuchUnit);
    std::array<std::uint8_t, 8> answer{};
    answer[1] = 6;  // mode data length: the rest of the header, no block descriptors
    answer[3] = unit->writeProtected ? 0x80 : 0x00;
    return command.Answer(answer.data(), answer.size());
}

CommandResult EmulatedDrive::ReadWrite(Command& command, bool write) {
    const std::uint8_t* cdb = command.cdb;
    // Over HID three CDB bytes must hold these marks before the command may touch any sectors.
    if (command.via == Via::kHid && (cdb[6] != 'P' || cdb[9] != 'H' || cdb[10] != 'S')) {
        return Fail(kInvalidField);
    }
    const UnitView* unit = Unit(command, cdb[11]);
    if (!unit) return Fail(kNoSuchUnit);
    SenseCode sense;
    if (Blocked(*unit, command.via, false, &sense)) return Fail(sense);
    if (write && unit->writeProtected) {
        return Fail(kProtected);
    }
    const std::uint64_t lba = Be32(&cdb[2]);
    const std::uint32_t count = std::uint32_t{cdb[7]} << 8 | cdb[8];
    // Testing the address first keeps the subtraction from wrapping. With 100 sectors, address 90
    // and count 10 pass, count 11 fails, and address 100 passes only with count 0.
    if (lba > unit->sectorCount || count > unit->sectorCount - lba) {
        return Fail(kOutOfRange);
    }
    const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
    // The buffer must hold the full transfer. Unlike the short answers elsewhere, sector data is
    // refused rather than cut.
    if (!command.data || command.length < bytes) {
        return Fail(kInvalidField);
    }
    // The address is relative to the unit, so the unit's first sector is added to reach the right
    // place in the image.
    const bool done = write ? storage_.Write(unit->firstSector + lba, count, command.data)
                            : storage_.Read(unit->firstSector + lba, count, command.data);
    if (!done) return Fail(kMediumError);
    CommandResult result;
    result.transferred = static_cast<std::uint32_t>(bytes);
    return result;
}

// ---------------------------------------------------------------- vendor commands

CommandResult EmulatedDrive::Vendor06(Command& command) {
    const std::uint8_t* cdb = command.cdb;
    switch (cdb[1]) {
        case kReadInfoPage:
            return ReadPage(command);
        case kWriteAttemptCount:
            if (!command.data || command.length == 0) {
                return Fail(kInvalidField);
            }
            state_.attemptCounter = command.data[0];
            return {};
        case kReadReservedSize: {
            // Only the low 32 bits are sent, lowest byte first.
            const auto hidden = static_cast<std::uint32_t>(state_.config.hiddenSectors);
            const std::uint8_t answer[4] = {
                static_cast<std::uint8_t>(hidden), static_cast<std::uint8_t>(hidden >> 8),
                static_cast<std::uint8_t>(hidden >> 16), static_cast<std::uint8_t>(hidden >> 24)};
            return command.Answer(answer, sizeof answer);
        }
        case kModeAw:
            if (cdb[4] != 'A' || cdb[5] != 'W') {
                return Fail(kInvalidField);
            }
            state_.modeAwSent = true;
            return {};
        case kRefreshLun:
            if (cdb[2] >= units_.size()) {
                return Fail(kNoSuchUnit);
            }
            // Raises the attention and busy time by hand, because nothing the unit shows has
            // changed and the comparison in Run would stay silent.
            ReportChange(cdb[2]);
            return {};
        case kFillSectors:
            return Fill(command);
        default:
            return Fail(kInvalidField);
    }
}

CommandResult EmulatedDrive::ReadPage(Command& command) {
    const std::uint8_t* tag = &command.cdb[2];
    Page page;
    // Four zero bytes select page 0, the only page that depends on the slot. The other tags are
    // compared exactly, and an unknown one is refused.
    if (std::all_of(tag, tag + 4, [](std::uint8_t b) { return b == 0; })) {
        page = BuildPage0(state_, command.slot);
    } else if (std::memcmp(tag, "INFO", 4) == 0) {
        page = BuildInfoPage(state_);
    } else if (tag[0] == 'R' && tag[1] == 'D' && tag[2] == 0 && tag[3] == 0) {
        page = BuildRdPage(state_);
    } else {
        return Fail(kInvalidField);
    }
    return command.Answer(page.data(), command.via == Via::kHid ? kHidPageSize : kPageSize);
}

CommandResult EmulatedDrive::Fill(Command& command) {
    // Clears sectors on the drive's side; byte 10 names the unit over HID.
    const std::uint8_t* cdb = command.cdb;
    const UnitView* unit = Unit(command, cdb[10]);
    if (!unit) return Fail(kNoSuchUnit);
    SenseCode sense;
    if (Blocked(*unit, command.via, false, &sense)) return Fail(sense);
    if (unit->writeProtected) return Fail(kProtected);
    const std::uint64_t lba = Le32(&cdb[2]);
    // Low byte first, the reverse of READ and WRITE: bytes 10h and 02h give 0210h, or 528 sectors.
    const std::uint64_t count = std::uint32_t{cdb[7]} << 8 | cdb[6];
    if (lba > unit->sectorCount || count > unit->sectorCount - lba) {
        return Fail(kOutOfRange);
    }
    if (!storage_.Zero(unit->firstSector + lba, count)) {
        return Fail(kMediumError);
    }
    return {};
}

CommandResult EmulatedDrive::Vendor0D(Command& command, bool hardwareFault) {
    const std::uint8_t* cdb = command.cdb;
    const std::uint8_t operation = cdb[5];
    if (operation > 2) return Fail(kInvalidField);
    // Assumes a hardware failure until an operation runs, so an injected fault skips the erase or
    // resize and leaves the stored last result alone. Otherwise the answer repeats lastResult,
    // whichever password, erase or resize operation set it.
    std::uint8_t result = kResultHardware;
    if (!hardwareFault) {
        switch (operation) {
            case 0:  // the state, and the verdict on the last password
                result = state_.lastResult;
                break;
            case 1:
                EraseSecureArea();
                result = state_.lastResult;
                break;
            case 2:
                // The size is in bytes 6 to 9, lowest first: 00 00 10 00 means 1048576 sectors.
                // Byte 10 must hold the confirmation value, or the request is refused.
                SetPartitionSize(Le32(&cdb[6]), cdb[10] == 0xA5);
                result = state_.lastResult;
                break;
        }
    }
    // Built after the operation, so the host sees the new password state. The six remaining bytes
    // are zero.
    const std::uint8_t answer[8] = {state_.passwordState, result};
    return command.Answer(answer, sizeof answer);
}

CommandResult EmulatedDrive::Vendor0E(Command& command, bool hardwareFault) {
    const std::uint8_t* cdb = command.cdb;
    // Both marker bytes must match before the block is read. Past this point the command ends GOOD
    // even for a wrong password; the host learns the verdict from operation 0 of the state
    // command.
    if (cdb[3] != 0x55 || cdb[4] != 0xAA || cdb[2] > 1) {
        return Fail(kInvalidField);
    }
    std::vector<std::uint8_t> block = command.Block(kBlockSize);
    if (hardwareFault) {
        state_.lastResult = kResultHardware;
    } else if (cdb[2] == 0) {
        SubmitPassword(block.data());
    } else {
        WritePasswordBlock(block.data());
    }
    // The block holds passwords in clear, so it is wiped before the vector gives its memory back.
    sodium_memzero(block.data(), block.size());
    return {};
}

// ---------------------------------------------------------------- password model

void EmulatedDrive::SubmitPassword(const std::uint8_t* block) {
    const Secret password(block, kPasswordField);
    const Roles roles = DriveLayout(state_).roles();
    // The first test keeps two absent roles from counting as one shared unit.
    const bool oneUnit = roles.secure >= 0 && roles.secure == roles.pub;
    // Set before any check, so each early return below leaves the verdict at refused.
    state_.lastResult = kResultRefused;
    if (!HasPassword()) return;
    if (password.empty()) {
        // Drives with one unit, and those built for it, lock without a password.
        if (state_.passwordState == kStateOpen &&
            (oneUnit || state_.config.logoutWithoutPassword)) {
            state_.passwordState = kStateLocked;
            state_.lastResult = kResultOk;
        }
        return;
    }
    // The emu:: prefix is needed because the member function of the same name would otherwise hide
    // the free one.
    if (!emu::PasswordMatches(state_, password.view())) return;
    state_.passwordState = state_.passwordState == kStateLocked ? kStateOpen : kStateLocked;
    state_.attemptCounter = 0;
    state_.lastResult = kResultOk;
}

// Sets, changes or removes the password. The block holds the current password in bytes 0 to 15,
// the new one in 16 to 31 and the hint in 32 to 63; which of the first two are empty decides the
// operation.
void EmulatedDrive::WritePasswordBlock(const std::uint8_t* block) {
    const Secret current(block, kPasswordField);
    const Secret next(block + kPasswordField, kPasswordField);
    std::string hint(reinterpret_cast<const char*>(block + 2 * kPasswordField), kHintField);
    // Drops the zero padding only at the end. For an all-zero field the search returns npos, and
    // npos + 1 wraps to 0, so the whole string is erased.
    hint.erase(hint.find_last_not_of('\0') + 1);
    state_.lastResult = kResultRefused;
    if (!HasPassword()) {
        // A first password leaves the secure side open.
        if (!current.empty() || next.empty()) return;
        StorePassword(state_, next.view());
        state_.hint = hint;
        state_.passwordState = kStateOpen;
        state_.lastResult = kResultOk;
        return;
    }
    if (current.empty() || !emu::PasswordMatches(state_, current.view())) return;
    state_.attemptCounter = 0;
    // An empty new password removes protection. With a new one the lock state stays as it was, so
    // changing the password on a locked drive does not open it.
    if (next.empty()) {
        ForgetPassword(state_);
        state_.passwordState = kStateNoPassword;
    } else {
        StorePassword(state_, next.view());
        state_.hint = hint;
    }
    state_.lastResult = kResultOk;
}

void EmulatedDrive::EraseSecureArea() {
    const DriveLayout layout(state_);
    const Region secure = layout.Partition("secure");
    // The data is cleared before the password is dropped. If clearing fails, the password and lock
    // state stay, so sectors not yet wiped do not become open.
    if (secure.present && !storage_.Zero(secure.first, secure.count)) {
        state_.lastResult = kResultHardware;
        return;
    }
    // Everything about the old password goes with the data it guarded.
    ForgetPassword(state_);
    state_.passwordState = kStateNoPassword;
    state_.attemptCounter = 0;
    state_.lastResult = kResultOk;
    // Wiping sectors may leave the unit looking the same, so the change is reported here. If Run
    // also notices one, the slot is still listed only once.
    if (layout.HasSecure()) ReportChange(layout.roles().secure);
}

void EmulatedDrive::SetPartitionSize(std::uint64_t sectors, bool confirmed) {
    const DriveLayout layout(state_);
    // A locked secure side keeps its boundary: moving it would expose its sectors.
    if (!confirmed || state_.passwordState == kStateLocked ||
        !layout.PublicSizeAcceptable(sectors)) {
        state_.lastResult = kResultRefused;
        return;
    }
    // Only the boundary moves; no sectors are copied or cleared. Run compares the units afterwards
    // and raises attentions for those that now look different.
    state_.publicSectors = sectors;
    state_.lastResult = kResultOk;
}

// ---------------------------------------------------------------- raw access

bool EmulatedDrive::ReadPartition(const std::string& partition, std::uint64_t lba,
                                  std::uint32_t count, std::uint8_t* out) const {
    const Region region = DriveLayout(state_).Partition(partition);
    // The same wrap-free range check as in ReadWrite, against the partition instead of a unit.
    // Lock state, busy time and faults play no part here.
    if (!region.present || lba > region.count || count > region.count - lba) return false;
    return storage_.Read(region.first + lba, count, out);
}

bool EmulatedDrive::WritePartition(const std::string& partition, std::uint64_t lba,
                                   std::uint32_t count, const std::uint8_t* in) {
    const Region region = DriveLayout(state_).Partition(partition);
    if (!region.present || lba > region.count || count > region.count - lba) return false;
    return storage_.Write(region.first + lba, count, in);
}

std::uint64_t EmulatedDrive::PartitionSectors(const std::string& partition) const {
    return DriveLayout(state_).Partition(partition).count;
}

std::uint64_t EmulatedDrive::PartitionFirstSector(const std::string& partition) const {
    return DriveLayout(state_).Partition(partition).first;
}

bool EmulatedDrive::PasswordMatches(const std::string& password) const {
    return emu::PasswordMatches(state_, password);
}

}  // namespace emu
