// A reset cut short at any of its commands is finished by running it again:
// the secure partition ends formatted and without password, the public one
// as it was. A drive whose reset was not cut short is still refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "FatToolChecks.h"
#include "SdkFixture.h"
#include "TestHost.h"
#include "emulator/DriveLayout.h"

namespace {

std::string Bytes(const std::filesystem::path& file) {
    return testhost::ReadWholeFile(file);
}

class ResetFinishTest : public OnSimulatedOnly<SdkFixture>,
                        public testing::WithParamInterface<int> {
protected:
    // A drive of the mode with a file system on both partitions and the
    // password "secret"; its letter.
    char Prepare(const std::string& serial) {
        const int mode = GetParam();
        const std::vector<char> letters =
            mode == 8 ? std::vector<char>{'G'} : std::vector<char>{'E', 'F'};
        AddDrive(serial, mode, letters, 1u << 16, 2048);  // small: every command runs twice
        EXPECT_EQ(List(), SVA_OK);
        const char letter = letters.front();
        EXPECT_EQ(SVA_ResizePublicPartition(letter, 8 * 2048, "PUBLIC", "SECURE", 1), SVA_OK);
        SetPassword(letter, "secret", mode == 8 ? 0xA2 : 0xA1);
        return letter;
    }
    std::uint32_t Sectors(const std::string& serial, const std::string& partition) {
        return static_cast<std::uint32_t>(
            emu::DriveLayout(State(serial)).Partition(partition).count);
    }
    bool NoPassword(const std::string& serial) {
        const auto s = State(serial).passwordState;
        return s == 0xA0 || s == 0xA3;
    }
};

TEST_P(ResetFinishTest, AResetCutShortAtAnyCommandIsFinishedByTheNextOne) {
    if (!FatToolsAvailable()) GTEST_SKIP() << "fsck.fat not installed";
    const std::string serial = "CUT" + std::to_string(GetParam());
    const char letter = Prepare(serial);
    const std::string publicBefore = Bytes(Export(serial, "public"));
    const emu::DriveState start = State(serial);

    ClearTrace();
    ASSERT_EQ(SVA_ResetPassword(letter, "SECURE", 1), SVA_OK);
    const std::size_t commands = Trace().size();
    ASSERT_GT(commands, 0u);

    for (std::size_t k = 1; k <= commands; ++k) {
        SCOPED_TRACE("cut at command " + std::to_string(k));
        Modify(serial, [&](emu::DriveState& s) {
            s = start;
            emu::Fault fault;
            fault.kind = emu::Fault::Kind::kTransportError;
            fault.nthCommand = static_cast<int>(k);
            s.faults = {fault};
        });
        SVA_ResetPassword(letter, "SECURE", 1);
        // The one left unfinished runs again; one that got through is refused.
        const int finish = SVA_ResetPassword(letter, "SECURE", 1);
        EXPECT_TRUE(finish == SVA_OK || finish == SVA_ERR_NO_PWD) << finish;
        EXPECT_TRUE(NoPassword(serial));
        EXPECT_EQ(HeldLocks(), 0);
        ExpectCleanUnit(Export(serial, "secure"), "SECURE", Sectors(serial, "secure"));
        EXPECT_TRUE(Bytes(Export(serial, "public")) == publicBefore);
        if (HasFailure()) break;
    }
}

// Nothing was cut short: the reset is refused as before and the secure
// partition keeps its file system (mode 8 also ends without password again).
TEST_P(ResetFinishTest, ADriveWithoutPasswordAndWithAFileSystemIsRefused) {
    const std::string serial = "DONE" + std::to_string(GetParam());
    const char letter = Prepare(serial);
    ASSERT_EQ(SVA_ResetPassword(letter, "SECURE", 1), SVA_OK);
    ASSERT_TRUE(NoPassword(serial));
    const std::string secureBefore = Bytes(Export(serial, "secure"));
    EXPECT_EQ(SVA_ResetPassword(letter, "SECURE", 1), SVA_ERR_NO_PWD);
    EXPECT_EQ(SVA_ResetPassword(letter, "SECURE", 0), SVA_ERR_NO_PWD);
    EXPECT_TRUE(NoPassword(serial));
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_TRUE(Bytes(Export(serial, "secure")) == secureBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, ResetFinishTest, testing::Values(7, 8),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
