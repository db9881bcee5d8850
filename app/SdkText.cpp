#include "app/SdkText.h"

#include <QObject>

#include "sdk/sva.h"

QByteArray ToSdkText(const QString& text) {
    return text.toLocal8Bit();
}

QByteArray ToSdkHint(const QString& hint, int maxBytes) {
    QByteArray out;
    // Whole characters only, surrogate pairs included.
    for (qsizetype i = 0; i < hint.size();) {
        const qsizetype length = hint.at(i).isHighSurrogate() && i + 1 < hint.size() ? 2 : 1;
        const QByteArray piece = hint.mid(i, length).toLocal8Bit();
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        i += length;
    }
    return out;
}

QString errorText(int code) {
    const char* text = SVA_ResultText(code);
    if (text != nullptr) return QObject::tr(text);
    const QByteArray unknown = QObject::tr("Unknown error").toLocal8Bit();
    return QString::fromLocal8Bit(unknown + ' ' + QByteArray::number(code, 16));
}
