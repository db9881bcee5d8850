/*
 * Lets the user divide a drive into a secure and a public share with a slider, then carries the
 * split out. SetCapacity loads the sizes, and slider moves update _public, which _OnOK hands to a
 * worker thread after reading the hint and taking any password off the drive. While _thread is
 * set, the window refuses to close. The finished signal brings control back to the GUI thread,
 * where _OnThreadFinished deletes the worker and _OnAfterResize formats, copies the program and
 * sets the password again, as _deviceMode requires. The window accepts itself only when
 * _deviceChanged is 1.
 */
#include "MyConfigSizeDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "DrivePicture.h"
#include "MyHintDlg.h"
#include "MyResizeProgressThread.h"
#include "Resources.h"
#include "app/AppState.h"
#include "app/LogonState.h"
#include "app/Message.h"
#include "app/MyAppUtil.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "piImageButton.h"
#include "piImageSlider.h"
#include "piPwdEdit.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

namespace {

// This is 13 * 1024 MB, or 13 GB. The tests use >=, so a partition of exactly 13312 MB counts as
// large enough.
constexpr int kNtfsThresholdMB = 13312;

QLabel* Label(const QString& text, int x, int y, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Arial"), 8));
    label->move(x, y);
    return label;
}

}  // namespace

MyConfigSizeDlg::MyConfigSizeDlg(QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Big_bk.png")), parent, flags),
      _blue(ResourcePixmap(QStringLiteral(":/images/TS_blue.bmp"))),
      _black(ResourcePixmap(QStringLiteral(":/images/TS_black.bmp"))),
      _timer(this) {
    setWindowTitle(QStringLiteral("Strongbox"));
    setAccessibleName(QObject::tr("Configure Size"));
    _okBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/OK.xpm")), 0, 0, 46, 38, 46,
                               94, this);
    _okBtn->move(156, 346);
    _okBtn->setToolTip(QObject::tr("OK"));
    connect(_okBtn, &piImageButton::OnActive, this, &MyConfigSizeDlg::_OnBtnActive);
    connect(_okBtn, &QAbstractButton::clicked, this, &MyConfigSizeDlg::_OnOK);
    SetDefaultButton(_okBtn);
    _cancelBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/X.xpm")), 0, 0, 44, 38,
                                   44, 88, this);
    _cancelBtn->move(224, 346);
    _cancelBtn->setToolTip(QObject::tr("Cancel"));
    connect(_cancelBtn, &piImageButton::OnActive, this, &MyConfigSizeDlg::_OnBtnActive);
    connect(_cancelBtn, &QAbstractButton::clicked, this, &MyConfigSizeDlg::reject);

    _pictureLabel = new QLabel(this);
    _pictureLabel->setPixmap(_blue);
    _pictureLabel->move(92, 130);
    QLabel* secureCaption = Label(QObject::tr("Secure"), 28, 103, this);
    Label(QObject::tr("Public"), 342, 103, this);
    _secureLabel = Label(QStringLiteral("100MB"), 28, 123, this);
    _secureLabel->setFixedWidth(100);
    _publicLabel = Label(QStringLiteral("100MB"), 342, 123, this);
    _publicLabel->setFixedWidth(100);

    _slider = new piImageSlider(Qt::Horizontal, this);
    _slider->setFixedWidth(172);
    // The range is a fraction of the drive, not megabytes: 0 means no secure share and 2048 the
    // whole drive, before _OnValueChanged applies the minimum sizes.
    _slider->setRange(0, 2048);
    _slider->setValue(0);
    _slider->move(160, 101);
    connect(_slider, &QSlider::valueChanged, this, &MyConfigSizeDlg::_OnValueChanged);
    // The slider sets the secure share.
    secureCaption->setBuddy(_slider);
    connect(_slider, &piImageSlider::OnActive, this, &MyConfigSizeDlg::_OnBtnActive);

    // The field is hidden only in mode 7 without a password. In other modes it shows even when
    // _havePassword is not 1, but _OnOK then accepts it empty.
    const bool password = !(_deviceMode == 7 && _havePassword != 1);
    QLabel* caption = Label(QObject::tr("Enter Password"), 92, 242, this);
    _pwdEdit = new piPwdEdit(this);
    _pwdEdit->setFixedWidth(240);
    _pwdEdit->setMaxLength(static_cast<int>(SVA_MAX_PASSWORD_LENGTH));
    _pwdEdit->move(92, 262);
    _pwdEdit->SetCaption(caption);
    caption->setVisible(password);
    _pwdEdit->setVisible(password);

    _progressBar = new QProgressBar(this);
    _progressBar->setFixedWidth(240);
    _progressBar->setRange(0, 100);
    _progressBar->setValue(0);
    _progressBar->move(92, 292);
    _progressBar->hide();
    connect(&_timer, &QTimer::timeout, this, &MyConfigSizeDlg::_OnTimerSetProgress);
}

