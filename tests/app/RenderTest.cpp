// Renders the program's windows to PNG files (APP_RENDER_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstring>

#include "MyConfigSizeDlg.h"
#include "MyEditDlg.h"
#include "MyEditPwdDlg.h"
#include "MyPwdInputDlg.h"
#include "StrongboxDlg.h"
#include "TestEnvironment.h"
#include "app/AppState.h"

namespace {

void Save(QWidget& dialog, const char* name) {
    ASSERT_TRUE(QDir().mkpath(APP_RENDER_DIR));
    const QString path = QStringLiteral(APP_RENDER_DIR "/") + name;
    dialog.show();
    const QPixmap picture = dialog.grab();
    EXPECT_EQ(picture.size(), dialog.size());
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

// A mode-7 drive of 8000 MB, a quarter of it secure, with a password.
void DriveState(int logon) {
    ResetAppState();
    _deviceMode = 7;
    _havePassword = 1;
    _logon = logon;
    _unitSize = 30720;
    _deviceInfo.publicSize = 6000u * 2048u;
    _deviceInfo.secureSize = 2000u * 2048u;
    std::strcpy(_apVersion, STRONGBOX_VERSION_TEXT);
    _sdkVersion = 0x20150921;
}

TEST(Render, MainWindowLockedAndOpen) {
    DriveState(0);
    StrongboxDlg locked;
    Save(locked, "main-locked.png");
    DriveState(1);
    StrongboxDlg open;
    Save(open, "main-open.png");
}

TEST(Render, SettingsWindow) {
    DriveState(1);
    MyEditDlg dialog;
    dialog.RefreshCapacity();
    Save(dialog, "settings.png");
}

TEST(Render, PasswordWindows) {
    DriveState(1);
    MyEditPwdDlg change;
    Save(change, "change-password.png");
    MyPwdInputDlg input;
    Save(input, "password-input.png");
}

TEST(Render, SizeWindow) {
    DriveState(1);
    MyConfigSizeDlg dialog;
    dialog.SetCapacity(8000, 6000, 15);
    Save(dialog, "size.png");
}

}  // namespace

int main(int argc, char** argv) {
    UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
