// Moves the boundary between the secure and the public partition, runs the resize on
// a worker and restores the password, hint, logon state and program copy afterwards.
#pragma once

#include <QMutex>
#include <QPixmap>
#include <QTimer>

#include "piImageDlg.h"

class QLabel;
class QProgressBar;
class piImageButton;
class piImageSlider;
class piPwdEdit;
class MyResizeProgressThread;

class MyConfigSizeDlg : public piImageDlg {
    Q_OBJECT
public:
    explicit MyConfigSizeDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~MyConfigSizeDlg() override;
    void SetCapacity(int totalMB, int publicMB, int minMB);

    int Total() const { return _total; }
    int Public() const { return _public; }
    bool Resizing() const { return _thread != nullptr; }

    QLabel* _publicLabel;
    QLabel* _secureLabel;
    QLabel* _pictureLabel;
    piImageSlider* _slider;
    piPwdEdit* _pwdEdit;
    QProgressBar* _progressBar;
    piImageButton* _okBtn;
    piImageButton* _cancelBtn;

public slots:
    // Refused while the worker runs, so the window outlives it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void _OnBtnActive(bool active);
    void _OnOK();
    void _OnValueChanged(int value);
    void _OnSetProgress(int value);
    void _OnThreadFinished();
    void _OnTimerSetProgress();

private:
    int _OnAfterResize();
    void _EnableInput();
    void _ShowMessage(const QString& text);

    int _total = 0;
    int _public = 4;
    int _miniCap = 4;
    QPixmap _blue;
    QPixmap _black;
    MyResizeProgressThread* _thread = nullptr;
    QMutex _progressLock;
    QTimer _timer;
    QString _savedHint;
    bool _ntfs = false;
};
