#include "piImageSlider.h"

piImageSlider::piImageSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

void piImageSlider::enterEvent(QEnterEvent* event) {
    QSlider::enterEvent(event);
    emit OnActive(true);
}

void piImageSlider::leaveEvent(QEvent* event) {
    QSlider::leaveEvent(event);
    emit OnActive(false);
}
