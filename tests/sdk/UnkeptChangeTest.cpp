// A drive whose machine cannot store its state any more (a full disk): every
// change fails, and what the drive holds afterwards is what it held before.
#include <gtest/gtest.h>

#include <fstream>

#include "FatToolChecks.h"
#include "SdkFixture.h"
#include "emulator/DriveLayout.h"
#include "emulator/PasswordVault.h"

namespace {

class UnkeptChangeTest : public OnSimulatedOnly<SdkFixture> {
protected:
    // The side file every state write goes through cannot be made: as on a full disk.
    void BlockStateWrites(const std::string& serial) {
        const auto side = root_ / "machine" / "drives" / serial / "state.json.new";
        std::filesystem::create_directories(side);
        std::ofstream(side / "keep") << "x";
    }
    void UnblockStateWrites(const std::string& serial) {
        std::filesystem::remove_all(root_ / "machine" / "drives" / serial / "state.json.new");
    }
};

TEST_F(UnkeptChangeTest, PasswordChangesFailAndTheOldPasswordStays) {
    AddDrive("KEEP0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('E', "old-one", 0xA1);
    const emu::DriveState before = State("KEEP0007");
    BlockStateWrites("KEEP0007");
    EXPECT_NE(SVA_ChangePassword_Hint('E', "old-one", 7, "new-one", 7, "h", 1), SVA_OK);
    EXPECT_NE(SVA_DisablePassword('E', "old-one", 7), SVA_OK);
    EXPECT_NE(SVA_Login('E', "wrong", 5), SVA_ERR_WRONG_PWD);  // nor a counted attempt
    const emu::DriveState after = State("KEEP0007");
    EXPECT_TRUE(emu::PasswordMatches(after, "old-one"));
    EXPECT_EQ(after.passwordState, before.passwordState);
    EXPECT_EQ(after.attemptCounter, 0);

    UnblockStateWrites("KEEP0007");
    ASSERT_EQ(SVA_DisablePassword('E', "old-one", 7), SVA_OK);
    BlockStateWrites("KEEP0007");
    EXPECT_NE(SVA_SetPassword_Hint('E', "first", 5, "h", 1, 0, nullptr, 1), SVA_OK);
    EXPECT_EQ(State("KEEP0007").passwordState, emu::kStateNoPassword);
}

// The resize rewrites the flash for the new layout only once the drive kept it:
// the state keeps the old boundary, and a retry on a disk with room succeeds.
TEST_F(UnkeptChangeTest, AResizeTheDriveCannotKeepLeavesTheOldLayout) {
    if (!FatToolsAvailable()) GTEST_SKIP() << "fsck.fat not installed";
    AddDrive("KEEP0008", 7, {'E', 'F'}, 1u << 18, 2048);
    ASSERT_EQ(List(), SVA_OK);
    const std::uint64_t before = State("KEEP0008").publicSectors;
    BlockStateWrites("KEEP0008");
    EXPECT_NE(SVA_ResizePublicPartition('E', 20 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
    EXPECT_EQ(State("KEEP0008").publicSectors, before);
    EXPECT_EQ(HeldLocks(), 0);

    UnblockStateWrites("KEEP0008");
    ASSERT_EQ(SVA_ResizePublicPartition('E', 20 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
    const emu::DriveLayout layout(State("KEEP0008"));
    ExpectCleanUnit(Export("KEEP0008", "public"), "PUBLIC",
                    static_cast<std::uint32_t>(layout.Partition("public").count));
    ExpectCleanUnit(Export("KEEP0008", "secure"), "SECURE",
                    static_cast<std::uint32_t>(layout.Partition("secure").count));
}

}  // namespace
