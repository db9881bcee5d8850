// Which units a drive shows in each mode, and when they are ready.
#include <gtest/gtest.h>

#include <cstring>

#include "DriveFixture.h"

namespace emu::test {
namespace {

struct ModeCase {
    const char* name;
    int mode;
    bool newGeneration;
    std::vector<const char*> partitions;  // by slot; "extra" is the CD-ROM
};

class ModeUnitsTest : public ::testing::TestWithParam<ModeCase> {};

// Compares three views of each unit: the expected role table, the list the drive gives, and the
// answers to real commands sent to that slot. The drive is new and has no password, so mode 8
// shows its public partition here.
TEST_P(ModeUnitsTest, SlotsFollowTheRoleTable) {
    const ModeCase& c = GetParam();
    DriveConfig config = Config(c.mode, 65536, c.newGeneration);
    config.hiddenSectors = 1000;
    TestDrive t{config};
    const std::vector<UnitView> units = t.drive->Units();
    ASSERT_EQ(units.size(), c.partitions.size());
    for (std::size_t slot = 0; slot < units.size(); ++slot) {
        SCOPED_TRACE(slot);
        const UnitView& unit = units[slot];
        EXPECT_EQ(unit.slot, static_cast<int>(slot));
        EXPECT_EQ(unit.partition, c.partitions[slot]);
        const bool cdrom = unit.partition == "extra";
        EXPECT_EQ(unit.kind, cdrom ? UnitKind::kCdrom : UnitKind::kDisk);
        EXPECT_EQ(unit.writeProtected, cdrom);
        EXPECT_EQ(unit.sectorCount, t.drive->PartitionSectors(unit.partition));
        EXPECT_GT(unit.sectorCount, 0u);
        EXPECT_EQ(t.Capacity(static_cast<int>(slot)), static_cast<std::int64_t>(unit.sectorCount));

        std::uint8_t inquiry[44] = {};
        // INQUIRY with room for 44 bytes. In the answer, byte 0 is the device type, 5 for a CD-ROM
        // and 0 for a disk, and the top bit of byte 1 marks a removable medium.
        ASSERT_EQ(t.Send(static_cast<int>(slot), {0x12, 0, 0, 0, 44}, 1, inquiry, 44).status, 0);
        EXPECT_EQ(inquiry[0], cdrom ? 5 : 0);
        EXPECT_EQ(inquiry[1] & 0x80, 0x80);
        // Byte 385 of the page carries the slot of the unit that answered, which shows that the
        // command reached the right one.
        EXPECT_EQ(t.ReadPage("", static_cast<int>(slot))[385], slot);
    }
    // The partitions tile the image: extra, public, secure, then the hidden area.
    std::uint64_t next = 0;
    for (const char* name : {"extra", "public", "secure"}) {
        // A partition the mode does not have counts zero sectors and takes no place in the image.
        if (t.drive->PartitionSectors(name) == 0) continue;
        EXPECT_EQ(t.drive->PartitionFirstSector(name), next) << name;
        next += t.drive->PartitionSectors(name);
    }
    // No unit shows the 1000 hidden sectors, yet they belong to the total, so the last visible
    // partition has to end that far before it.
    EXPECT_EQ(next + 1000, DriveLayout(t.state).Total());
}

// The generation matters for some modes: 21 swaps its two units, and 12 falls back to a single
// public unit on the new one. The case names become part of the test names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Modes, ModeUnitsTest,
                         ::testing::Values(ModeCase{"m7", 7, false, {"secure", "public"}},
                                           ModeCase{"m7new", 7, true, {"secure", "public"}},
                                           ModeCase{"m8", 8, false, {"public"}},
                                           ModeCase{"m21", 21, false, {"extra", "secure"}},
                                           ModeCase{"m21new", 21, true, {"secure", "extra"}},
                                           ModeCase{"m3", 3, false, {"public"}},
                                           ModeCase{"m255new", 255, true, {"public"}},
                                           ModeCase{"m12", 12, false, {"secure", "public"}},
                                           ModeCase{"m12newRejected", 12, true, {"public"}},
                                           ModeCase{"m30", 30, false, {"extra"}},
                                           ModeCase{
                                               "m31", 31, false, {"extra", "secure", "public"}},
                                           ModeCase{"m33new", 33, true, {"public", "secure"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnitReadinessTest, SecureUnitHasNoMediumWhileLockedAndOwesOneAttentionPerChange) {
    TestDrive t{Config(7)};
    // Sets the password and leaves the drive open, as the next check shows. From here each Submit
    // of that password switches between locked and open.
    t.WriteBlock("", "pw", "");
    EXPECT_EQ(t.TestUnitReady(0).status, 0);
    t.Submit("pw");  // lock

    // The order of these two calls matters: the first answer uses up the attention, and only then
    // does the lasting condition show.
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kNotPresent);
    EXPECT_EQ(t.Capacity(0), -1);
    EXPECT_EQ(SenseOf(t.Write(0, 0, std::vector<std::uint8_t>(512))), kNotPresent);
    EXPECT_EQ(t.TestUnitReady(1).status, 0) << "the public unit did not change";

    std::uint8_t sense[18] = {};
    // REQUEST SENSE succeeds even while the medium is absent, and returns the condition as data.
    // In this fixed format (0x70) the sense key is in byte 2 and the two additional codes are in
    // bytes 12 and 13.
    ASSERT_EQ(t.Send(0, {0x03, 0, 0, 0, 18}, 1, sense, 18).status, 0);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ((std::array<std::uint8_t, 3>{sense[2], sense[12], sense[13]}), kNotPresent);

    t.Submit("pw");  // open again
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
    EXPECT_EQ(t.TestUnitReady(0).status, 0);
}

TEST(UnitReadinessTest, AChangeMakesUnitsBusyForTheScaledTime) {
    // The second argument scales the busy time: at 0.5 a change keeps the drive busy for half of
    // kBusyMs.
    TestDrive t{Config(7), 0.5};
    EXPECT_EQ(t.RefreshLun(1).status, 0);
    // The attention comes before the busy answer. Unit 0 was not refreshed and owes none, so it
    // reports busy at once.
    EXPECT_EQ(SenseOf(t.TestUnitReady(1)), kAttention);
    EXPECT_EQ(SenseOf(t.TestUnitReady(1)), kBecomingReady);
    EXPECT_EQ(SenseOf(t.Write(1, 0, std::vector<std::uint8_t>(512))), kBecomingReady);
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kBecomingReady) << "the whole drive is busy";
    // Time moves only by this counter, so both sides of the limit can be tested exactly: busy one
    // millisecond before the end, ready at the end.
    t.nowMs += EmulatedDrive::kBusyMs / 2 - 1;
    EXPECT_EQ(SenseOf(t.TestUnitReady(1)), kBecomingReady);
    t.nowMs += 1;
    EXPECT_EQ(t.TestUnitReady(1).status, 0);
}

TEST(UnitReadinessTest, HidCommandsSelectTheUnitInTheCdbAndSeeNoAttention) {
    TestDrive t{Config(7)};
    t.WriteBlock("", "pw", "");
    // Leaves unit 0 owing an attention. The HID commands that follow must neither report it nor
    // use it up.
    t.RefreshLun(0);
    EXPECT_EQ(t.Capacity(0, Via::kHid),
              static_cast<std::int64_t>(t.drive->PartitionSectors("secure")));
    EXPECT_EQ(t.Capacity(1, Via::kHid),
              static_cast<std::int64_t>(t.drive->PartitionSectors("public")));
    // Mode 7 has units 0 and 1 only, so a third has no capacity to report.
    EXPECT_EQ(t.Capacity(2, Via::kHid), -1);
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention) << "still owed to pass-through";

