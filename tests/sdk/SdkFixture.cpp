/*
 * Builds a fresh machine for each test, starts the SDK on it and gives tests their view of the
 * drive. SetUp creates the machine, puts the chosen backend in place, turns the trace on and then
 * starts the SDK; TearDown undoes this in reverse. Commands the SDK sends are written to trace.log
 * under root_, and Trace() and CountOpcode() read them back from there. Drives live in the machine
 * on both backends, and linux_ marks a running Linux testbed that has to be told of them as well.
 */
#include "SdkFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestHost.h"
#include "platform/Platform.h"
#include "transport/CdbTrace.h"

namespace fs = std::filesystem;

std::string SdkFixture::ChildEnvironment() const {
    // The result is a prefix for a shell command; the quotes keep a machine path with spaces in
    // one piece.
    if (!OnLinux()) return "SVA_SIM='" + MachineDir().string() + "' SVA_SIM_TIMESCALE=0";
    return LinuxChildEnvironment();
}

bool NoWaiting() {
    // A local static is initialized once, so later calls do not set the variable again. It returns
    // true to fit into an assertion.
    static const bool set = [] {
        testhost::SetEnv("SVA_SIM_TIMESCALE", "0");
        return true;
    }();
    return set;
}

void SdkFixture::SetUp() {
    ASSERT_TRUE(NoWaiting());
    platform::sim::MachineSettings settings;
    if (UserWithoutRights()) {
        settings.administrator = false;
        settings.os = platform::sim::Os::kWin10;
    }
    // An ASSERT inside a helper leaves just the helper. This wrapper makes SetUp stop too, instead
    // of going on without a machine.
    ASSERT_NO_FATAL_FAILURE(MakeMachine("sva-sdk", settings));
    if (OnLinux()) {
        StartLinuxBed();
    } else {
        InstallMachine();
    }
    // Set before the SDK starts, so that commands sent while starting are recorded too.
    SetTraceFile((root_ / "trace.log").string());
    ASSERT_EQ(SVA_InitAPI(nullptr), SVA_OK);
}

void SdkFixture::TearDown() {
    SVA_CloseAPI();
    SetTraceFile("");
    // GoogleTest runs TearDown even after a failed SetUp, so this asks whether a testbed exists,
    // not which backend was wanted.
    if (linux_) StopLinuxBed();
    RemoveMachine();
}

void SdkFixture::AddDrive(const emu::DriveConfig& config, const std::vector<char>& letters) {
    ASSERT_NO_FATAL_FAILURE(AttachDrive(config, letters));
    if (linux_) AddToLinuxBed(config.serial);
}

void SdkFixture::AddDrive(const std::string& serial, int mode, const std::vector<char>& letters,
                          std::uint64_t capacity, std::uint32_t unitSectors) {
    AddDrive(DriveOfMode(serial, mode, capacity, unitSectors), letters);
}

int SdkFixture::List(std::vector<TokenListInfo>* tokens) {
    std::vector<TokenListInfo> t(16);
    // The SDK is given each entry with its size field filled in and the rest zero.
    for (auto& token : t) token = TokenListInfo{sizeof(TokenListInfo), {}, 0, 0, 0, 0};
    std::uint32_t count = static_cast<std::uint32_t>(t.size());
    const std::int32_t vids[2] = {0x1234, 0};
    const std::int32_t pids[2] = {0x5678, 0};
    const int rc = SVA_ListTokens(t.data(), &count, vids, pids, 0);
    // count goes in as the capacity, 16, and is used afterwards as the number found. After a
    // failure the list is emptied, so callers do not see blank entries.
    t.resize(rc == SVA_OK ? count : 0);
    if (tokens != nullptr) *tokens = t;
    return rc;
}

void SdkFixture::SetPassword(char letter, const std::string& password, std::uint8_t state) {
    ASSERT_EQ(SVA_SetPassword_Hint(letter, password.data(), static_cast<int>(password.size()),
                                   "hint", 4, 0, nullptr, 0),
              SVA_OK);
    // Setting a password leaves the drive open, so A1h needs a logout. Other values of state are
    // not checked and change nothing.
    if (state == 0xA1) {
        ASSERT_EQ(SVA_Logout(letter, password.data(), static_cast<int>(password.size()), 1),
                  SVA_OK);
    }
}

std::vector<std::string> SdkFixture::Trace() const {
    std::ifstream in(root_ / "trace.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void SdkFixture::ClearTrace() {
    std::ofstream(root_ / "trace.log", std::ios::trunc);
}

int SdkFixture::CountOpcode(std::uint8_t opcode) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", opcode);
    int n = 0;
    for (const std::string& line : Trace()) {
        const auto at = line.find("cdb ");
        // Compares just the two digits after "cdb ", so an equal byte later in the command is not
        // counted.
        if (at != std::string::npos && line.compare(at + 4, 2, hex) == 0) ++n;
    }
    return n;
}

int SdkFixture::HeldLocks() {
    int n = 0;
    // The testbed keeps its own account of locks; the machine's units are counted only without
    // one.
    if (linux_) return LinuxHeldLocks();
    for (const platform::sim::DriveInfo& d : machine_->Drives()) {
        for (const platform::sim::UnitInfo& u : d.units) n += u.volumeLocked ? 1 : 0;
    }
    return n;
}

fs::path SdkFixture::Export(const std::string& serial, const std::string& partition) {
    // The name depends on serial and partition alone, so a second export uses the same path. Read
    // the first one before exporting again if the two are to be compared.
    const fs::path file = root_ / (serial + "-" + partition + ".img");
    std::string error;
    EXPECT_TRUE(machine_->ExportPartition(serial, partition, file, &error)) << error;
    return file;
}
