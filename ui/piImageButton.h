// A button drawn from three tiles of one picture sheet: at rest, under the pointer, held.
//
// Keyboard users reach it with Tab (a click never takes the focus away from a text
// field), press it with Space, and see where they are by the hover tile with a thin frame,
// drawn only while the focus is moved by keys: a mouse user sees the buttons as ever.
// Its accessible name is its tooltip's text.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class piImageButton : public QAbstractButton {
    Q_OBJECT

public:
    enum State { kNormal = 0, kPressed = 1, kHover = 2 };

    // Tiles are the rectangles (xNormal, y, width, height), (xHover, ...) and (xPressed, ...)
    // of `sheet`, each cut at the sheet's edge. The button is fixed at width x height.
    // Coordinates are in the sheet's device-independent pixels, so a sheet drawn for a
    // high-density screen (device pixel ratio 2) is cut at the same places.
    piImageButton(const QPixmap& sheet, int xNormal, int y, int width, int height, int xHover,
                  int xPressed, QWidget* parent);

    // Cuts the three tiles again from another sheet; size and state stay, and the caller
    // repaints when it wants the change seen.
    void SetImage(const QPixmap& sheet, int xNormal, int y, int width, int height, int xHover,
                  int xPressed);

    int CurrentState() const { return _state; }
    const QPixmap& Tile(State state) const;
    // Whether the keyboard focus cue is drawn now.
    bool ShowsFocusCue() const;

signals:
    // True when the pointer enters the button, false when it leaves.
    void OnActive(bool active);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _normal;
    QPixmap _hover;
    QPixmap _pressed;
    int _state = kNormal;
};
