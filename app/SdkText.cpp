#include "app/SdkText.h"

#include <QLineEdit>
#include <QObject>

#include "sdk/sva.h"
#include "transport/SecureZero.h"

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

void WipeSdkText(QByteArray& bytes) {
    // Only a buffer no other array shares: data() would otherwise wipe a fresh copy.
    if (!bytes.isEmpty() && bytes.isDetached()) SecureZero(bytes.data(), bytes.size());
    bytes.clear();
}

void WipeField(QLineEdit* field) {
    if (field == nullptr) return;
    QString held = field->text();  // shares the field's buffer
    field->setText(QString());     // the field lets go of it (and of its undo steps)
    if (!held.isEmpty() && held.isDetached()) {
        SecureZero(held.data(), static_cast<std::size_t>(held.size()) * sizeof(QChar));
    }
}
