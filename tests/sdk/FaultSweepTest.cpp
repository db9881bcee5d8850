// Fault injection at every command of the multi-step operations: whatever
// command fails, the operation reports a failure (unless the failed command is
// one whose outcome the operation does not depend on), gives back every volume
// lock it took, and leaves the drive in a state the operation allows.
#include <gtest/gtest.h>

#include <functional>

#include "SdkFixture.h"
#include "emulator/PasswordVault.h"

namespace {

using Allowed = std::function<bool(const emu::DriveState&)>;

struct SweepCase {
    std::string name;
    int mode;
    std::uint8_t startState;  // A0h, A1h or A2h (password "secret")
    std::function<int(char)> operation;
    Allowed allowed;
};
void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.name;
}

bool NoPassword(const emu::DriveState& s) {
    return s.passwordState == 0xA0 || s.passwordState == 0xA3;
}
// A password is set, and it is the user's ("secret") or the default one a
// reset or a mode-8 resize sets on its way.
bool UserPassword(const emu::DriveState& s) {
    return (s.passwordState == 0xA1 || s.passwordState == 0xA2) &&
           emu::PasswordMatches(s, "secret");
}
bool DefaultPassword(const emu::DriveState& s) {
    return (s.passwordState == 0xA1 || s.passwordState == 0xA2) &&
           emu::PasswordMatches(s, STRONGBOX_DEFAULT_PASSWORD);
}

// The first two CDB bytes of a trace line.
std::pair<int, int> Opcode(const std::string& line) {
    const auto at = line.find("cdb ");
    if (at == std::string::npos) return {-1, -1};
    return {std::stoi(line.substr(at + 4, 2), nullptr, 16),
            std::stoi(line.substr(at + 7, 2), nullptr, 16)};
}

// Commands whose failure the operations tolerate by design: readiness polls
// (retried, and only a wait), the unit refresh, and in the mode-8 resize the
// partition switch and the final removal of the default password, which the
// state checks that follow catch.
bool Tolerated(const std::string& operation, const std::string& line) {
    const auto [op, sub] = Opcode(line);
    if (op == 0x00 || op == 0x03) return true;
    if (op == 0x06 && sub == 0x30) return true;
    // The reset polls the password state up to six times.
    if (operation.rfind("Reset", 0) == 0 && op == 0x0D && sub == 0x00) return true;
    return operation.rfind("Resize8", 0) == 0 && op == 0x0E;
}

class FaultSweep : public SdkFixture, public testing::WithParamInterface<SweepCase> {};

TEST_P(FaultSweep, EveryCommandIndex) {
    const SweepCase& c = GetParam();
    const std::string serial = "SWEEP" + std::to_string(c.mode);
    const std::vector<char> letters =
        c.mode == 8 ? std::vector<char>{'G'} : std::vector<char>{'E', 'F'};
    emu::DriveConfig config;
    config.serial = serial;
    config.mode = c.mode;
    config.capacitySectors = 1u << 17;
    config.unitSectors = 2048;
    AddDrive(config, letters);
    ASSERT_EQ(List(), SVA_OK);
    const char letter = letters.front();
    if (c.startState != 0xA0) SetPassword(letter, "secret", c.startState);
    const emu::DriveState start = State(serial);

    // A clean run gives the command sequence.
    ClearTrace();
    ASSERT_EQ(c.operation(letter), SVA_OK);
    const std::vector<std::string> commands = Trace();
    ASSERT_FALSE(commands.empty());

    const emu::Fault::Kind kinds[] = {emu::Fault::Kind::kTransportError, emu::Fault::Kind::kStatus};
    for (emu::Fault::Kind kind : kinds) {
        for (std::size_t k = 1; k <= commands.size(); ++k) {
            Modify(serial, [&](emu::DriveState& s) {
                s = start;
                emu::Fault fault;
                fault.kind = kind;
                fault.nthCommand = static_cast<int>(k);
                s.faults = {fault};
            });
            const int rc = c.operation(letter);
            const std::string& hit = commands[k - 1];
            const std::string where = c.name + " fault " + std::to_string(static_cast<int>(kind)) +
                                      " at command " + std::to_string(k) + ": " + hit;
            if (!Tolerated(c.name, hit)) {
                EXPECT_NE(rc, SVA_OK) << where;
            }
            EXPECT_NE(rc, SVA_ERR_PARAM) << where;
            EXPECT_EQ(HeldLocks(), 0) << where;
            const emu::DriveState end = State(serial);
            EXPECT_TRUE(c.allowed(end)) << where << " state " << std::hex << +end.passwordState;
        }
    }
}

const SweepCase kCases[] = {
    {"Login7", 7, 0xA1, [](char l) { return SVA_Login(l, "secret", 6); }, UserPassword},
    {"Login8", 8, 0xA1, [](char l) { return SVA_Login(l, "secret", 6); }, UserPassword},
    {"Logout7", 7, 0xA2, [](char l) { return SVA_Logout(l, "secret", 6, 0); }, UserPassword},
    {"Logout8", 8, 0xA2, [](char l) { return SVA_Logout(l, nullptr, 0, 0); }, UserPassword},
    {"Set7", 7, 0xA0, [](char l) { return SVA_SetPassword_Hint(l, "secret", 6, "h", 1, 0, "", 0); },
     [](const emu::DriveState& s) { return NoPassword(s) || UserPassword(s); }},
    {"SetErase7", 7, 0xA0,
     [](char l) { return SVA_SetPassword_Hint(l, "secret", 6, "h", 1, 1, "VAULT", 1); },
     [](const emu::DriveState& s) { return NoPassword(s) || UserPassword(s); }},
    {"Change7", 7, 0xA1,
     [](char l) { return SVA_ChangePassword_Hint(l, "secret", 6, "secret", 6, "h2", 2); },
     UserPassword},
    {"Disable7", 7, 0xA1, [](char l) { return SVA_DisablePassword(l, "secret", 6); },
     [](const emu::DriveState& s) { return NoPassword(s) || UserPassword(s); }},
    {"Reset7", 7, 0xA1, [](char l) { return SVA_ResetPassword(l, "SECURE", 1); },
     [](const emu::DriveState& s) {
         return NoPassword(s) || UserPassword(s) || DefaultPassword(s);
     }},
    {"Reset8", 8, 0xA2, [](char l) { return SVA_ResetPassword(l, "SECURE", 1); },
     [](const emu::DriveState& s) {
         return NoPassword(s) || UserPassword(s) || DefaultPassword(s);
     }},
    {"Resize7", 7, 0xA0,
     [](char l) { return SVA_ResizePublicPartition(l, 20 * 2048, "PUBLIC", "SECURE", 1); },
     NoPassword},
    {"Resize8", 8, 0xA0,
     [](char l) { return SVA_ResizePublicPartition(l, 20 * 2048, "PUBLIC", "SECURE", 1); },
     [](const emu::DriveState& s) { return NoPassword(s) || DefaultPassword(s); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
