// What the SDK reports about a drive.
#include <gtest/gtest.h>

#include "SdkFixture.h"
#include "emulator/DriveLayout.h"
#include "sdk/command/DeviceIdentity.h"

#include <cstring>

namespace {

// Compares what the SDK reports with the emulated drive's own state, so most expected sizes are
// computed from the drive instead of being written down as constants.
class QueriesTest : public OnSimulatedAndLinux<SdkFixture> {
protected:
    // The size field is filled in before the call. A wrong result is recorded without ending the
    // test, and the structure is returned even then, so the fields that follow may add failures of
    // their own.
    SVA_DeviceInfo Info(char letter, int expected = SVA_OK) {
        SVA_DeviceInfo info{};
        info.size = sizeof info;
        EXPECT_EQ(SVA_GetDeviceInfo(letter, &info), expected);
        return info;
    }
    std::uint64_t Total(const std::string& serial) {
        return emu::DriveLayout(State(serial)).Total();
    }
};

TEST_P(QueriesTest, SizesByMode) {
    emu::DriveConfig seven;
    seven.serial = "INFO0007";
    seven.mode = 7;
    seven.capacitySectors = 1u << 18;
    seven.hiddenSectors = 4096;
    AddDrive(seven, {'E', 'F'});
    AddDrive("INFO0008", 8, {'G'});
    AddDrive("INFO0003", 3, {'H'});
    // Clears the stored public size, so the mode 3 drive has no boundary to report.
    Modify("INFO0003", [](emu::DriveState& s) { s.publicSectors = 0; });
    ASSERT_EQ(List(), SVA_OK);

    struct Case {
        char letter;
        std::string serial;
        int mode;
        std::uint32_t hidden;
    };
    // The two cases differ in the hidden area, 4096 sectors against none, which shows whether it
    // is taken off the secure size.
    for (const Case& c : {Case{'E', "INFO0007", 7, 4096}, Case{'G', "INFO0008", 8, 0}}) {
        const SVA_DeviceInfo info = Info(c.letter);
        const auto state = State(c.serial);
        // The unary plus hands the macro a copy of the value, so no reference is bound to the
        // field itself, and byte-sized fields print as numbers.
        EXPECT_EQ(+info.mode, c.mode);
        EXPECT_EQ(+info.hiddenSize, c.hidden);
        EXPECT_EQ(+info.publicSize, state.publicSectors);
        EXPECT_GT(+info.publicSize, 0u);
        EXPECT_EQ(+info.extraSize, 0u);
        // The secure partition is the remainder: all sectors less the hidden and the public ones.
        EXPECT_EQ(+info.secureSize, Total(c.serial) - c.hidden - state.publicSectors) << c.letter;
    }
    // Mode 3 with nothing at INFO 508: the whole drive is public.
    const SVA_DeviceInfo three = Info('H');
    EXPECT_EQ(+three.mode, 3);
    EXPECT_EQ(+three.publicSize, Total("INFO0003"));
    EXPECT_EQ(+three.secureSize, 0u);
}

TEST_P(QueriesTest, IdentityTexts) {
    AddDrive("IDENT0001", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    SVA_DeviceInfo info{};
    info.size = sizeof info;
    // A marker the call must leave alone, checked at the end. Info() would not do here, as it
    // starts from a zeroed structure.
    info.reserved281 = 0xDEADBEEF;
    ASSERT_EQ(SVA_GetDeviceInfo('F', &info), SVA_OK);
    EXPECT_STREQ(info.vendorIdText, "1234");
    EXPECT_STREQ(info.productIdText, "5678");
    EXPECT_STREQ(info.serial, "IDENT0001");
    EXPECT_STREQ(info.firmwareVersion, "02.00.09");
    EXPECT_EQ(info.manufacturer[0], 'S');  // UTF-16 bytes as the drive stores them
    EXPECT_EQ(info.manufacturer[1], 0);
    EXPECT_EQ(+info.oemCode, 0xFF01);
    EXPECT_EQ(+info.controllerCode, 0x2210u);
    EXPECT_EQ(+info.maxAttempts, 6);
    EXPECT_EQ(+info.reserved281, 0xDEADBEEF);
}

TEST_P(QueriesTest, PasswordStates) {
    AddDrive("STATE0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    // None of these start values is a possible answer below, so a call that returned OK without
    // filling them in would be noticed.
    std::uint8_t state = 9;
    std::int32_t attempts = -1, max = -1;

    // No password (A0h).
    SVA_DeviceInfo info = Info('E');
    EXPECT_EQ(+info.havePassword, 0);
    EXPECT_EQ(+info.logon, 0);
    ASSERT_EQ(SVA_GetStatus('E', &state, &attempts, &max), SVA_OK);
    // The same 0 is reported for a locked drive further down. This status alone does not tell "no
    // password" from "locked"; havePassword does.
    EXPECT_EQ(state, 0);

    // Open (A2h).
    SetPassword('E', "secret", 0xA2);
    info = Info('E');
    EXPECT_EQ(+info.havePassword, 1);
    EXPECT_EQ(+info.logon, 1);
    ASSERT_EQ(SVA_GetStatus('E', &state, &attempts, &max), SVA_OK);
    EXPECT_EQ(state, 1);

    // Locked (A1h) with three wrong attempts counted.
    ASSERT_EQ(SVA_Logout('E', "secret", 6, 1), SVA_OK);
    // Sets the counter directly in the drive, which spares three wrong logins.
    Modify("STATE0007", [](emu::DriveState& s) { s.attemptCounter = 3; });
    info = Info('E');
    EXPECT_EQ(+info.havePassword, 1);
    EXPECT_EQ(+info.logon, 0);
    EXPECT_EQ(+info.attempts, 3);
    EXPECT_EQ(+info.maxAttempts, 6);
    ASSERT_EQ(SVA_GetStatus('E', &state, &attempts, &max), SVA_OK);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(max, 6);

    // A3h: no password, counted apart.
    Modify("STATE0007", [](emu::DriveState& s) { s.passwordState = 0xA3; });
    info = Info('E');
    EXPECT_EQ(+info.havePassword, 0);
    EXPECT_EQ(+info.logon, 0);
    EXPECT_EQ(+info.attempts, 0);
    EXPECT_EQ(+info.maxAttempts, 6);
    ASSERT_EQ(SVA_GetStatus('E', &state, &attempts, &max), SVA_OK);
    EXPECT_EQ(state, 2);
}

TEST_P(QueriesTest, UnitSizeWriteProtectAndHint) {
    emu::DriveConfig config;
    config.serial = "UNIT0007";
    config.mode = 7;
    config.capacitySectors = 1u << 18;
    config.unitSectors = 2048;
    // Slot 1 is the second letter, F. Asking for both units shows that the protection is reported
    // per unit and not for the whole drive.
    config.writeProtectSlot = 1;
    config.rdLayout = emu::RdLayout::kB5;
    AddDrive(config, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    std::uint32_t unit = 0;
    ASSERT_EQ(SVA_GetUnitSize('E', &unit), SVA_OK);
    EXPECT_EQ(unit, 2048u);
    std::uint8_t wp = 9;
    ASSERT_EQ(SVA_GetWriteProtect('F', &wp), SVA_OK);
    EXPECT_EQ(wp, 1);
    // wp still holds the 1 from F, so the 0 must have been written by this call.
    ASSERT_EQ(SVA_GetWriteProtect('E', &wp), SVA_OK);
    EXPECT_EQ(wp, 0);

    SetPassword('E', "secret", 0xA2);
    char hint[32] = {};
    ASSERT_EQ(SVA_GetPassword_Hint('E', hint, 32), SVA_OK);
    // The text is the one SdkFixture::SetPassword gives with each password, so changing it there
    // breaks this check.
    EXPECT_STREQ(hint, "hint");
    std::uint8_t supported = 9;
    ASSERT_EQ(SVA_Support_Logout_NonPW('E', &supported), SVA_OK);
    // A mode 7 drive without the logoutWithoutPassword setting; PasswordTest covers the one that
    // answers 1.
    EXPECT_EQ(supported, 0);
}

TEST_P(QueriesTest, UnformattedVolumeIsNotMounted) {
    AddDrive("MOUNT0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    // Filled with letters to show that a failed call leaves the buffer as it was.
    char text[3] = {'x', 'y', 'z'};
    EXPECT_EQ(SVA_CheckMounted('F', text), SVA_ERR_NO_MEDIA);
    EXPECT_EQ(text[0], 'x');
    // No drive has the letter Q, and the answer is the same as for an unformatted volume.
    EXPECT_EQ(SVA_CheckMounted('Q', text), SVA_ERR_NO_MEDIA);
}

TEST_P(QueriesTest, LongestSerialFillsItsFieldExactly) {
    // Fifty characters leave the terminator as the next byte. Were it missing, the string built
    // from the field would run on and differ.
    const std::string serial(50, 'S');
    AddDrive(serial, 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    const SVA_DeviceInfo info = Info('E');
    EXPECT_EQ(std::string(info.serial), serial);
}

// Length bytes of 255 (or below 2) in page 0's descriptors must not carry the
// decoding past the fields it fills or past the page.
TEST(PageBounds, DescriptorLengthsAreBoundedByTheirFields) {
    for (std::uint8_t length : {0, 1, 2, 255}) {
        // Filled with a nonzero character so that no stray zero ends a text early: a length taken
        // from the page unchecked would show up as a text that is too long.
        std::vector<std::uint8_t> page0(512, 'x');  // a HID-sized page
        page0[16] = 1;
        // The length bytes of the three descriptors. The values cover both sides: 0 and 1 are
        // below the smallest sensible length, 2 is that length, and 255 is far more than the
        // fields hold.
        page0[44] = page0[70] = page0[96] = length;
        DeviceIdentity identity;
        DecodeIdentity(page0.data(), identity);
        EXPECT_LE(std::strlen(identity.manufacturer), 24u) << +length;
        EXPECT_LE(std::strlen(identity.product), 24u) << +length;
        EXPECT_LE(std::strlen(identity.serial), 50u) << +length;
        // With a text of at most 50 characters, index 50 is the last place where the terminator
        // can stand.
        EXPECT_EQ(identity.serial[50], 0);
    }
}

INSTANTIATE_ON_BACKENDS(QueriesTest);

}  // namespace
