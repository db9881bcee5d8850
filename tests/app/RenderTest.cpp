// Renders the program's windows to PNG files (APP_RENDER_DIR) for a person to look at,
// and checks in them what that person would see: the lock state shown where it belongs
// and nowhere else, no blank window, every caption drawn whole in every shipped language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTranslator>
#include <cstring>
#include <optional>

#include "Catalog.h"
#include "MyConfigSizeDlg.h"
#include "MyEditDlg.h"
#include "MyEditPwdDlg.h"
#include "MyPwdInputDlg.h"
#include "RenderCheck.h"
#include "StrongboxDlg.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "piImageButton.h"

namespace {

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

// The windows as they are in the language of the catalog named by the parameter, or as
// written in the source for "". The pictures in the source language keep plain names:
// they are the ones shown as the program's screenshots.
class Render : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (*GetParam() == '\0') return;
        catalog_.emplace();
        ASSERT_TRUE(LoadCatalog(*catalog_, QLocale(QString::fromLatin1(GetParam()))));
        QCoreApplication::installTranslator(&*catalog_);
    }
    void TearDown() override {
        if (catalog_) QCoreApplication::removeTranslator(&*catalog_);
    }

    QImage Save(QWidget& window, const char* name) {
        EXPECT_TRUE(QDir().mkpath(APP_RENDER_DIR));
        QString file = QString::fromLatin1(name);
        if (*GetParam() != '\0') file += QLatin1Char('-') + QLatin1String(GetParam());
        const QString path = QStringLiteral(APP_RENDER_DIR "/") + file + QStringLiteral(".png");
        const QImage picture = render::Grab(window);
        EXPECT_EQ(picture.size(), window.size());
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(render::Painted(picture));
        render::ExpectLabelsWhole(window);
        return picture;
    }

private:
    std::optional<QTranslator> catalog_;
};

TEST_P(Render, MainWindowLockedAndOpen) {
    DriveState(0);
    StrongboxDlg locked;
    const QImage lockedPicture = Save(locked, "main-locked");
    DriveState(1);
    StrongboxDlg open;
    const QImage openPicture = Save(open, "main-open");

    // The state shows in the big padlock, the accent under the title and the
    // Login/Logout button; the password field, the other buttons and the version look
    // alike in both. The locked picture is a row shorter than the window, so its bottom
    // corners round off a row higher: a few pixels nobody reads.
    const QRect padlock(370, 0, 121, 110);
    const QRect accent(25, 60, 90, 40);
    const QRect login = render::Area(*open._loginBtn, open);
    ASSERT_EQ(login, render::Area(*locked._loginBtn, locked));
    for (const auto& [region, name] :
         {std::pair{padlock, "padlock"}, std::pair{accent, "accent"}, std::pair{login, "login"}}) {
        const int changed = render::Compare(lockedPicture, openPicture, region).pixels;
        // The state changes a colour or a shape over several per cent of each region.
        EXPECT_GT(changed, region.width() * region.height() / 50)
            << name << " looks the same locked and open";
    }
    QImage lockedRest = lockedPicture, openRest = openPicture;
    for (QImage* picture : {&lockedRest, &openRest}) {
        QPainter paint(picture);
        for (const QRect& region :
             {padlock, accent, login, QRect(0, 314, 16, 17), QRect(open.width() - 16, 314, 16, 17)})
            paint.fillRect(region, Qt::magenta);
    }
    const render::Difference rest = render::Compare(lockedRest, openRest);
    EXPECT_EQ(rest.pixels, 0) << "locked and open differ elsewhere too, within "
                              << render::Text(rest.bounds);
}

TEST_P(Render, SettingsWindow) {
    DriveState(1);
    MyEditDlg dialog;
    dialog.RefreshCapacity();
    Save(dialog, "settings");
}

TEST_P(Render, PasswordWindows) {
    DriveState(1);
    MyEditPwdDlg change;
    Save(change, "change-password");
    MyPwdInputDlg input;
    Save(input, "password-input");
}

TEST_P(Render, SizeWindow) {
    DriveState(1);
    MyConfigSizeDlg dialog;
    dialog.SetCapacity(8000, 6000, 15);
    Save(dialog, "size");
}

INSTANTIATE_TEST_SUITE_P(Languages, Render, ::testing::Values("", "fr_FR", "zh_CN", "zh_TW"),
                         [](const auto& info) {
                             return *info.param == '\0' ? std::string("Source")
                                                        : std::string(info.param);
                         });

}  // namespace

int main(int argc, char** argv) {
    UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
