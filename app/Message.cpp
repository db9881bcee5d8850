/*
 * Builds the hint dialog on the stack and returns its exec() result.
 */
#include "app/Message.h"

#include <QLabel>

#include "MyHintDlg.h"

int ShowMessage(const QString& text, QWidget* parent, bool withCancel) {
    MyHintDlg hint(withCancel, parent);
    hint._textLabel->setText(text);
    return hint.exec();
}
