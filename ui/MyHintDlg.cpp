/*
 * Builds the message dialog from fixed-position children on a background picture. Clicks end
 * exec() through accept or reject, while the buttons' OnActive signals switch the window's
 * movability.
 */
#include "MyHintDlg.h"

#include <QLabel>

#include "Resources.h"
#include "piImageButton.h"

MyHintDlg::MyHintDlg(bool withCancel, QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Smail_bk.png")), parent, flags) {
    _textLabel = new QLabel(this);
    _textLabel->setFont(QFont(QStringLiteral("Arial"), 12));
    _textLabel->setWordWrap(true);
    _textLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _textLabel->setGeometry(48, 95, 291, 108);

    _okBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/OK.xpm")), 0, 0, 46, 38, 46,
                               94, this);
    _okBtn->move(135, 226);
    _okBtn->setToolTip(QObject::tr("OK"));
    connect(_okBtn, &piImageButton::OnActive, this, &MyHintDlg::_OnBtnActive);
    connect(_okBtn, &QAbstractButton::clicked, this, &QDialog::accept);
    SetDefaultButton(_okBtn);
    SetMessageLabel(_textLabel);

    // Without Cancel the pointer stays null, but Escape can still end the dialog with 0, so
    // callers should not take 1 for granted.
    if (withCancel) {
        _cancelBtn = new piImageButton(ResourcePixmap(QStringLiteral(":/images/X.xpm")), 0, 0, 44,
                                       38, 44, 88, this);
        _cancelBtn->move(204, 226);
        _cancelBtn->setToolTip(QObject::tr("Cancel"));
        connect(_cancelBtn, &piImageButton::OnActive, this, &MyHintDlg::_OnBtnActive);
        connect(_cancelBtn, &QAbstractButton::clicked, this, &QDialog::reject);
    }
}

// The window is not movable while a button is active, so handling the button does not drag the
// dialog along.
void MyHintDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}
