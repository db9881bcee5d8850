// Password field: hidden echo, printable ASCII only ("!" to "~"; no blank, no control
// character, nothing outside ASCII can be typed or pasted). No length limit of its own.
//
// A field without a visible caption says "Enter Password" where it is empty, in its
// tooltip and to assistive technology; a field with one is named after it (its buddy).
#pragma once

#include <QLineEdit>

class QLabel;

class piPwdEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit piPwdEdit(QWidget* parent);

    // The visible caption that names this field.
    void SetCaption(QLabel* caption);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
