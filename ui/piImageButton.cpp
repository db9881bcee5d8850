#include "piImageButton.h"

#include <QPaintEvent>
#include <QPainter>

piImageButton::piImageButton(const QPixmap& sheet, int xNormal, int y, int width, int height,
                             int xHover, int xPressed, QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    SetImage(sheet, xNormal, y, width, height, xHover, xPressed);
    setFixedSize(width, height);
}

void piImageButton::SetImage(const QPixmap& sheet, int xNormal, int y, int width, int height,
                             int xHover, int xPressed) {
    // QPixmap::copy keeps only the part of the rectangle that lies on the sheet.
    _normal = sheet.copy(xNormal, y, width, height);
    _hover = sheet.copy(xHover, y, width, height);
    _pressed = sheet.copy(xPressed, y, width, height);
}

const QPixmap& piImageButton::Tile(State state) const {
    switch (state) {
        case kPressed:
            return _pressed;
        case kHover:
            return _hover;
        default:
            return _normal;
    }
}

void piImageButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    _state = kPressed;
    update();
}

void piImageButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    _state = kNormal;
    update();
}

void piImageButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    _state = kHover;
    update();
    emit OnActive(true);
}

void piImageButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    _state = kNormal;
    update();
    emit OnActive(false);
}

void piImageButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!isEnabled()) {
        painter.drawPixmap(0, 0, _normal);
    } else if (_state == kNormal || _state == kPressed || _state == kHover) {
        painter.drawPixmap(0, 0, Tile(State(_state)));
    }
    event->accept();
}
