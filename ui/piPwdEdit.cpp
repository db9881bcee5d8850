#include "piPwdEdit.h"

#include <QFocusEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

piPwdEdit::piPwdEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    // The validator matches the whole text, so this admits only runs of "!".."~".
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!-~]*")), this));
    const QString prompt = QObject::tr("Enter Password");
    setPlaceholderText(prompt);
    setToolTip(prompt);
    setAccessibleName(prompt);
}

void piPwdEdit::SetCaption(QLabel* caption) {
    caption->setBuddy(this);
    // The caption says it already; without a name of its own the field takes the
    // caption's, and the tree relates the two.
    setPlaceholderText(QString());
    setToolTip(QString());
    setAccessibleName(QString());
}

void piPwdEdit::focusInEvent(QFocusEvent* event) {
    // Clicked into: the mouse is in use, and the picture buttons drop their focus cue.
    if (event->reason() == Qt::MouseFocusReason)
        window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QLineEdit::focusInEvent(event);
}
