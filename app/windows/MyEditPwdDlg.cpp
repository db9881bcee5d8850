/*
 * Collects a new password and hint and writes them to the drive, as a change if it already has a
 * password and as a first password otherwise. _OnOK() checks the fields, converts them for the
 * SDK, closes the drive's windows, makes the call and wipes the passwords before reporting. The
 * outcome goes back through the shared _deviceChanged and _havePassword, which the settings window
 * and later dialogs read.
 */
#include "MyEditPwdDlg.h"

#include <QLabel>
#include <QLineEdit>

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

// _change is fixed here and governs the title and the old password field, while _OnOK() reads
// _havePassword again to choose the SDK call.
MyEditPwdDlg::MyEditPwdDlg(QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Big_bk.png")), parent, flags),
      _change(_havePassword == 1) {
    _okBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/OK.xpm")), 0, 0, 46, 38, 46,
                               94, this);
    _okBtn->move(156, 346);
    _okBtn->setToolTip(QObject::tr("OK"));
    connect(_okBtn, &piImageButton::OnActive, this, &MyEditPwdDlg::_OnBtnActive);
    connect(_okBtn, &QAbstractButton::clicked, this, &MyEditPwdDlg::_OnOK);
    SetDefaultButton(_okBtn);
    setAccessibleName(_change ? QObject::tr("Change Password") : QObject::tr("Set Password"));
    auto* cancel = new piImageButton(ResourcePixmap(QStringLiteral(":/images/X.xpm")), 0, 0, 44, 38,
                                     44, 88, this);
    cancel->move(224, 346);
    cancel->setToolTip(QObject::tr("Cancel"));
    connect(cancel, &piImageButton::OnActive, this, &MyEditPwdDlg::_OnBtnActive);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    auto label = [this](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setFont(QFont(QStringLiteral("Arial"), 8));
        l->move(84, y);
        return l;
    };
    // Builds a password field below its caption and links the two; the length limit stops input
    // beyond what the SDK constant allows.
    auto edit = [this](QLabel* caption, int y) {
        auto* e = new piPwdEdit(this);
        e->setFixedWidth(260);
        e->setMaxLength(static_cast<int>(SVA_MAX_PASSWORD_LENGTH));
        e->move(84, y);
        e->SetCaption(caption);
        return e;
    };
    QLabel* oldCaption = label(QObject::tr("Old Password"), 95);
    // Created even for a first password and merely hidden, because _OnOK() reads and wipes this
    // field in both cases.
    _oldPwdEdit = edit(oldCaption, 116);
    oldCaption->setVisible(_change);
    _oldPwdEdit->setVisible(_change);
    _newPwdEdit = edit(label(QObject::tr("New Password"), 150), 170);
    _retypePwdEdit = edit(label(QObject::tr("Retype Password"), 205), 225);
    QLabel* hintCaption = label(QObject::tr("Hint"), 260);
    _hintEdit = new QLineEdit(this);
    // The hint is a plain line edit without SetCaption(), so the buddy link ties the caption to
    // it.
    hintCaption->setBuddy(_hintEdit);
    _hintEdit->setFixedWidth(260);
    _hintEdit->setMaxLength(30);
    _hintEdit->move(84, 285);
}

void MyEditPwdDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

// Checks run in field order and stop at the first failure, before any window is closed or the
// drive is called, so the user can correct the entry in place.
void MyEditPwdDlg::_OnOK() {
    if (_havePassword != 0 && _oldPwdEdit->text().isEmpty()) {
        ShowMessage(QObject::tr("Please enter old password!"), this);
        return;
    }
    if (_newPwdEdit->text().isEmpty()) {
        ShowMessage(QObject::tr("Please enter new password!"), this);
        return;
    }
    if (_retypePwdEdit->text().isEmpty() || _newPwdEdit->text() != _retypePwdEdit->text()) {
        ShowMessage(QObject::tr("Please confirm new password!"), this);
        return;
    }
    QByteArray oldPassword = ToSdkText(_oldPwdEdit->text());
    // The retyped text equals the new password at this point, so either field could supply it.
    QByteArray newPassword = ToSdkText(_retypePwdEdit->text());
    // Captures by reference and clears the very buffers passed to the SDK, so it must run after
    // the call and before any message keeps the dialog waiting.
    const auto wipe = [&] {
        WipeSdkText(oldPassword);
        WipeSdkText(newPassword);
        for (QLineEdit* field : {_oldPwdEdit, _newPwdEdit, _retypePwdEdit}) WipeField(field);
    };
    const QByteArray hint = ToSdkHint(_hintEdit->text());
    CloseDriveWindows(_targetDriveSec);
    if (_targetDrivePub != _targetDriveSec) CloseDriveWindows(_targetDrivePub);

    if (_havePassword != 0) {
        DebugLog("SVA_ChangePassword_Hint(%c, hint[%s]) line:[%s][%d]\n", _targetDriveDefault,
                 hint.constData(), "MyEditPwdDlg::_OnOK", __LINE__);
        const int rc = SVA_ChangePassword_Hint(
            _targetDriveDefault, oldPassword.constData(), static_cast<int>(oldPassword.size()),
            newPassword.constData(), static_cast<int>(newPassword.size()), hint.constData(),
            static_cast<int>(hint.size()));
        wipe();
        DebugLog("SVA_ChangePassword_Hint[%d] line:[%s][%d]\n", rc, "MyEditPwdDlg::_OnOK",
                 __LINE__);
        if (rc == SVA_ERR_WRONG_PWD) {
            // Reset so that the test below sees only what the warning sets. Unless that is 1, the
            // dialog stays open with emptied password fields for another try.
            _deviceChanged = 0;
            _DoPasswordWarning(this);
            if (_deviceChanged == 1) accept();
            return;
        }
        if (rc != 0) {
            DebugLog("Change Password error ,return code = %d \n Please try again", rc);
            ShowMessage(errorText(rc), this);
        } else {
            ShowMessage(QObject::tr("Change password successfully!"), this);
        }
        // Reached after success and after errors other than a wrong password, so the settings
        // window closes in both cases.
        _deviceChanged = 1;
        accept();
        return;
    }

    const int rc = SVA_SetPassword_Hint(_targetDriveDefault, newPassword.constData(),
                                        static_cast<int>(newPassword.size()), hint.constData(),
                                        static_cast<int>(hint.size()), 0, nullptr, 1);
    wipe();
    DebugLog("SVA_SetPassword_Hint[%d] line:[%s][%d]\n", rc, "MyEditPwdDlg::_OnOK", __LINE__);
    // A failed first password keeps the dialog open and leaves _havePassword and _deviceChanged
    // alone; the passwords must be typed again because wipe() has cleared them.
    if (rc != 0) {
        DebugLog("Set Password error return code = %d\n", rc);
        ShowMessage(errorText(rc), this);
        return;
    }
    // In device mode 8 the application file is copied to the secure drive once the password is
    // set, before success is announced.
    if (_deviceMode == 8) _CopyAppFile(_targetDriveSec);
    ShowMessage(QObject::tr("Set new password successfully!"), this);
    _deviceChanged = 1;
    // Windows built from now on offer changing the password instead of setting one.
    _havePassword = 1;
    accept();
}
