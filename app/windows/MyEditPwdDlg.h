// Sets the first password with its hint, or changes password and hint.
#pragma once

#include "piImageDlg.h"

class QLineEdit;
class piPwdEdit;
class piImageButton;

class MyEditPwdDlg : public piImageDlg {
    Q_OBJECT
public:
    explicit MyEditPwdDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    piPwdEdit* _oldPwdEdit;
    piPwdEdit* _newPwdEdit;
    piPwdEdit* _retypePwdEdit;
    QLineEdit* _hintEdit;
    piImageButton* _okBtn;

private slots:
    void _OnBtnActive(bool active);
    void _OnOK();

private:
    bool _change;  // the drive had a password when the dialog was built
};
