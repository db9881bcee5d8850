// Fault injection at every command of the multi-step operations: whatever
// command fails, the operation reports a failure (unless the failed command is
// one whose outcome the operation does not depend on), gives back every volume
// lock it took, and leaves the drive in a state the operation allows.
//
// The queries likewise, on either path to the drive (pass-through, or HID
// reports for a user without the rights): whatever fails, they answer with a
// defined result code, and a success reports what a clean run reports; they
// write nothing to the drive and leave no lock or mutex held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "SdkFixture.h"
#include "TestHost.h"
#include "ToolRun.h"
#include "emulator/PasswordVault.h"
#include "platform/FileMutex.h"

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

class FaultSweep : public OnSimulatedOnly<SdkFixture>,
                   public testing::WithParamInterface<SweepCase> {};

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

// ---------------------------------------------------------------- queries

enum class Path { kPassThrough, kHid };

// A query and what it reports, as text to compare with the clean run's.
struct QueryCase {
    std::string name;
    std::function<int(char, std::string*)> query;  // empty for a command line
    std::string cli;                               // sva's arguments; "@" stands for the letter
    // Beyond the codes of sva.h, the internal code the entry point documents.
    int ownCode = -1;
    // A success that reports less than the clean run may still be right.
    std::function<bool(const std::string& clean, const std::string& got)> sameAnswer;
};
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

// The result codes sva.h defines.
bool Defined(int rc) {
    static const std::set<int> codes = {SVA_OK,
                                        SVA_ERR_NO_DRIVE,
                                        SVA_ERR_PARAM,
                                        SVA_ERR_DRIVE_INFO,
                                        SVA_ERR_CAPACITY,
                                        SVA_ERR_DEVICE,
                                        SVA_ERR_PWD_EXISTS,
                                        SVA_ERR_DEVICE_BUSY,
                                        SVA_ERR_LOGOUT,
                                        SVA_ERR_SET_PWD,
                                        SVA_ERR_NO_PWD,
                                        SVA_ERR_ALREADY_LOGIN,
                                        SVA_ERR_ALREADY_LOGOUT,
                                        SVA_ERR_WRONG_PWD,
                                        SVA_ERR_MAX_ATTEMPTS,
                                        SVA_ERR_LOGIN,
                                        SVA_ERR_CHANGE_PWD,
                                        SVA_ERR_NOT_INIT,
                                        SVA_ERR_ALREADY_INIT,
                                        SVA_ERR_CLOSED,
                                        SVA_ERR_SET_PARTITION,
                                        SVA_ERR_ERASE,
                                        SVA_ERR_WRITE_PROTECT,
                                        SVA_ERR_HARDWARE,
                                        SVA_ERR_UNREADY,
                                        SVA_ERR_NO_MEDIA};
    return codes.count(rc) != 0;
}

// What the firmware keeps for good: the state without what a read, the fault
// itself or the switch to the HID identity may touch.
emu::DriveState Kept(emu::DriveState s) {
    s.commandCount = 0;
    s.faults.clear();
    s.unplugged = false;
    s.pendingAttention.clear();
    s.busyUntilMs = 0;
    s.modeAwSent = false;
    s.hidIdentity = false;
    s.hidCollisions = 0;
    return s;
}

// `list` leaves out what it could not read: a unit that did not answer, the
// device information, or the whole drive. What it prints is plain text, and
// what it says of the drive is what the clean run said.
bool ListAnswerHolds(const std::string& clean, const std::string& got) {
    for (char ch : got) {
        if (ch != '\n' && static_cast<unsigned char>(ch) < 0x20) return false;
    }
    const auto at = clean.find("  serial ");
    const std::string drive = clean.substr(at, clean.find('\n', at) - at);
    return got.find("  serial ") == std::string::npos || got.find(drive) != std::string::npos;
}

