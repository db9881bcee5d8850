// Start-up: the command line, drive discovery and the first window.
#include <QApplication>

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
    EXPECT_EQ(log_.find("non - Administrator"), std::string::npos);
    EXPECT_EQ(log_.find("Sleep 5 sec"), std::string::npos);
}

}  // namespace
