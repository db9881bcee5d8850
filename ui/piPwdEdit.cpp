#include "piPwdEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

piPwdEdit::piPwdEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    // The validator matches the whole text, so this admits only runs of "!".."~".
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!-~]*")), this));
}

void piPwdEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
}
