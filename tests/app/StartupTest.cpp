// Start-up: the command line, drive discovery and the first window.
#include <QApplication>
#include <QProcess>
#include <algorithm>

#include "AppScenario.h"
#include "MyEditDlg.h"
#include "MyEditPwdDlg.h"
#include "StrongboxDlg.h"
#include "app/AppState.h"

namespace {

TEST_F(AppScenario, NoDriveSaysDeviceNotFoundAndEndsWithZero) {
    EXPECT_EQ(Run({"SERIAL1"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{Tr("Device not found")});
    EXPECT_NE(log_.find("device not found\n"), std::string::npos);
    EXPECT_NE(log_.find("SVA_CloseAPI[0] line:[main]"), std::string::npos);
}

TEST_F(AppScenario, ModeThreeIsNotSupported) {
    AddDrive("MODE3", 3, {'E'});
    EXPECT_EQ(Run({"MODE3"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{"Application not support mode 3\n"});
    EXPECT_TRUE(driver_.windows.empty());
}

TEST_F(AppScenario, SerialOnTheCommandLineChoosesTheDrive) {
    AddDrive("FIRST", 7, {'E', 'F'});
    AddDrive("SECOND", 7, {'G', 'H'});
    char seen = 0;
    driver_.steps.push_back([&](QWidget* w) {
        seen = _targetDriveDefault;
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(Run({"SECOND"}), 0);
    EXPECT_EQ(seen, 'G');
    EXPECT_NE(log_.find("found token[1]\n"), std::string::npos);

    // A serial no drive has: the first listed drive.
    driver_.steps.push_back([&](QWidget* w) {
        seen = _targetDriveDefault;
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(Run({"NOSUCH"}), 0);
    EXPECT_EQ(seen, 'E');
}

TEST_F(AppScenario, SerialLongerThanItsBufferIsRefused) {
    AddDrive("SHORT", 7, {'E', 'F'});
    EXPECT_EQ(Run({std::string(200, 'S')}), 0);
    ASSERT_EQ(driver_.hints.size(), 1);
    EXPECT_TRUE(driver_.hints[0].startsWith("The serial number is too long"))
        << driver_.hints[0].toStdString();
    EXPECT_TRUE(driver_.windows.empty());
    EXPECT_EQ(log_.find("SVA_InitAPI"), std::string::npos);
}

TEST_F(AppScenario, DebugArgumentIsDiscounted) {
    AddDrive("DBG", 7, {'E', 'F'});
    EXPECT_EQ(Run({"DBG", "debug"}), 0);
    EXPECT_NE(log_.find("argc-->[2]\n"), std::string::npos);
    EXPECT_NE(log_.find("serial[DBG]\n"), std::string::npos);
    // Alone it leaves no argument: the backup step runs (a program on no drive continues).
    EXPECT_EQ(Run({"debug"}), 0);
    EXPECT_NE(log_.find("argc-->[1]\n"), std::string::npos);
    EXPECT_EQ(driver_.windows.back(), "MyEditDlg");
}

TEST_F(AppScenario, DriveWithoutPasswordOpensSettingsOrFirstPasswordByMode) {
    AddDrive("SEVEN", 7, {'E', 'F'});
    EXPECT_EQ(Run({"SEVEN"}), 0);
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});

    AddDrive("EIGHT", 8, {'G'});
    EXPECT_EQ(Run({"EIGHT"}), 0);
    EXPECT_EQ(driver_.windows.back(), "MyEditPwdDlg");
}

TEST_F(AppScenario, AdministratorSkipsTheHidWait) {
    AddDrive("ADMIN", 7, {'E', 'F'});
    EXPECT_EQ(Run({"ADMIN"}), 0);
    // The device check is back on right after the first look at the drives, with no
    // wait for the HID identity between, and the drive stays a mass-storage device.
    EXPECT_NE(log_.find("_UpdateDevice[0]\n_deviceCheckEnabled  0\n_deviceCheckEnabled  1\n"),
              std::string::npos)
        << log_;
    EXPECT_EQ(log_.find("non - Administrator"), std::string::npos);
    EXPECT_EQ(log_.find("Sleep 5 sec"), std::string::npos);
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});
    EXPECT_FALSE(State("ADMIN").hidIdentity);
}

// --help and --version answer without a display or a drive; without a display any
// other start says so in one line instead of the toolkit's abort. The program runs as
// its own process: the toolkit's abort would end the test too.
TEST_F(AppScenario, AnswersWithoutAWindow) {
    struct Case {
        QStringList args;
        const char* display;  // QT_QPA_PLATFORM, or null for no display at all
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, nullptr, 0, "Usage: strongbox [SERIAL] [debug]\n", ""},
        {{"--version"}, nullptr, 0, "strongbox " STRONGBOX_VERSION_TEXT "\n", ""},
        {{"--version"}, "offscreen", 0, "strongbox " STRONGBOX_VERSION_TEXT "\n", ""},
#ifndef _WIN32  // a Windows session always has its desktop
        {{}, nullptr, 1, "", "strongbox: no display"},
        {{"SERIAL1", "debug"}, nullptr, 1, "", "strongbox: no display"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + (c.display ? " with display" : ""));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        if (c.display) env.insert("QT_QPA_PLATFORM", c.display);
        env.insert("SVA_SIM", QString::fromStdString((root_ / "machine").string()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(STRONGBOX_PATH, c.args);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        // Lines as the system ends them (CR LF on Windows), compared as LF.
        const std::string out = program.readAllStandardOutput().replace("\r\n", "\n").toStdString();
        const std::string err = program.readAllStandardError().replace("\r\n", "\n").toStdString();
        EXPECT_EQ(out.find(c.out), 0u) << out;
        EXPECT_EQ(err.find(c.err), 0u) << err;
        // One line, and nothing of the start-up: no drive was touched.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.err[0] != 0 ? 1 : 0) << err;
        EXPECT_EQ(out.find("SVA_InitAPI"), std::string::npos);
    }
}

}  // namespace
