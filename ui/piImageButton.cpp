#include "piImageButton.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// The part (x, y, width, height) of `sheet` in device-independent pixels, cut at the
// sheet's edge as QPixmap::copy does, at the sheet's pixel density.
QPixmap Cut(const QPixmap& sheet, int x, int y, int width, int height) {
    const qreal ratio = sheet.devicePixelRatio();
    QPixmap tile = sheet.copy(QRectF(x * ratio, y * ratio, width * ratio, height * ratio).toRect());
    tile.setDevicePixelRatio(ratio);
    return tile;
}

}  // namespace

piImageButton::piImageButton(const QPixmap& sheet, int xNormal, int y, int width, int height,
                             int xHover, int xPressed, QWidget* parent)
    : QAbstractButton(parent) {
    // Tab only: a click on a picture button must leave the focus in the password field.
    setFocusPolicy(Qt::TabFocus);
    SetImage(sheet, xNormal, y, width, height, xHover, xPressed);
    setFixedSize(width, height);
}

void piImageButton::SetImage(const QPixmap& sheet, int xNormal, int y, int width, int height,
                             int xHover, int xPressed) {
    _normal = Cut(sheet, xNormal, y, width, height);
    _hover = Cut(sheet, xHover, y, width, height);
    _pressed = Cut(sheet, xPressed, y, width, height);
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

bool piImageButton::ShowsFocusCue() const {
    // Qt marks a window whose focus last moved by Tab or a shortcut, and clears the mark
    // when a click moves it.
    return isEnabled() && hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool piImageButton::event(QEvent* event) {
    // The picture has no words: a screen reader says what the tooltip shows.
    if (event->type() == QEvent::ToolTipChange) setAccessibleName(toolTip());
    return QAbstractButton::event(event);
}

void piImageButton::mousePressEvent(QMouseEvent* event) {
    // The mouse is in use: no focus cue until the next Tab (Qt keeps its mark until then).
    window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    update();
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
    } else if (ShowsFocusCue() && _state == kNormal) {
        painter.drawPixmap(0, 0, _hover);
    } else if (_state == kNormal || _state == kPressed || _state == kHover) {
        painter.drawPixmap(0, 0, Tile(State(_state)));
    }
    if (ShowsFocusCue()) {
        QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    event->accept();
}