    // The filler shows how far an answer reached. Over HID the transfer stops at 512 bytes, so the
    // last byte keeps 0xEE; the same command by pass-through fills all 528.
    std::vector<std::uint8_t> page(528, 0xEE);
    Cdb cdb = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    EXPECT_EQ(t.Send(0, cdb, 1, page.data(), 528, Via::kHid).transferred, 512u);
    EXPECT_EQ(page[527], 0xEE);
    EXPECT_EQ(t.Send(0, cdb, 1, page.data(), 528).transferred, 528u);
}

// A single slot changes its partition with the password state. Each switch is a change of medium
// for the host, so an attention is owed even when the new partition is ready at once.
TEST(UnitReadinessTest, ModeEightShowsTheSecurePartitionOnlyWhileOpen) {
    TestDrive t{Config(8)};
    EXPECT_EQ(t.drive->Units()[0].partition, "public");
    t.WriteBlock("", "pw", "");
    EXPECT_EQ(t.drive->Units()[0].partition, "secure");
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
    t.Submit("pw");
    EXPECT_EQ(t.drive->Units()[0].partition, "public");
    EXPECT_TRUE(t.drive->Units()[0].ready);
    EXPECT_EQ(SenseOf(t.TestUnitReady(0)), kAttention);
    EXPECT_EQ(t.TestUnitReady(0).status, 0);
}

struct InquiryCase {
    const char* name;
    InquiryVariant variant;
    bool accepted;  // by the host's INQUIRY accept test
    bool needsAw;
};

class InquiryTest : public ::testing::TestWithParam<InquiryCase> {};

// Looks for an eight-character name at offset 20, or for just PMAP at offset 16. The fields have
// no terminating zero, hence memcmp, and the answer must hold at least 28 bytes.
bool HostAccepts(const std::uint8_t* answer) {
    const char* id = reinterpret_cast<const char*>(answer);
    if (answer[20] && std::memcmp(id + 20, "PMAP1234", 8) == 0) return true;
    if (std::memcmp(id + 20, "bNAND123", 8) == 0) return true;
    if (answer[20] && std::memcmp(id + 20, "FFAP1234", 8) == 0) return true;
    return answer[16] && std::memcmp(id + 16, "PMAP", 4) == 0;
}

TEST_P(InquiryTest, ProductIdentificationMatchesTheVariant) {
    const InquiryCase& c = GetParam();
    DriveConfig config = Config(7);
    config.inquiry = c.variant;
    TestDrive t{config};
    std::uint8_t answer[44] = {};
    ASSERT_EQ(t.Send(1, {0x12, 0, 0, 0, 44}, 1, answer, 44).transferred, 44u);
    EXPECT_EQ(HostAccepts(answer), c.accepted);
    if (c.variant == InquiryVariant::kPmapShort) {
        // HostAccepts would also pass a full name at 20, so this makes sure that the short variant
        // was accepted by the check at 16.
        EXPECT_NE(std::memcmp(answer + 20, "PMAP1234", 8), 0) << "PMAP at 16 only";
    }

    // An FFAP drive hides its vendor commands until it hears "AW".
    std::uint8_t state[8] = {};
    // Must run before AW is sent, since that changes the answer for good within this test. Status
    // 2 is CHECK CONDITION; variants that need no AW answer with 0 already.
    const CommandResult before = t.Send(1, {0x0D, 0, 0, 0, 0x08}, 1, state, 8);
    EXPECT_EQ(before.status, c.needsAw ? 2 : 0);
    EXPECT_EQ(t.Send(1, {0x06, 0x1D, 0, 0, 'A', 'W'}).status, 0);
    EXPECT_EQ(t.Send(1, {0x0D, 0, 0, 0, 0x08}, 1, state, 8).status, 0);
    EXPECT_EQ(state[0], kStateNoPassword);
}

// The last variant fails the host's test but still answers the vendor command: identification and
// command access are separate.
INSTANTIATE_TEST_SUITE_P(
    Variants, InquiryTest,
    ::testing::Values(InquiryCase{"pmap", InquiryVariant::kPmap, true, false},
                      InquiryCase{"bnand", InquiryVariant::kBnand, true, false},
                      InquiryCase{"ffap", InquiryVariant::kFfap, true, true},
                      InquiryCase{"pmapShort", InquiryVariant::kPmapShort, true, false},
                      InquiryCase{"none", InquiryVariant::kNone, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
