// The message dialog as every shell routine and window uses it.
#pragma once

#include <QString>

class QWidget;

// Shows `text` modally; 1 for OK, 0 for Cancel or Escape.
int ShowMessage(const QString& text, QWidget* parent = nullptr, bool withCancel = false);
