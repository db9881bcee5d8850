// User text on its way to the SDK: 8-bit strings in the system's code page, with
// the lengths the drive's fields allow.
#pragma once

#include <QByteArray>
#include <QString>

// The text in the local 8-bit encoding.
QByteArray ToSdkText(const QString& text);
// The hint in the local 8-bit encoding, cut at a character boundary so that it fits
// `maxBytes` (the drive's 32-byte hint field).
QByteArray ToSdkHint(const QString& hint, int maxBytes = 32);
// errorText of the SDK: the text of a result code as the user reads it.
QString errorText(int code);
