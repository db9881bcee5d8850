// Base of every window: a frameless dialog whose size, outline and background are those
// of one picture, dragged by its background.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>

class piImageDlg : public QDialog {
    Q_OBJECT

public:
    piImageDlg(const QPixmap& background, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Whether a left-button drag on the background moves the window. The windows turn it
    // off while the pointer is on one of their controls.
    void SetMovable(bool on);
    bool IsMovable() const { return _movable; }

    // Where a window of `size` goes when centred on `parentFrame`, kept inside `screen`.
    static QPoint CentredPosition(const QRect& parentFrame, const QSize& size, const QRect& screen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint _dragOffset;
    bool _movable = true;
};
