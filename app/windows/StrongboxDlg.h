// The main window: the lock picture, the password field, Login/Logout, the settings,
// the hint and Exit. Closes with accept() after every login or logout that reached the
// drive and after a settings change, so that the dialog loop rebuilds it.
#pragma once

#include "piImageDlg.h"

class QLabel;
class piImageButton;
class piPwdEdit;

class StrongboxDlg : public piImageDlg {
    Q_OBJECT
public:
    explicit StrongboxDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void UpdateImage();

    piPwdEdit* _pwdEdit;
    piImageButton* _loginBtn;
    piImageButton* _settingBtn;
    piImageButton* _hintBtn;
    piImageButton* _exitBtn;
    piImageButton* _versionBtn;
    QLabel* _versionLabel;
    QLabel* _lockPicture;  // named "locked" or "open" for assistive technology

private slots:
    void _OnBtnActive(bool active);
    void _OnHints();
    void _OnEdit();
    void _OnLogin();

private:
    // The password the drive needs for this button: to log in, or to log out where the
    // drive cannot log out without one.
    bool _PasswordNeeded(std::uint8_t supports) const;
    piImageButton* _Button(const char* sheet, int width, int height, int xHover, int xPressed,
                           const QString& tip, int x, int y);
};
