// The program on a machine whose user is not an administrator: start-up waits for the
// drive's HID identity, and every command the windows send goes out as HID reports.
#include <fstream>
#include <sstream>

#include "AppScenario.h"

namespace {

using namespace steps;

class NonAdministrator : public AppScenario, public ::testing::WithParamInterface<int> {
protected:
    // The drive is prepared (formatted, password set, locked) while the user is still an
    // administrator; the program then runs without the rights.
    void PrepareDrive(const std::string& serial, const std::string& password) {
        const int mode = GetParam();
        AddDrive(serial, mode, mode == 8 ? std::vector<char>{'E'} : std::vector<char>{'E', 'F'});
        FormatDrive('E', serial);
        GivePassword('E', password, "hid hint");
        platform::sim::MachineSettings user;
        user.administrator = false;
        user.os = platform::sim::Os::kWin10;
        ASSERT_TRUE(machine_->SetSettings(user));
        std::ofstream(root_ / "trace.log", std::ios::trunc);
    }

    // Every command of the run was addressed to the HID interface.
    void ExpectOnlyHidCommands() {
        std::istringstream lines(Trace());
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_EQ(line.rfind("hid ", 0), 0u) << line;
        EXPECT_GT(count, 0);
    }
};

TEST_P(NonAdministrator, StartsThroughHidThenLogsInAndOut) {
    PrepareDrive("NOADM", "Hidden12");
    driver_.steps = {Login("Hidden12"), Login("Hidden12")};
    EXPECT_EQ(Run({"NOADM"}), 0);
    EXPECT_NE(log_.find("non - Administrator"), std::string::npos);
    EXPECT_NE(log_.find(": HID mode is ready!"), std::string::npos);
    EXPECT_EQ(driver_.hints, (QStringList{Tr("Login") + Tr(" Successfully!"),
                                          Tr("Logout") + Tr(" Successfully!")}));
    EXPECT_TRUE(State("NOADM").hidIdentity);
    EXPECT_EQ(State("NOADM").passwordState, emu::kStateLocked);
    ExpectOnlyHidCommands();
}

TEST_P(NonAdministrator, ResizesThroughHidAndRestoresThePassword) {
    PrepareDrive("NORS", "Hidden34");
    int publicMB = 0;
    driver_.steps = {ClickSettings(), ClickSize(), ResizeWith("Hidden34", &publicMB)};
    EXPECT_EQ(Run({"NORS"}), 0);
    EXPECT_EQ(driver_.hints.back(), Tr("Configure size successfully!"));
    const emu::DriveState state = State("NORS");
    EXPECT_EQ(state.publicSectors / 2048, static_cast<std::uint64_t>(publicMB));
    EXPECT_EQ(state.passwordState, emu::kStateLocked);
    EXPECT_EQ(state.hint, "hid hint");
    ExpectOnlyHidCommands();
}

TEST_P(NonAdministrator, LastWrongPasswordResetsThroughHid) {
    PrepareDrive("NORST", "Hidden56");
    Modify("NORST", [](emu::DriveState& s) { s.attemptCounter = 5; });
    driver_.steps = {Login("Wrong999")};
    EXPECT_EQ(Run({"NORST"}), 0);
    ASSERT_FALSE(driver_.hints.isEmpty());
    EXPECT_TRUE(driver_.hints.back().startsWith(Tr("Device reset finished!")))
        << driver_.hints.join("|").toStdString();
    // Mode 8 comes back with the default password, mode 7 without any.
    EXPECT_EQ(State("NORST").passwordState,
              GetParam() == 8 ? emu::kStateLocked : emu::kStateNoPassword);
    EXPECT_EQ(State("NORST").attemptCounter, 0);
    ExpectOnlyHidCommands();
}

INSTANTIATE_TEST_SUITE_P(AppScenario, NonAdministrator, ::testing::Values(7, 8));

}  // namespace
