/*
 * Logs the drive in or out and leads to its hint and settings. The shared _logon decides what the
 * one login button does, and _PasswordNeeded() gives the same answer to UpdateImage(), which
 * enables the field, and to _OnLogin(), which insists on its content. After an attempt the window
 * closes instead of repainting itself, so a new one has to be built to show the new state.
 */
#include "StrongboxDlg.h"

#include <QLabel>
#include <cstdint>

#include "MyEditDlg.h"
#include "MyHintDlg.h"
#include "Resources.h"
#include "app/AppState.h"
#include "app/Message.h"
#include "app/MyAppUtil.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "piImageButton.h"
#include "piPwdEdit.h"
#include "transport/DebugLog.h"

StrongboxDlg::StrongboxDlg(QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/Security_AP_bk_Unlock.png")), parent,
                 flags) {
    setWindowTitle(QStringLiteral("Strongbox"));
    _pwdEdit = new piPwdEdit(this);
    _pwdEdit->setFixedWidth(200);
    _pwdEdit->move(65, 159);
    // The drive takes at most 16 characters; nothing longer can be typed.
    _pwdEdit->setMaxLength(static_cast<int>(SVA_MAX_PASSWORD_LENGTH));

    // This picture and tooltip are provisional; UpdateImage() replaces both to match _logon.
    _loginBtn =
        _Button(":/images/Unlock_Lock.bmp", 154, 72, 154, 308, QObject::tr("Login"), 300, 130);
    connect(_loginBtn, &QAbstractButton::clicked, this, &StrongboxDlg::_OnLogin);
    SetDefaultButton(_loginBtn);
    // The padlock of the background, which alone shows whether the drive is open.
    _lockPicture = Picture(QRect(366, 6, 104, 104));
    _settingBtn = _Button(":/images/Note.bmp", 56, 61, 57, 113, QObject::tr("Setting"), 119, 258);
    connect(_settingBtn, &QAbstractButton::clicked, this, &StrongboxDlg::_OnEdit);
    _hintBtn = _Button(":/images/Hint.bmp", 56, 61, 57, 113, QObject::tr("Hint"), 206, 260);
    connect(_hintBtn, &QAbstractButton::clicked, this, &StrongboxDlg::_OnHints);
    _exitBtn = _Button(":/images/Exit.bmp", 56, 61, 57, 113, QObject::tr("Exit"), 297, 262);
    connect(_exitBtn, &QAbstractButton::clicked, this, &QDialog::reject);

    _versionLabel = new QLabel(QString::fromLocal8Bit(_apVersion), this);
    _versionLabel->move(24, 300);
    // Both state offsets are 0, so the picture stays the same in every state, and the button
    // serves to carry the version tooltip.
    _versionBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/Version.png")), 0, 0,
                                    49, 50, 0, 0, this);
    _versionBtn->move(24, 270);
    // The SDK version is printed in hexadecimal without a prefix, so 0x10203 reads 10203.
    _versionBtn->setToolTip(QStringLiteral("AP:") + QString::fromLocal8Bit(_apVersion) +
                            QStringLiteral("\n") +
                            QString::asprintf("SDK:%x", static_cast<unsigned>(_sdkVersion)));
    // Must come last, since it uses the password field, the login button and the lock picture
    // created above.
    UpdateImage();
}

// The dialog owns the button. Its active signal is connected here, and the caller connects the
// click.
piImageButton* StrongboxDlg::_Button(const char* sheet, int width, int height, int xHover,
                                     int xPressed, const QString& tip, int x, int y) {
    auto* button = new piImageButton(ResourcePixmap(QString::fromLatin1(sheet)), 0, 0, width,
                                     height, xHover, xPressed, this);
    button->setToolTip(tip);
    button->move(x, y);
    connect(button, &piImageButton::OnActive, this, &StrongboxDlg::_OnBtnActive);
    return button;
}

// Logging in needs a password whatever the drive supports. Logging out needs one unless the device
// mode is 8 or supports is 1: with _logon 1, mode 0 and supports 0 the result is true, and with
// supports 1 it is false.
bool StrongboxDlg::_PasswordNeeded(std::uint8_t supports) const {
    return _logon == 0 || (_logon == 1 && _deviceMode != 8 && supports != 1);
}

