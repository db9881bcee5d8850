#include "piImageSlider.h"

piImageSlider::piImageSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

void piImageSlider::SetValueText(const QString& text) {
    // The slider's own value is a position without unit; the amount it stands for is
    // what a person needs to hear.
    setAccessibleDescription(text);
}

void piImageSlider::enterEvent(QEnterEvent* event) {
    QSlider::enterEvent(event);
    emit OnActive(true);
}

void piImageSlider::leaveEvent(QEvent* event) {
    QSlider::leaveEvent(event);
    emit OnActive(false);
}
