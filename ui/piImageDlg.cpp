/*
 * Builds a frameless window from one picture: the constructor takes size, outline and background
 * from it and centres the window on a parent, if given. Tab order and first focus are settled at
 * the first showing, so controls and the default button must be set before it. Return becomes a
 * click on a picture button; other keys go to QDialog. A left press records the grabbed point and
 * later moves keep it under the pointer, except on Wayland, where the press hands over the drag.
 */
#include "piImageDlg.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QSlider>
#include <QWindow>
#include <algorithm>

#include "piImageButton.h"

namespace {

// Colours of the controls, in step with the dark window pictures.
void ApplyDarkControls(QPalette& pal) {
    const QColor text(0xe2, 0xe8, 0xee);
    pal.setColor(QPalette::All, QPalette::WindowText, text);
    pal.setColor(QPalette::All, QPalette::Text, text);
    pal.setColor(QPalette::All, QPalette::ButtonText, text);
    pal.setColor(QPalette::All, QPalette::Base, QColor(0x12, 0x19, 0x22));
    pal.setColor(QPalette::All, QPalette::AlternateBase, QColor(0x1c, 0x25, 0x30));
    pal.setColor(QPalette::All, QPalette::Button, QColor(0x2a, 0x36, 0x44));
    pal.setColor(QPalette::All, QPalette::Highlight, QColor(0x4f, 0x9a, 0xcb));
    pal.setColor(QPalette::All, QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::All, QPalette::PlaceholderText, QColor(0x7d, 0x8b, 0x99));
    // The disabled shades come after the All calls, which would otherwise overwrite them.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6b, 0x78, 0x86));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6b, 0x78, 0x86));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0x18, 0x20, 0x2a));
}

// Some window systems (Wayland) do not let a program place its own windows; there the
// window system itself has to carry out the drag.
bool WindowSystemMovesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A child widget's own geometry is relative to its parent, so its corner is mapped to the screen.
QRect GlobalFrame(const QWidget* widget) {
    if (widget->isWindow()) return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QSize LogicalSize(const QPixmap& picture) {
    return picture.deviceIndependentSize().toSize();
}

// The background's outline in device-independent pixels, whatever its pixel density.
QBitmap Outline(const QPixmap& background) {
    const QBitmap mask = background.mask();
    if (mask.isNull() || background.devicePixelRatio() == 1.0) return mask;
    // setMask counts in device-independent pixels: an 800 x 600 picture at ratio 2 needs a 400 x
    // 300 mask.
    return QBitmap::fromImage(mask.toImage().scaled(LogicalSize(background), Qt::IgnoreAspectRatio,
                                                    Qt::FastTransformation),
                              Qt::ThresholdDither);
}

// Return, Enter on the keypad, and Return typed with the keypad modifier alone.
bool IsReturn(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           mods == Qt::NoModifier;
}

// Accepts null, so a failed cast or a cleared QPointer needs no check of its own. isVisibleTo asks
// whether the widget shows once its window does, so the window need not be visible yet.
bool Usable(const QWidget* widget) {
    return widget != nullptr && widget->isVisibleTo(widget->window()) && widget->isEnabled();
}

}  // namespace

piImageDlg::piImageDlg(const QPixmap& background, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint) {
    QPalette pal = palette();
    ApplyDarkControls(pal);
    setPalette(pal);
    // Must follow setPalette(pal): pal was copied before the background brush was set and would
    // drop it.
    SetBackground(background);
    setFixedSize(LogicalSize(background));
    const QBitmap outline = Outline(background);
    // A picture without transparency has no mask, and the window stays rectangular.
    if (!outline.isNull()) setMask(outline);

    if (parent) {
        QScreen* screen = parent->screen();
        const QRect area = screen ? screen->geometry() : QRect();
        move(CentredPosition(GlobalFrame(parent), frameGeometry().size(), area));
    }
}

QPoint piImageDlg::CentredPosition(const QRect& parentFrame, const QSize& size,
                                   const QRect& screen) {
    // A 400 x 300 window on a parent at (100, 100) of 800 x 600 goes to (300, 250).
    int x = parentFrame.x() + (parentFrame.width() - size.width()) / 2;
    int y = parentFrame.y() + (parentFrame.height() - size.height()) / 2;
    // An invalid rectangle, passed when no screen is known, leaves the centred position as it is.
    if (screen.isValid()) {
        if (x < screen.left())
            x = screen.left();
        else if (x + size.width() > screen.right())
            x = screen.right() - size.width();
        if (y < screen.top())
            y = screen.top();
        else if (y + size.height() > screen.bottom())
            y = screen.bottom() - size.height();
    }
    return {x, y};
}

void piImageDlg::SetMovable(bool on) {
    // Read again on every mouse move, so switching it off also halts a drag under way.
    _movable = on;
}

void piImageDlg::SetDefaultButton(piImageButton* button) {
    _default = button;
}

piImageButton* piImageDlg::DefaultButton() const {
    return _default;
}

void piImageDlg::SetMessageLabel(QLabel* label) {
    _message = label;
}

// Size and mask are set only in the constructor and do not follow a new picture.
void piImageDlg::SetBackground(const QPixmap& background) {
    _background = background;
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(background));
    setPalette(pal);
    for (const PictureArea& picture : std::as_const(_pictures)) {
        // The entry of a destroyed label stays in the list with a null pointer.
        if (!picture.label) continue;
        const qreal ratio = background.devicePixelRatio();
        // At ratio 2 the area (10, 20, 100, 40) is cut from pixels (20, 40, 200, 80).
        QPixmap part = background.copy(
            QRectF(picture.area.topLeft() * ratio, picture.area.size() * ratio).toRect());
        part.setDevicePixelRatio(ratio);
        picture.label->setPixmap(part);
    }
    update();
}

