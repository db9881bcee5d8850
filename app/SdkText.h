// User text on its way to the SDK: 8-bit strings in the system's code page, with
// the lengths the drive's fields allow.
#pragma once

#include <QByteArray>
#include <QString>

class QLineEdit;

// The text in the local 8-bit encoding.
QByteArray ToSdkText(const QString& text);
// The hint in the local 8-bit encoding, cut at a character boundary so that it fits
// `maxBytes` (the drive's 32-byte hint field).
QByteArray ToSdkHint(const QString& hint, int maxBytes = 32);
// errorText of the SDK: the text of a result code as the user reads it.
QString errorText(int code);

// What a password left behind on its way to the SDK, wiped as soon as the call
// returned: the 8-bit copy (emptied), and the field it was typed in (emptied, the
// one buffer that held its text zeroed).
void WipeSdkText(QByteArray& bytes);
void WipeField(QLineEdit* field);