MyConfigSizeDlg::~MyConfigSizeDlg() {
    // Never reached while the worker runs (reject and close are refused), but a worker
    // must not outlive the object it reports to.
    if (_thread != nullptr) _thread->wait();
}

void MyConfigSizeDlg::reject() {
    if (_thread != nullptr) return;
    piImageDlg::reject();
}

void MyConfigSizeDlg::closeEvent(QCloseEvent* event) {
    if (_thread != nullptr) {
        event->ignore();
        return;
    }
    piImageDlg::closeEvent(event);
}

void MyConfigSizeDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

void MyConfigSizeDlg::_ShowMessage(const QString& text) {
    ShowMessage(text, this);
}

void MyConfigSizeDlg::SetCapacity(int totalMB, int publicMB, int minMB) {
    // The fields must be set before the slider moves, because setValue runs _OnValueChanged, which
    // reads _total and _miniCap.
    _total = totalMB;
    _public = publicMB;
    _miniCap = minMB;
    DebugLog("_miniCap %d", minMB);
    if (totalMB > 0) {
        _slider->setValue(
            static_cast<int>(static_cast<double>(totalMB - publicMB) / totalMB * 2048));
    }
    _total = totalMB;
    _public = publicMB;
    _secureLabel->setText(QString::asprintf("%d(MB)", totalMB - publicMB));
    _publicLabel->setText(QString::asprintf("%d(MB)", publicMB));
    _slider->SetValueText(_secureLabel->text());
    if (totalMB > 0) {
        // One arrow key moves the boundary by at least one unit, Page Up/Down by many.
        const unsigned unitMB = std::max(1u, _unitSize >> 11);
        // With 1000 MB and a unit of 4 MB this is 8192 / 1000, rounded up to 9 slider steps, or
        // about 4.4 MB. A page moves by at least 128 steps, a sixteenth of the range.
        const int step = static_cast<int>(std::ceil(2048.0 * unitMB / totalMB));
        _slider->setSingleStep(std::max(1, step));
        _slider->setPageStep(std::max(step, 2048 / 16));
    }
    // A drive without capacity has nothing to divide.
    if (totalMB <= 0 || publicMB < minMB || totalMB - publicMB < minMB) _okBtn->hide();
    if (totalMB <= 0) _slider->setEnabled(false);
}

void MyConfigSizeDlg::_OnValueChanged(int v) {
    if (_total <= 0) return;
    const unsigned unitMB = std::max(1u, _unitSize >> 11);
    // Rounds the secure share up to whole units. With 1000 MB, a unit of 4 and v = 1027 the share
    // is 501.46; adding 3 and cutting the fraction gives 504, which is 126 units or 504 MB.
    const auto k =
        static_cast<unsigned>(std::trunc(static_cast<double>(_total) * v / 2048 + unitMB - 1)) /
        unitMB;
    int secure = static_cast<int>(k * unitMB);
    // The public minimum is applied last and so wins. At v = 2048 with 1000 MB and a minimum of 4,
    // secure is 1000 and public 0, which become 996 and 4.
    if (secure < _miniCap) secure = _miniCap;
    _public = _total - secure;
    if (_public < _miniCap) {
        _public = _miniCap;
        secure = _total - _miniCap;
    }
    _secureLabel->setText(QString::asprintf("%d(MB)", secure));
    _publicLabel->setText(QString::asprintf("%d(MB)", _public));
    _slider->SetValueText(_secureLabel->text());
    _pictureLabel->setPixmap(DrivePicture(_blue, _black,
                                          static_cast<unsigned>(std::clamp(secure, 0, _total)),
                                          static_cast<unsigned>(_total)));
    // A drive too small for two partitions of the minimum size has no split to offer:
    // the public one would not fit beside the secure one.
    _okBtn->setVisible(secure >= _miniCap);
}

