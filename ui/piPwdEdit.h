// Password field: hidden echo, printable ASCII only ("!" to "~"; no blank, no control
// character, nothing outside ASCII can be typed or pasted). No length limit of its own.
#pragma once

#include <QLineEdit>

class piPwdEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit piPwdEdit(QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
