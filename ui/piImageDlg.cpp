#include "piImageDlg.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>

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
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6b, 0x78, 0x86));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6b, 0x78, 0x86));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0x18, 0x20, 0x2a));
}

// Some window systems (Wayland) do not let a program place its own windows; there the
// window system itself has to carry out the drag.
bool WindowSystemMovesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect GlobalFrame(const QWidget* widget) {
    if (widget->isWindow()) return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

piImageDlg::piImageDlg(const QPixmap& background, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint) {
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(background));
    ApplyDarkControls(pal);
    setPalette(pal);
    setFixedSize(background.size());
    const QBitmap outline = background.mask();
    if (!outline.isNull()) setMask(outline);

    if (parent) {
        QScreen* screen = parent->screen();
        const QRect area = screen ? screen->geometry() : QRect();
        move(CentredPosition(GlobalFrame(parent), frameGeometry().size(), area));
    }
}

QPoint piImageDlg::CentredPosition(const QRect& parentFrame, const QSize& size,
                                   const QRect& screen) {
    int x = parentFrame.x() + (parentFrame.width() - size.width()) / 2;
    int y = parentFrame.y() + (parentFrame.height() - size.height()) / 2;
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
    _movable = on;
}

void piImageDlg::mousePressEvent(QMouseEvent* event) {
    if (!_movable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (WindowSystemMovesWindows()) {
        if (QWindow* window = windowHandle()) window->startSystemMove();
    } else {
        _dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
}

void piImageDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!_movable || !(event->buttons() & Qt::LeftButton) || WindowSystemMovesWindows()) {
        event->ignore();
        return;
    }
    move(event->globalPosition().toPoint() - _dragOffset);
    event->accept();
}