void MyConfigSizeDlg::_OnSetProgress(int p) {
    DebugLog("MyConfigSizeDlg(%d) %s >> %d\n", p, "MyConfigSizeDlg::_OnSetProgress", __LINE__);
    QMutexLocker lock(&_progressLock);
    // The bar only moves forward: a call with 60 changes nothing once the timer has brought it to
    // 70. The repaint draws at once, which matters while _OnAfterResize keeps the GUI thread from
    // its event loop.
    if (p > _progressBar->value()) _progressBar->setValue(p);
    _progressBar->repaint();
}

// Shows movement while the worker runs. From 10, at one point per 500 ms, the bar needs about 30 s
// to reach 70, where the timer stops and leaves the rest to _OnAfterResize.
void MyConfigSizeDlg::_OnTimerSetProgress() {
    if (_progressBar->value() >= 70)
        _timer.stop();
    else
        _OnSetProgress(_progressBar->value() + 1);
}

void MyConfigSizeDlg::_EnableInput() {
    _pwdEdit->setEnabled(true);
    _okBtn->setEnabled(true);
    _cancelBtn->setEnabled(true);
}

void MyConfigSizeDlg::_OnOK() {
    if (_havePassword == 1 && _pwdEdit->text().isEmpty()) {
        _ShowMessage(QObject::tr("Please enter password!"));
        return;
    }
    _progressBar->show();
    _pwdEdit->setEnabled(false);
    _okBtn->setEnabled(false);
    _cancelBtn->setEnabled(false);
    _slider->setEnabled(false);
    CloseDriveWindows(_targetDriveSec);
    if (_targetDrivePub != _targetDriveSec) CloseDriveWindows(_targetDrivePub);
    QByteArray password = ToSdkText(_pwdEdit->text());

    // Read now because _OnAfterResize must hand the hint back along with the password. The zeroed
    // buffer is one byte longer than the length passed, which leaves room for the terminator.
    char hint[SVA_MAX_HINT_LENGTH + 1] = {};
    int rc = SVA_GetPassword_Hint(_targetDriveDefault, hint, static_cast<int>(SVA_MAX_HINT_LENGTH));
    _savedHint = QString::fromLocal8Bit(hint);
    DebugLog("SVA_GetPassword_Hint[%d] line:[%s][%d]\n", rc, "MyConfigSizeDlg::_OnOK", __LINE__);

    if (_havePassword == 1) {
        rc = SVA_DisablePassword(_targetDriveDefault, password.constData(),
                                 static_cast<int>(password.size()));
        // The field keeps the password only to set it again after the resize.
        WipeSdkText(password);
        if (rc != 0) WipeField(_pwdEdit);
        DebugLog("SVA_DisablePassword[%d] line:[%s][%d]\n", rc, "MyConfigSizeDlg::_OnOK", __LINE__);
        if (rc == SVA_ERR_WRONG_PWD) {
            _deviceChanged = 0;
            _DoPasswordWarning(this);
            if (_deviceChanged == 1) {
                accept();
                return;
            }
            _EnableInput();
            return;
        }
        if (rc != 0) {
            DebugLog("SVA_DisablePassword ERROR!! \n return code = %d\n", rc);
            _ShowMessage(errorText(rc));
            _EnableInput();
            return;
        }
    }

    _OnSetProgress(10);
    _deviceChanged = 0;
    _thread = new MyResizeProgressThread(this);
    // The signal comes from the worker; the queued connection makes the slot run on the GUI
    // thread, from its event loop.
    connect(_thread, &QThread::finished, this, &MyConfigSizeDlg::_OnThreadFinished,
            Qt::QueuedConnection);
    _thread->publicMB = _public;
    _thread->result = 0;
    _timer.start(500);
    // Set before the start, so that piSingleApplication does not list the drives through the SDK
    // while the worker is using it. Like publicMB and result, it must be in place when the thread
    // begins.
    _sdkBusyOnWorker = true;
    _thread->start(QThread::InheritPriority);
}