class QueryFaultSweep : public OnSimulatedOnly<SdkFixture>,
                        public testing::WithParamInterface<std::tuple<QueryCase, int, Path>> {
protected:
    const QueryCase& Case() const { return std::get<0>(GetParam()); }
    int Mode() const { return std::get<1>(GetParam()); }
    bool Hid() const { return std::get<2>(GetParam()) == Path::kHid; }

    // Runs the query; the command line's output is its answer.
    int Run(char letter, std::string* answer) {
        if (Case().query) return Case().query(letter, answer);
        std::string args = Case().cli;
        if (const auto at = args.find('@'); at != std::string::npos) args[at] = letter;
        const ToolOutput out = RunProgram(SVA_CLI_PATH, args, "",
                                          {{"SVA_SIM", (root_ / "machine").string()},
                                           {"SVA_TRACE", (root_ / "trace.log").string()}});
        *answer = out.text;
        return out.status;
    }
    std::string Flash(const std::string& serial) const {
        return testhost::ReadWholeFile(root_ / "machine" / "drives" / serial / "image.bin");
    }
    // Named mutexes of the machine that another thread cannot take at once, or
    // whose last owner ended without giving them back.
    std::vector<std::string> HeldMutexes() const {
        std::vector<std::string> held;
        const std::filesystem::path dir = root_ / "machine" / "mutex";
        if (!std::filesystem::exists(dir)) return held;
        std::thread([&] {
            for (const auto& file : std::filesystem::directory_iterator(dir)) {
                platform::FileMutex mutex(file.path());
                const platform::WaitResult r = mutex.Wait(0);
                if (r == platform::WaitResult::kSignaled || r == platform::WaitResult::kAbandoned) {
                    mutex.Release();
                }
                if (r != platform::WaitResult::kSignaled) {
                    held.push_back(file.path().filename().string());
                }
            }
        }).join();
        return held;
    }
};

TEST_P(QueryFaultSweep, EveryCommandIndex) {
    const QueryCase& c = Case();
    const std::string serial = "QUERY" + std::to_string(Mode());
    const std::vector<char> letters =
        Mode() == 8 ? std::vector<char>{'G'} : std::vector<char>{'E', 'F'};
    const char letter = letters.front();
    emu::DriveConfig config;
    config.serial = serial;
    config.mode = Mode();
    // Small: the flash is compared after every run.
    config.capacitySectors = 1u << 14;
    config.unitSectors = 256;
    AddDrive(config, letters);
    ASSERT_EQ(List(), SVA_OK);
    // Locked, with a hint and wrong attempts counted: all of it must stay.
    SetPassword(letter, "secret", 0xA1);
    Modify(serial, [](emu::DriveState& s) { s.attemptCounter = 2; });
    if (Hid()) {
        platform::sim::MachineSettings user;
        user.administrator = false;
        user.os = platform::sim::Os::kWin10;
        ASSERT_TRUE(machine_->SetSettings(user));
        SVA_CloseAPI();
        ASSERT_EQ(SVA_InitAPI(nullptr), SVA_OK);
    }
    ASSERT_EQ(List(), SVA_OK);

    const emu::DriveState start = State(serial);
    const std::string flash = Flash(serial);
    ClearTrace();
    std::string clean;
    ASSERT_EQ(Run(letter, &clean), SVA_OK) << clean;
    const std::vector<std::string> trace = Trace();
    const std::uint64_t issued = trace.size();
    ASSERT_GT(issued, 0u);
    if (Hid()) {
        for (const std::string& line : trace) ASSERT_EQ(line.rfind("hid ", 0), 0u) << line;
    }

    std::vector<emu::Fault::Kind> kinds = {emu::Fault::Kind::kStatus,
                                           emu::Fault::Kind::kTransportError,
                                           emu::Fault::Kind::kHardware, emu::Fault::Kind::kUnplug};
    if (Hid()) {
        kinds.push_back(emu::Fault::Kind::kHidNoAnswer);
        kinds.push_back(emu::Fault::Kind::kHidShortStatus);
    }
    for (emu::Fault::Kind kind : kinds) {
        for (std::uint64_t k = 1; k <= issued; ++k) {
            Modify(serial, [&](emu::DriveState& s) {
                s = start;
                emu::Fault fault;
                fault.kind = kind;
                fault.nthCommand = static_cast<int>(k);
                s.faults = {fault};
            });
            std::string answer;
            const int rc = Run(letter, &answer);
            const std::string where = c.name + " fault " + std::to_string(static_cast<int>(kind)) +
                                      " at command " + std::to_string(k) + ": " + trace[k - 1];
            EXPECT_TRUE(Defined(rc) || rc == c.ownCode) << where << " gave " << rc;
            if (rc == SVA_OK) {
                EXPECT_TRUE(c.sameAnswer ? c.sameAnswer(clean, answer) : answer == clean)
                    << where << "\n"
                    << answer;
            }
            const emu::DriveState end = State(serial);
            EXPECT_EQ(Kept(end).ToJson().dump(), Kept(start).ToJson().dump()) << where;
            EXPECT_TRUE(Flash(serial) == flash) << where << ": the flash changed";
            EXPECT_EQ(HeldLocks(), 0) << where;
            EXPECT_EQ(HeldMutexes(), std::vector<std::string>{}) << where;

            // The next query on the drive, once it is back, finds nothing in its way.
            if (end.unplugged) {
                std::string error;
                ASSERT_TRUE(machine_->SetPlugged(serial, true, &error)) << error;
                ASSERT_EQ(List(), SVA_OK) << where;
            }
            Modify(serial, [&](emu::DriveState& s) { s = start; });
            std::string again;
            EXPECT_EQ(Run(letter, &again), SVA_OK) << where << "\n" << again;
            EXPECT_EQ(again, clean) << where;
        }
    }
}