void StrongboxDlg::UpdateImage() {
    const bool open = _logon == 1;
    SetBackground(ResourcePixmap(open ? QStringLiteral(":/images/Security_AP_bk_Unlock.png")
                                      : QStringLiteral(":/images/Security_AP_bk_Lock.png")));
    _lockPicture->setAccessibleName(open ? QObject::tr("open") : QObject::tr("locked"));
    // The two sheets share one geometry, so only the picture changes between the states.
    _loginBtn->SetImage(ResourcePixmap(open ? QStringLiteral(":/images/Unlock_Lock.bmp")
                                            : QStringLiteral(":/images/Lock_Unlock.bmp")),
                        0, 0, 154, 72, 154, 308);
    _loginBtn->setToolTip(open ? QObject::tr("Logout") : QObject::tr("Login"));
    // Starts at 0, so a query that fails without writing it leaves the password required for
    // logging out. The return code is only logged.
    std::uint8_t supports = 0;
    const int rc = SVA_Support_Logout_NonPW(_targetDriveDefault, &supports);
    DebugLog("SVA_Support_Logout_NonPW[%d] line:[%s][%d]\n", rc, "StrongboxDlg::UpdateImage",
             __LINE__);
    _pwdEdit->setEnabled(_PasswordNeeded(supports));
    _pwdEdit->clear();
    update();
}

void StrongboxDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

// Logs out when _logon is nonzero and logs in otherwise. Only the missing password check returns
// early; past it the window closes whatever the drive answers.
void StrongboxDlg::_OnLogin() {
    std::uint8_t supports = 0;
    int rc = SVA_Support_Logout_NonPW(_targetDriveDefault, &supports);
    DebugLog("SVA_Support_Logout_NonPW[%d] line:[%s][%d]\n", rc, "StrongboxDlg::_OnLogin",
             __LINE__);
    // Checked before the drive's windows are closed, so a forgotten password disturbs nothing.
    if (_PasswordNeeded(supports) && _pwdEdit->text().isEmpty()) {
        ShowMessage(QObject::tr("Please enter password!"), this);
        return;
    }
    CloseDriveWindows(_targetDriveSec);
    if (_targetDrivePub != _targetDriveSec) CloseDriveWindows(_targetDrivePub);

    // The field holds at most 16 characters of printable ASCII; the copy has no fixed size.
    QByteArray password = ToSdkText(_pwdEdit->text());
    const auto length = static_cast<std::int32_t>(password.size());
    QString operation;
    // Device mode 8 logs out with a null password of length 0. In other modes the field's text is
    // passed, which is empty if the field was disabled.
    if (_logon != 0) {
        operation = QObject::tr("Logout");
        if (_deviceMode == 8)
            rc = SVA_Logout(_targetDriveDefault, nullptr, 0, 0);
        else
            rc = SVA_Logout(_targetDriveDefault, password.constData(), length, 0);
    } else {
        operation = QObject::tr("Login");
        rc = SVA_Login(_targetDriveDefault, password.constData(), length);
        DebugLog("SVA_Login[%d] line:[%s][%d]\n", rc, "StrongboxDlg::_OnLogin", __LINE__);
    }
    // Wiped as soon as the SDK call is over, because the messages below may keep this method
    // waiting. The length was taken beforehand.
    WipeSdkText(password);
    WipeField(_pwdEdit);
    if (rc == 0) {
        ShowMessage(operation + QObject::tr(" Successfully!"), this);
    } else if (rc == SVA_ERR_WRONG_PWD) {
        _deviceChanged = 0;
        _DoPasswordWarning(this);
    } else {
        DebugLog("%s error!! \n return code = %d\n", operation.toLocal8Bit().constData(), rc);
        ShowMessage(errorText(rc), this);
    }
    // Runs after failures too, so a wrong password also ends this window.
    accept();
}

void StrongboxDlg::_OnHints() {
    // One byte longer than the length given to the SDK and zeroed, so the text stays terminated
    // even if the hint fills all the space offered.
    char hint[SVA_MAX_HINT_LENGTH + 1] = {};
    const int rc =
        SVA_GetPassword_Hint(_targetDriveDefault, hint, static_cast<int>(SVA_MAX_HINT_LENGTH));
    DebugLog("SVA_GetPassword_Hint[%d] line:[%s][%d]\n", rc, "StrongboxDlg::_OnHints", __LINE__);
    if (rc != 0)
        ShowMessage(QObject::tr("Get Hint error!"), this);
    else
        ShowMessage(QObject::tr("Hint:") + QStringLiteral("\n") + QString::fromLocal8Bit(hint),
                    this);
}

void StrongboxDlg::_OnEdit() {
    MyEditDlg edit(this);
    // Must precede exec(): a new settings window holds zero sizes and placeholder labels until
    // this call.
    edit.RefreshCapacity();
    edit.exec();
    // Passes a change made in the settings on by closing this window as well.
    if (_deviceChanged != 0) accept();
}