void MyConfigSizeDlg::_OnThreadFinished() {
    _OnSetProgress(60);
    _timer.stop();
    const int result = _thread->result;
    // The finished signal is sent shortly before the thread has really ended, so the wait must
    // come before the busy flag is cleared and the object deleted.
    _thread->wait();
    _sdkBusyOnWorker = false;
    delete _thread;
    _thread = nullptr;
    if (result != 0) {
        DebugLog("Configure size fail!\n\nError code =  %d\n", result);
        _ShowMessage(QObject::tr("Configure size fail!  Error code = ") + QString::number(result));
        // The drive is left as the SDK left it: nothing here can repair it.
        _exitCode = 1;
        // exit() only tells the event loops to end and then returns, so the return below is what
        // keeps the NTFS question and _OnAfterResize from running.
        QCoreApplication::exit(1);
        return;
    }
    CloseDriveWindows(_targetDriveSec);
    if (_targetDrivePub != _targetDriveSec) CloseDriveWindows(_targetDrivePub);
    std::int32_t hid = 0;
    const int rc = SVA_isHID(&hid);
    if (rc != 0) DebugLog("SVA_isHID ERROR!! \n return code = 0x%02x\n", rc);
    DebugLog("SVA_isHID iNonAdmin%d\n", hid);
    _ntfs = false;
    // While the question is open, a removal notice is dropped, not kept for later; the check is on
    // again before _OnAfterResize.
    _deviceCheckEnabled = false;
    // One large partition is enough to ask. With 20000 MB and 6000 public, the secure share of
    // 14000 qualifies, and _OnAfterResize tests each size again so that only that one is
    // formatted.
    if ((_public >= kNtfsThresholdMB || _total - _public >= kNtfsThresholdMB) && hid == 0) {
        _ntfs =
            ShowMessage(QObject::tr("If you like your partition(s) to be convert to NTFS format "
                                    "(capacity > 13GB only), press OK. Otherwise, press Cancel"),
                        this, true) == 1;
    }
    _deviceCheckEnabled = true;
    // Modes other than 7 and 8 return 0 without setting _deviceChanged, so the window then stays
    // open with its input enabled.
    if (_OnAfterResize() == 0 && _deviceChanged == 1)
        accept();
    else
        _EnableInput();
}

