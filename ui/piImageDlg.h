// Base of every window: a frameless dialog whose size, outline and background are those
// of one picture, dragged by its background.
//
// Keys: Return and keypad Enter press the focused picture button, or else the window's
// default button, through the button's click (the same path as the mouse); Escape
// leaves as with any dialog. On its first showing the window orders the Tab chain as a
// person fills it (sliders, then text fields, then the default button, then the other
// buttons) and puts the focus on the first of them.
//
// Names for assistive technology: the window is named by its accessible name, else by its
// title, else by the program's display name; a message window is described by its text.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

class QLabel;
class piImageButton;

class piImageDlg : public QDialog {
    Q_OBJECT

public:
    piImageDlg(const QPixmap& background, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Whether a left-button drag on the background moves the window. The windows turn it
    // off while the pointer is on one of their controls.
    void SetMovable(bool on);
    bool IsMovable() const { return _movable; }

    // The button Return presses when no other picture button has the focus.
    void SetDefaultButton(piImageButton* button);
    piImageButton* DefaultButton() const;

    // The label whose text describes the window to assistive technology when it is shown.
    void SetMessageLabel(QLabel* label);

    // Draws `background` (a picture of the window's own size, at any pixel density) as
    // the window, and keeps every part made by Picture() in step with it.
    void SetBackground(const QPixmap& background);
    // A picture of the `area` of the background (device-independent pixels), placed over
    // that same area: it shows nothing new, but stands in the accessibility tree as an
    // image that the caller names.
    QLabel* Picture(const QRect& area);

    // Where a window of `size` goes when centred on `parentFrame`, kept inside `screen`.
    static QPoint CentredPosition(const QRect& parentFrame, const QSize& size, const QRect& screen);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _OrderFocusChain();

    QPoint _dragOffset;
    bool _movable = true;
    bool _shown = false;
    QPixmap _background;
    QPointer<piImageButton> _default;
    QPointer<QLabel> _message;
    struct PictureArea {
        QPointer<QLabel> label;
        QRect area;
    };
    QList<PictureArea> _pictures;
};
