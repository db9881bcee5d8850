// The command set through the real stack: command object, device handle, the
// simulated machine and an emulated drive. What the drive received must be what
// the trace recorded and what the command table prescribes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MachineFixture.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CdbTrace.h"

namespace {

namespace fs = std::filesystem;

// The buffer holds a space, two digits and the terminating zero. The result has the same spacing
// as the CDB text in the trace, so the two can be compared directly.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

class SimStackTest : public MachineFixture {
protected:
    void SetUp() override {
        // A fatal assertion inside a helper only leaves that helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(MakeMachine("sva-simstack"));
        config.serial = "SIMCMD0001";
        config.capacitySectors = 1u << 18;  // 128 MiB
        ASSERT_NO_FATAL_FAILURE(AttachDrive(config, {}));
        auto drive = machine_->Drive(config.serial);
        ASSERT_TRUE(drive && !drive->units.empty());
        letter = drive->units.front().record.letter;

        InstallMachine();
        ASSERT_NE(platform::sim::Current(), nullptr);
        // Installed before the drive is opened, so a command sent by SetDriveOrHandle would be
        // recorded too. The first test expects exactly its own four commands and therefore also
        // shows that opening sends none.
        platform::sim::Current()->SetCommandObserver(
            [this](const std::string&, const emu::ReceivedCommand& c) {
                std::lock_guard lock(mutex);
                received.push_back(c);
            });
        SetTraceFile((root_ / "trace.log").string());
        ASSERT_EQ(fn.SetDriveOrHandle(letter, 0), 0);
    }
    // GoogleTest runs this even when SetUp stopped early, hence the check for a null platform. The
    // observer captures this fixture and must be removed before the fixture goes away.
    void TearDown() override {
        SetTraceFile("");
        if (platform::sim::Current() != nullptr)
            platform::sim::Current()->SetCommandObserver(nullptr);
        RemoveMachine();
    }
    std::vector<std::string> TraceLines() const {
        std::ifstream in(root_ / "trace.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Reads the file as a single string, so a search covers all lines at once.
    std::string TraceText() const {
        std::ifstream in(root_ / "trace.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    emu::DriveConfig config;
    char letter = 0;
    CSCSIFunction fn;
    std::mutex mutex;
    std::vector<emu::ReceivedCommand> received;
};

TEST_F(SimStackTest, DriveReceivesExactlyWhatTheTraceRecords) {
    std::uint8_t page[528] = {};
    std::uint8_t state = 0, result = 0;
    ASSERT_EQ(fn.ReadInfoPage("INFO", page), 0);
    ASSERT_EQ(fn.ReadInfoPage(nullptr, page), 0);
    ASSERT_EQ(fn.GetPasswordState(&state, &result), 0);
    std::vector<std::uint8_t> sectors(8 * 512, 0x5C);
    ASSERT_EQ(fn.WriteMarked(63, 8, sectors.data(), 0), 0);

    // One CDB per call above, in call order. In the last one, sector 63 is 00 00 00 3F in bytes 2
    // to 5, high byte first, and the 8 sectors are 00 08 in bytes 7 and 8; 8 * 512 gives the 4096
    // bytes in lengths.
    const std::array<std::string, 4> cdbs = {
        "06 05 49 4E 46 4F 00 00 00 00 00 00",
        "06 05 00 00 00 00 00 00 00 00 00 00",
        "0D 00 00 00 08 00 00 00 00 00 00 00",
        "2A 00 00 00 00 3F 50 00 08 48 00 00",
    };
    const std::array<std::uint32_t, 4> lengths = {528, 528, 8, 4096};
    const auto lines = TraceLines();
    ASSERT_EQ(received.size(), cdbs.size());
    // One trace line per command, otherwise the index would pair a line with the wrong command.
    ASSERT_EQ(lines.size(), cdbs.size());
    for (std::size_t i = 0; i < cdbs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Hex(received[i].cdb.data(), 12), cdbs[i]);
        EXPECT_EQ(received[i].length, lengths[i]);
        EXPECT_EQ(received[i].via, emu::Via::kPassThrough);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test, and the line may go on after the CDB.
        EXPECT_EQ(lines[i].rfind(std::string("letter ") + letter + " cdb " + cdbs[i], 0), 0u)
            << lines[i];
    }
    EXPECT_EQ(state, kStateNoPassword);
}

TEST_F(SimStackTest, PagesDecodeToTheDrivesConfiguration) {
    std::uint8_t page0[528] = {};
    ASSERT_EQ(fn.ReadInfoPage(nullptr, page0), 0);
    fn.DecodeIdentity(page0);
    // The ten characters fit into the first twelve units, where the decoder takes the low bytes in
    // order, so the serial comes back as configured.
    EXPECT_STREQ(fn.identity.serial, config.serial.c_str());
    EXPECT_STREQ(fn.identity.vendorIdText, "1234");
    EXPECT_STREQ(fn.identity.productIdText, "5678");
    EXPECT_STREQ(fn.identity.firmwareVersion, "02.00.09");
    EXPECT_EQ(ReadOemCode(page0), config.oemCode);
    EXPECT_FALSE(IsNewGeneration(page0, false));

    std::uint8_t info[528] = {};
    ASSERT_EQ(fn.ReadInfoPage("INFO", info), 0);
    EXPECT_EQ(info[infopage::kMode], config.mode);

    std::uint32_t total = 0, unit = 0;
    ASSERT_EQ(fn.ReadTotalCapacity(&total, nullptr), 0);
    EXPECT_EQ(total, config.capacitySectors);
    ASSERT_EQ(fn.ReadUnitSize(&unit, nullptr, 0), 0);
    EXPECT_GT(unit, 0u);

    std::uint8_t inquiry[44] = {};
    ASSERT_EQ(fn.Inquiry(inquiry), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 20, 8), "PMAP1234");
}

TEST_F(SimStackTest, PasswordsReachTheDriveButNeverTheTrace) {
    const std::string password = "Kx9-tr4ce";
    const std::string hint = "my hint";
    // No current password is passed, as the drive starts without one.
    ASSERT_EQ(fn.WritePasswordBlock(nullptr, 0, password.data(), password.size(), hint.data(),
                                    hint.size()),
              0);
    std::uint8_t state = 0, result = 0;
    ASSERT_EQ(fn.GetPasswordState(&state, &result), 0);
    // Either state is accepted, since the test needs only a password to be set, not a particular
    // lock state.
    EXPECT_TRUE(state == kStateLocked || state == kStateOpen) << int(state);
    // Zeroed and longer than the hint, so the text is terminated when it is turned into a string.
    char readHint[32] = {};
    ASSERT_EQ(fn.ReadHint(readHint, sizeof readHint), 0);
    EXPECT_EQ(std::string(readHint), hint);
    ASSERT_EQ(fn.SubmitPassword(password.data(), password.size()), 0);

    const std::string trace = TraceText();
    EXPECT_EQ(trace.find(password), std::string::npos);
    // The trace writes bytes as hex, so the first four password bytes, 4B 78 39 2D, are searched
    // for in that form too.
    EXPECT_EQ(trace.find(Hex(reinterpret_cast<const std::uint8_t*>(password.data()), 4)),
              std::string::npos);
    // Both password command headers must be in the trace; without this check an empty trace would
    // pass the searches above.
    EXPECT_NE(trace.find("cdb 0E 00 01 55 AA"), std::string::npos);
    EXPECT_NE(trace.find("cdb 0E 00 00 55 AA"), std::string::npos);
}

}  // namespace