const QueryCase kQueries[] = {
    {"DeviceInfo",
     [](char l, std::string* answer) {
         SVA_DeviceInfo info{};
         info.size = sizeof info;
         const int rc = SVA_GetDeviceInfo(l, &info);
         answer->assign(reinterpret_cast<const char*>(&info), sizeof info);
         return rc;
     },
     "", -1, nullptr},
    {"Status",
     [](char l, std::string* answer) {
         std::uint8_t state = 0;
         std::int32_t attempts = 0, maxAttempts = 0;
         const int rc = SVA_GetStatus(l, &state, &attempts, &maxAttempts);
         *answer = std::to_string(state) + " " + std::to_string(attempts) + " " +
                   std::to_string(maxAttempts);
         return rc;
     },
     "", -1, nullptr},
    {"WriteProtect",
     [](char l, std::string* answer) {
         std::uint8_t flag = 7;
         const int rc = SVA_GetWriteProtect(l, &flag);
         *answer = std::to_string(flag);
         return rc;
     },
     "", -1, nullptr},
    {"UnitSize",
     [](char l, std::string* answer) {
         std::uint32_t unit = 0;
         const int rc = SVA_GetUnitSize(l, &unit);
         *answer = std::to_string(unit);
         return rc;
     },
     "", -1, nullptr},
    // A failed read of the page gives the decoder's own code 2.
    {"Hint",
     [](char l, std::string* answer) {
         char hint[SVA_MAX_HINT_LENGTH] = {};
         const int rc = SVA_GetPassword_Hint(l, hint, SVA_MAX_HINT_LENGTH);
         answer->assign(hint, sizeof hint);
         return rc;
     },
     "", 2, nullptr},
    {"LogoutWithoutPassword",
     [](char l, std::string* answer) {
         std::uint8_t supported = 7;
         const int rc = SVA_Support_Logout_NonPW(l, &supported);
         *answer = std::to_string(supported);
         return rc;
     },
     "", -1, nullptr},
    {"CliStatus", nullptr, "status @", -1, nullptr},
    {"CliInfo", nullptr, "info @", -1, nullptr},
    {"CliList", nullptr, "list", -1, ListAnswerHolds},
};

INSTANTIATE_TEST_SUITE_P(Queries, QueryFaultSweep,
                         testing::Combine(testing::ValuesIn(kQueries), testing::Values(7, 8),
                                          testing::Values(Path::kPassThrough, Path::kHid)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == Path::kHid ? "Hid" : "PassThrough");
                         });

}  // namespace
