/*
 * Shows how the drive's capacity is split and starts the password and resize operations.
 * Construction places the widgets and picks the visible ones from the shared device state.
 * RefreshCapacity() must run before the window opens, because the picture, the size labels and the
 * resize dialog work from the sizes it stores. The operations report through the shared
 * _deviceChanged, and once a change is flagged this window closes with accept(), so its caller can
 * test the same flag.
 */
#include "MyEditDlg.h"

#include <QLabel>
#include <algorithm>

#include "DrivePicture.h"
#include "MyConfigSizeDlg.h"
#include "MyEditPwdDlg.h"
#include "MyHintDlg.h"
#include "MyPwdInputDlg.h"
#include "Resources.h"
#include "app/AppState.h"
#include "app/Message.h"
#include "app/MyAppUtil.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "piImageButton.h"
#include "piPwdEdit.h"
#include "transport/DebugLog.h"

namespace {

// The parent owns the label. It is placed by coordinates, without a layout, so a later change of
// text needs its own adjustSize().
QLabel* Label(const QString& text, int x, int y, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Arial"), 8));
    label->move(x, y);
    return label;
}

}  // namespace

// Tooltips and visibility are taken once from _havePassword, _deviceMode and _writeProtect. A
// later change to these shows only in a newly built window.
MyEditDlg::MyEditDlg(QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Big_bk.png")), parent, flags),
      _blue(ResourcePixmap(QStringLiteral(":/images/TS_blue.bmp"))),
      _black(ResourcePixmap(QStringLiteral(":/images/TS_black.bmp"))) {
    setWindowTitle(QStringLiteral("Strongbox"));
    setAccessibleName(QObject::tr("Setting"));
    auto button = [this](const char* sheet, int w, int h, int xHover, int xPressed,
                         const QString& tip, int x, int y) {
        auto* b = new piImageButton(ResourcePixmap(QString::fromLatin1(sheet)), 0, 0, w, h, xHover,
                                    xPressed, this);
        b->setToolTip(tip);
        b->move(x, y);
        connect(b, &piImageButton::OnActive, this, &MyEditDlg::_OnBtnActive);
        return b;
    };
    _closeBtn = button(":/images/Close.bmp", 33, 31, 33, 66, QObject::tr("Close"), 385, 13);
    connect(_closeBtn, &QAbstractButton::clicked, this, &QDialog::reject);
    _editPwdBtn = button(
        ":/images/Set_Password.bmp", 113, 93, 113, 226,
        _havePassword != 0 ? QObject::tr("Change Password") : QObject::tr("Set Password"), 31, 226);
    connect(_editPwdBtn, &QAbstractButton::clicked, this, &MyEditDlg::_OnEditPwd);
    // Setting or changing the password is what a drive without one opens this window for.
    SetDefaultButton(_editPwdBtn);
    _disableBtn = button(":/images/Disable_Password.bmp", 113, 93, 116, 232,
                         QObject::tr("Disable Password"), 155, 227);
    connect(_disableBtn, &QAbstractButton::clicked, this, &MyEditDlg::_OnDisablePwd);
    // There is nothing to disable without a password, and device mode 8 does not offer the action
    // even with one.
    _disableBtn->setVisible(_deviceMode != 8 && _havePassword != 0);
    _sizeBtn = button(":/images/Setting_Dimension.bmp", 113, 93, 116, 232,
                      QObject::tr("Configure Size"), 274, 227);
    connect(_sizeBtn, &QAbstractButton::clicked, this, &MyEditDlg::_OnConfigSize);

    _pictureLabel = new QLabel(this);
    _pictureLabel->setPixmap(_blue);
    _pictureLabel->move(92, 130);
    // Device mode 21 or write protection hides the resize button together with the captions and
    // sizes; the picture stays visible.
    const bool sizes = _deviceMode != 21 && _writeProtect == 0;
    QLabel* secureCaption = Label(QObject::tr("Secure"), 28, 103, this);
    QLabel* publicCaption = Label(QObject::tr("Public"), 342, 103, this);
    _secureLabel = Label(QStringLiteral("100000000MB"), 28, 123, this);
    _publicLabel = Label(QStringLiteral("100000000MB"), 342, 123, this);
    // The casts give the braced list one element type, without which the loop would not compile
    // for mixed button and label pointers.
    for (QWidget* w : {static_cast<QWidget*>(_sizeBtn), static_cast<QWidget*>(secureCaption),
                       static_cast<QWidget*>(publicCaption), static_cast<QWidget*>(_secureLabel),
                       static_cast<QWidget*>(_publicLabel)})
        w->setVisible(sizes);
}

QPixmap MyEditDlg::DrivePicture(const QPixmap& blue, const QPixmap& black, std::uint32_t secureMB,
                                std::uint32_t totalMB) {
    // The leading :: selects the free function; without it the member would call itself.
    return ::DrivePicture(blue, black, secureMB, totalMB);
}

// Takes the larger of one unit and 1.5 times the program size, then rounds up to whole units. With
// 8192 sectors the unit is 4 MB; a 5 MB program needs 7.5, cut to 7, which rounds up to 8. A unit
// below 2048 sectors counts as 1 MB, which also prevents a division by zero, and a negative
// program size counts as 0.
int MyEditDlg::MinimumSizeMB(std::uint32_t unitSectors, int appSizeMB) {
    const unsigned unitMB = std::max(1u, unitSectors >> 11);
    const unsigned need = std::max(
        unitMB, static_cast<unsigned>(1.5 * static_cast<unsigned>(std::max(0, appSizeMB))));
    return static_cast<int>((need + unitMB - 1) / unitMB * unitMB);
}

void MyEditDlg::RefreshCapacity() {
    // Sizes arrive in sectors, 2048 to the MB, and a partial MB is dropped: 1048576 sectors give
    // 512.
    _publicMB = _deviceInfo.publicSize >> 11;
    _secureMB = _deviceInfo.secureSize >> 11;
    _publicLabel->setText(QString::asprintf("%d(MB)", static_cast<int>(_publicMB)));
    _publicLabel->adjustSize();
    _secureLabel->setText(QString::asprintf("%d(MB)", static_cast<int>(_secureMB)));
    _secureLabel->adjustSize();
    _pictureLabel->setPixmap(DrivePicture(_blue, _black, _secureMB, _publicMB + _secureMB));
    // Nothing to divide on a drive that reports no capacity.
    if (_publicMB + _secureMB == 0) _sizeBtn->setEnabled(false);
}

void MyEditDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

// The dialog's own result is ignored; _deviceChanged decides whether this window closes too.
void MyEditDlg::_OnEditPwd() {
    MyEditPwdDlg dialog(this);
    dialog.exec();
    if (_deviceChanged != 0) accept();
}

void MyEditDlg::_OnConfigSize() {
    // Any answer other than 1 leaves the drive untouched.
    if (ShowMessage(
            QObject::tr("Formatting / Resizing is about to take place.All data will be destroyed. "
                        "Press cancel if you do not wish to continue."),
            this, true) != 1)
        return;
    MyConfigSizeDlg dialog(this);
    // Total comes first, then the public share, both in MB as last stored by RefreshCapacity().
    dialog.SetCapacity(static_cast<int>(_secureMB + _publicMB), static_cast<int>(_publicMB),
                       MinimumSizeMB(_unitSize, _iApSize));
    dialog.exec();
    if (_deviceChanged != 0) accept();
}

// Asks for consent, then for the current password, and only then touches the drive. A wrong
// password or another error leaves _havePassword as it was.
void MyEditDlg::_OnDisablePwd() {
    if (ShowMessage(
            QObject::tr("If you disable password, the secure data will be not protected.Do you "
                        "want to continue?"),
            this, true) != 1)
        return;
    MyPwdInputDlg input(this);
    if (input.exec() != 1) return;
    CloseDriveWindows(_targetDriveSec);
    // Both partitions can share one drive letter, in which case its windows are closed just once.
    if (_targetDrivePub != _targetDriveSec) CloseDriveWindows(_targetDrivePub);
    QByteArray password = ToSdkText(input._pwdEdit->text());
    const int rc = SVA_DisablePassword(_targetDriveDefault, password.constData(),
                                       static_cast<std::int32_t>(password.size()));
    // The SDK call has returned, so the converted copy and the input field can be wiped before a
    // message holds up the method.
    WipeSdkText(password);
    WipeField(input._pwdEdit);
    DebugLog("SVA_DisablePassword[%d] line:[%s][%d]\n", rc, "MyEditDlg::_OnDisablePwd", __LINE__);
    if (rc == SVA_ERR_WRONG_PWD) {
        // Cleared first so that a 1 found after the warning was set during it and not left from an
        // earlier operation.
        _deviceChanged = 0;
        _DoPasswordWarning(this);
        if (_deviceChanged == 1) accept();
        return;
    }
    if (rc != 0) {
        DebugLog("SVA_DisablePassword ERROR!! \n return code = %d\n", rc);
        ShowMessage(errorText(rc), this);
        return;
    }
    ShowMessage(QObject::tr("Disable password successfully!"), this);
    _deviceChanged = 1;
    _havePassword = 0;
    accept();
}
