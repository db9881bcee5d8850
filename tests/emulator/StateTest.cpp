// The drive's state on disk, its factory settings and its power cycle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DriveFixture.h"

namespace emu::test {
namespace {

// Gives the fields distinct values, so that one lost, swapped or narrowed on the way through JSON
// makes the comparison with the original fail. The parse and power-cycle tests start from it too,
// so a new field belongs here as well.
DriveState BusyState() {
    DriveConfig config = Config(21, 123456, true);
    config.unitSectors = 1000;
    config.rdLayout = RdLayout::kA5Zoned;
    config.oemCode = 0xFF07;
    config.inquiry = InquiryVariant::kFfap;
    config.hidLayout = 2;
    config.writeProtectSlot = 1;
    config.logoutWithoutPassword = true;
    config.vendorId = 0x0A0B;
    config.productId = 0x0C0D;
    config.manufacturer = "M";
    config.product = "P";
    config.firmware = {9, 8, 7};
    config.hiddenSectors = 77;
    DriveState s = MakeDrive(config);
    s.passwordState = kStateLocked;
    s.passwordSalt = "00112233445566778899aabbccddeeff";
    s.passwordHash = std::string(64, 'a');
    // The length is passed because the second byte is zero: built from the bare literal, the
    // string would end after one byte. The 8 counts three raw bytes, a space and four letters.
    s.hint = std::string("\xff\x00\xc3 hint", 8);  // not text: any bytes
    s.attemptCounter = 5;
    s.lastResult = kResultRefused;
    s.modeAwSent = true;
    s.pendingAttention = {1, 0};
    // Needs more than 32 bits, so a narrowed time would not compare equal.
    s.busyUntilMs = 1234567890123;
    s.commandCount = 42;
    Fault a;
    a.kind = Fault::Kind::kHardware;
    a.nthCommand = 3;
    Fault b;
    b.kind = Fault::Kind::kTransportError;
    b.opcode = 0x2A;
    b.platformError = 1167;
    Fault c;
    c.kind = Fault::Kind::kUnplug;
    c.status = 8;
    c.sense = {1, 2, 3};
    // The order matters: the parse test edits entry 0 by path, and the power-cycle test counts all
    // three.
    s.faults = {a, b, c};
    s.unplugged = true;
    s.volumeLocksRefused = true;
    return s;
}

TEST(StateTest, EveryFieldRoundTripsThroughJsonText) {
    const DriveState s = BusyState();
    // With its default error handler dump() throws on text that is not UTF-8, so ToJson has to
    // encode the raw bytes of the hint for this to pass.
    const std::string text = s.ToJson().dump();
    const auto back = DriveState::TryFromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    EXPECT_EQ(DriveState::FromJson(nlohmann::json::parse(text)), s);
}

TEST(StateTest, MissingFieldsKeepDefaultsAndWrongOnesFailTheParse) {
    const auto partial = DriveState::TryFromJson(nlohmann::json{{"attemptCounter", 2}});
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->attemptCounter, 2);
    EXPECT_EQ(partial->passwordState, kStateNoPassword);

    nlohmann::json j = BusyState().ToJson();
    // Each pair damages one value in an otherwise valid state, so a refusal can only come from
    // that value. A wrong type, an unknown name, a fraction, a number out of range and an array of
    // the wrong length all count as wrong.
    for (const auto& [path, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"/passwordState", "open"},
             {"/config/rdLayout", "c5"},
             {"/faults/0/kind", "meltdown"},
             {"/hint", "xyz"},
             {"/faults", 3},
             // numbers a cast would not survive
             {"/attemptCounter", 2.5},
             {"/config/capacitySectors", 1e300},
             {"/config/oemCode", 70000},
             {"/busyUntilMs", -1e30},
             {"/faults/0/sense/0", -1},
             {"/faults/0/sense", nlohmann::json::array({1, 2})},
             {"/pendingAttention/0", 0.5}}) {
        nlohmann::json bad = j;
        // On a mutable object this operator adds a missing key instead of failing, so a misspelt
        // path would leave the real field intact.
        bad[nlohmann::json::json_pointer(path)] = value;
        EXPECT_FALSE(DriveState::TryFromJson(bad).has_value()) << path;
    }
    EXPECT_FALSE(DriveState::TryFromJson(nlohmann::json::array()).has_value());
    // FromJson reports no failure: input it cannot parse yields a default state.
    EXPECT_EQ(DriveState::FromJson(nlohmann::json("junk")), DriveState{});
}

TEST(StateTest, ConfigErrorsNameWhatCannotBeBuilt) {
    const DriveConfig good = Config(7);
    EXPECT_FALSE(ConfigError(good).has_value());
    // Eight copies of a good configuration, each spoiled in one place, so that an error for one
    // cannot hide a missing check for another.
    std::vector<DriveConfig> bad(8, good);
    bad[0].serial = "";
    bad[1].serial = std::string(51, 'A');
    bad[2].serial = "AB#1";      // would split a device path
    bad[3].unitSectors = 40000;  // not four units in 65536 sectors
    bad[4].hiddenSectors = 65536;
    bad[5].hidLayout = 3;
    bad[6].manufacturer = "Thirteen char";
    bad[7].capacitySectors = 0x100000000;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_TRUE(ConfigError(bad[i]).has_value()) << i;
    }
}

TEST(StateTest, FactoryDriveSplitsTheUsableSpaceInWholeUnits) {
    DriveConfig config = Config(7, 1000000);
    config.hiddenSectors = 5000;
    const DriveState s = MakeDrive(config);
    EXPECT_EQ(s.passwordState, kStateNoPassword);
    EXPECT_EQ(s.config.unitSectors, 8192u);
    EXPECT_EQ(s.publicSectors % 8192, 0u);
    // Half of the 995000 usable sectors is 497500. Sixty units of 8192 make 491520, which is 5980
    // short and so within one unit.
    EXPECT_LE(995000 / 2 - s.publicSectors, 8192u);

    // With an extra unit beside the public one, each takes a third.
    const DriveState three = MakeDrive(Config(31, 1000000));
    const DriveLayout layout(three);
    // Not an equality, because rounding to whole units can leave the secure partition larger than
    // the public one.
    EXPECT_GE(layout.Partition("secure").count, three.publicSectors);
    // Without a secure unit, the public one takes everything.
    EXPECT_EQ(MakeDrive(Config(3, 1000000)).publicSectors, 1000000u);
}

TEST(StateTest, PowerCycleLocksAndForgetsTheSession) {
    DriveState s = BusyState();
    // BusyState is locked already; without opening it first, the check for the locked state would
    // prove nothing.
    s.passwordState = kStateOpen;
    PowerCycle(s);
    EXPECT_EQ(s.passwordState, kStateLocked);
    EXPECT_TRUE(s.pendingAttention.empty());
    EXPECT_FALSE(s.modeAwSent);
    EXPECT_FALSE(s.unplugged);
    EXPECT_EQ(s.attemptCounter, 5) << "the counter survives";
    EXPECT_EQ(s.faults.size(), 3u);
}

}  // namespace
}  // namespace emu::test
