// Asks for the current password before an operation that needs it.
#pragma once

#include "piImageDlg.h"

class piPwdEdit;
class piImageButton;

class MyPwdInputDlg : public piImageDlg {
    Q_OBJECT
public:
    explicit MyPwdInputDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    piPwdEdit* _pwdEdit;
    piImageButton* _okBtn;

private slots:
    void _OnBtnActive(bool active);
    void _OnOK();
};