int MyConfigSizeDlg::_OnAfterResize() {
    QByteArray password = ToSdkText(_pwdEdit->text());
    // Once the password is back on the drive (or could not be), no copy stays.
    const auto wipe = [&] {
        WipeSdkText(password);
        WipeField(_pwdEdit);
    };
    const QByteArray hint = ToSdkHint(_savedHint);
    const auto length = static_cast<std::int32_t>(password.size());
    _OnSetProgress(70);
    DebugLog("line:[%s][%d]\n", "MyConfigSizeDlg::_OnAfterResize", __LINE__);
    // Uses password by reference, so it must not be called after wipe. The length was taken from
    // the converted bytes, not from the characters typed.
    const auto setPassword = [&] {
        return SVA_SetPassword_Hint(_targetDriveDefault, password.constData(), length,
                                    hint.constData(), static_cast<int>(hint.size()), 0, "SECURE",
                                    0);
    };
    const QByteArray source = AppExecutablePath().toLocal8Bit();

    if (_deviceMode == 7) {
        DebugLog("7==_deviceMode line:[%s][%d]\n", "MyConfigSizeDlg::_OnAfterResize", __LINE__);
        // The format must come before _CopyAppFile, because formatting afterwards would erase the
        // copied program.
        if (_ntfs && _public >= kNtfsThresholdMB) FormatNTFS(_targetDrivePub, "PUBLIC");
        _OnSetProgress(80);
        _CopyAppFile(_targetDrivePub);
        _OnSetProgress(90);
        if (_ntfs && _total - _public >= kNtfsThresholdMB) FormatNTFS(_targetDriveSec, "SECURE");
        if (_havePassword == 1) {
            const int rc = setPassword();
            DebugLog("SVA_SetPassword_Hint[%d] line:[%s][%d]\n", rc,
                     "MyConfigSizeDlg::_OnAfterResize", __LINE__);
            if (rc != 0) {
                DebugLog("Set Password error!! \n return code = %d\n", rc);
                wipe();
                _ShowMessage(errorText(rc));
                return 1;
            }
            SVA_Logout(_targetDriveDefault, password.constData(), length, 0);
        }
        wipe();
        _OnSetProgress(100);
        _ShowMessage(QObject::tr("Configure size successfully!"));
        _deviceChanged = 1;
        return 0;
    }
    if (_deviceMode != 8) {
        wipe();
        return 0;
    }

    DebugLog("8==_deviceMode line:[%s][%d]\n", "MyConfigSizeDlg::_OnAfterResize", __LINE__);
    platform::Sync& sync = platform::Get().sync();
    if (_havePassword == 1) {
        // Let the system see the new volume before the password goes back on.
        platform::Get().desktop().NotifyVolumeChanged(_targetDriveDefault);
        for (int i = 0; i < 3; ++i) {
            platform::DiskFreeSpace space;
            platform::Get().drives().GetDiskFreeSpace(_targetDriveDefault, &space);
            sync.Sleep(50);
        }
        int rc = setPassword();
        DebugLog("SVA_SetPassword_Hint[%d] line:[%s][%d]\n", rc, "MyConfigSizeDlg::_OnAfterResize",
                 __LINE__);
        // Up to ten more tries follow the first, each after a second, so a drive that keeps
        // refusing is given up after 11 calls and about 10 s of waiting.
        for (int retry = 0; rc != 0 && retry < 10; ++retry) {
            DebugLog("Set Password error!! \n return code = %d\n", rc);
            sync.Sleep(1000);
            rc = setPassword();
            DebugLog("SVA_SetPassword_Hint[%d] line:[%s][%d]\n", rc,
                     "MyConfigSizeDlg::_OnAfterResize", __LINE__);
        }
        if (rc != 0) {
            wipe();
            _ShowMessage(errorText(rc));
            _CopyAppFile(_targetDrivePub);
            return 1;
        }
        sync.Sleep(4600);
        // This call still needs the password, which is why wipe follows it and does not come right
        // after setPassword.
        const int r2 = _FixUSBStatus(password.constData(), true);
        wipe();
        DebugLog("_FixUSBStatus[%d] line:[%s][%d]\n", r2, "MyConfigSizeDlg::_OnAfterResize",
                 __LINE__);
        if (r2 != 0) {
            DebugLog("_FixUSBStatus ERROR!! \n return code = %d\n", r2);
            _ShowMessage(errorText(r2));
            _CopyAppFile(_targetDrivePub);
            return 1;
        }
        _OnSetProgress(80);
        // The secure volume is formatted and filled here, ahead of the logout below; the public
        // volume gets its turn after it.
        if (_ntfs && _total - _public >= kNtfsThresholdMB) FormatNTFS(_targetDriveSec, "SECURE");
        DebugLog("_CopyAppFile [%s]_targetDriveSec[%d]\n", source.constData(), _targetDriveSec);
        _CopyAppFile(_targetDriveSec);
    }
    sync.Sleep(4600);
    SVA_Logout(_targetDriveDefault, nullptr, 0, 0);
    sync.Sleep(4600);
    _OnSetProgress(90);
    if (_ntfs && _public >= kNtfsThresholdMB) FormatNTFS(_targetDrivePub, "PUBLIC");
    DebugLog("_CopyAppFile [%s]_targetDrivePub[%d]\n", source.constData(), _targetDrivePub);
    _CopyAppFile(_targetDrivePub);
    sync.Sleep(1000);
    _OnSetProgress(100);
    _ShowMessage(QObject::tr("Configure size successfully!"));
    DebugLog("line:[%s][%d]\n", "MyConfigSizeDlg::_OnAfterResize", __LINE__);
    // Together with the 0 returned, this is what lets _OnThreadFinished accept the window.
    _deviceChanged = 1;
    return 0;
}