QLabel* piImageDlg::Picture(const QRect& area) {
    auto* label = new QLabel(this);
    label->setGeometry(area);
    _pictures.append({label, area});
    // Cuts the new label's part, and all earlier ones again.
    SetBackground(_background);
    return label;
}

void piImageDlg::keyPressEvent(QKeyEvent* event) {
    if (!IsReturn(event)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A focused picture button is pressed as Space would press it; otherwise the
    // window's main action. Either way through click(), the path of a mouse click.
    auto* focused = qobject_cast<piImageButton*>(focusWidget());
    // With the focus in a text field the cast gives null, so Return presses the default button.
    piImageButton* button = Usable(focused) ? focused : _default.data();
    if (Usable(button)) button->click();
    // Return is consumed even when no button could be pressed.
    event->accept();
}

void piImageDlg::showEvent(QShowEvent* event) {
    // Later showings keep the focus where the user left it.
    if (!_shown) {
        _shown = true;
        _OrderFocusChain();
    }
    if (accessibleName().isEmpty() && windowTitle().isEmpty())
        setAccessibleName(QGuiApplication::applicationDisplayName());
    // Read at each showing; a text changed while the window is open is not passed on until the
    // next.
    if (_message) setAccessibleDescription(_message->text());
    QDialog::showEvent(event);
}

void piImageDlg::_OrderFocusChain() {
    // The windows make their controls in the order of the picture's layers, not in the
    // order a person fills them in.
    QList<QWidget*> chain;
    // Controls nested inside another child widget are not ranked.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->focusPolicy() & Qt::TabFocus) chain.append(child);
    }
    const auto rank = [this](QWidget* w) {
        if (qobject_cast<QSlider*>(w)) return 0;
        if (qobject_cast<QLineEdit*>(w)) return 1;
        if (w == _default) return 2;
        return 3;
    };
    // Stable, so equals keep their found order: other button, text field, default, slider becomes
    // slider, text field, default, other button.
    std::stable_sort(chain.begin(), chain.end(),
                     [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    // A focus chosen before the first showing wins.
    if (focusWidget() != nullptr) return;
    const auto first = std::find_if(chain.begin(), chain.end(), Usable);
    if (first != chain.end()) (*first)->setFocus(Qt::OtherFocusReason);
}

void piImageDlg::mousePressEvent(QMouseEvent* event) {
    if (!_movable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (WindowSystemMovesWindows()) {
        if (QWindow* window = windowHandle()) window->startSystemMove();
    } else {
        // Pressing at (500, 400) with the frame at (300, 250) stores (200, 150); moving to (510,
        // 405) then puts the frame at (310, 255).
        _dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
}

void piImageDlg::mouseMoveEvent(QMouseEvent* event) {
    // Move events report held buttons in buttons(); their button() is always NoButton.
    if (!_movable || !(event->buttons() & Qt::LeftButton) || WindowSystemMovesWindows()) {
        event->ignore();
        return;
    }
    move(event->globalPosition().toPoint() - _dragOffset);
    event->accept();
}
