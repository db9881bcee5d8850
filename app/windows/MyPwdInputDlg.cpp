/*
 * Collects a password and closes with accept() only when the field is not empty. It does not check
 * the password against the drive: the caller reads _pwdEdit after exec() returns, makes the SDK
 * call and wipes the field.
 */
#include "MyPwdInputDlg.h"

#include <QLabel>

#include "MyHintDlg.h"
#include "Resources.h"
#include "piImageButton.h"
#include "piPwdEdit.h"
#include "sdk/sva.h"

// Both buttons report to _OnBtnActive(), and Cancel goes straight to reject(), which lets the
// caller tell it from a confirmed entry.
MyPwdInputDlg::MyPwdInputDlg(QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Smail_bk.png")), parent, flags) {
    _okBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/OK.xpm")), 0, 0, 46, 38, 46,
                               94, this);
    _okBtn->move(135, 226);
    _okBtn->setToolTip(QObject::tr("OK"));
    connect(_okBtn, &piImageButton::OnActive, this, &MyPwdInputDlg::_OnBtnActive);
    connect(_okBtn, &QAbstractButton::clicked, this, &MyPwdInputDlg::_OnOK);
    SetDefaultButton(_okBtn);
    setAccessibleName(QObject::tr("Enter Password"));
    auto* cancel = new piImageButton(ResourcePixmap(QStringLiteral(":/images/X.xpm")), 0, 0, 44, 38,
                                     44, 88, this);
    cancel->move(204, 226);
    cancel->setToolTip(QObject::tr("Cancel"));
    connect(cancel, &piImageButton::OnActive, this, &MyPwdInputDlg::_OnBtnActive);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    auto* caption = new QLabel(QObject::tr("Enter Password"), this);
    caption->setFont(QFont(QStringLiteral("Arial"), 8));
    caption->move(77, 95);
    _pwdEdit = new piPwdEdit(this);
    _pwdEdit->setFixedWidth(240);
    _pwdEdit->move(77, 116);
    _pwdEdit->setMaxLength(static_cast<int>(SVA_MAX_PASSWORD_LENGTH));
    _pwdEdit->SetCaption(caption);
}

// The window cannot be dragged while a button reports itself active.
void MyPwdInputDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

// An empty field brings up a notice and leaves this dialog open, so a caller that sees an accepted
// result has at least one character.
void MyPwdInputDlg::_OnOK() {
    if (!_pwdEdit->text().isEmpty()) {
        accept();
        return;
    }
    MyHintDlg hint(false, this);
    hint._textLabel->setText(QObject::tr("Please enter password!"));
    hint.exec();
}
