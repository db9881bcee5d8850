// The message dialog: a text with OK, and Cancel when a question is asked. exec() gives 1
// for OK and 0 for Cancel or Escape.
#pragma once

#include "piImageDlg.h"

class QLabel;
class piImageButton;

class MyHintDlg : public piImageDlg {
    Q_OBJECT

public:
    MyHintDlg(bool withCancel, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    QLabel* _textLabel;  // the caller fills it before exec()

    piImageButton* OkButton() const { return _okBtn; }
    piImageButton* CancelButton() const { return _cancelBtn; }  // nullptr without Cancel

private slots:
    void _OnBtnActive(bool active);

private:
    piImageButton* _okBtn;
    piImageButton* _cancelBtn = nullptr;
};
