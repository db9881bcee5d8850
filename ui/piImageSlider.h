// A plain slider that tells its window when the pointer is on it, so that a drag on the
// slider never moves the window.
#pragma once

#include <QSlider>

class piImageSlider : public QSlider {
    Q_OBJECT

public:
    piImageSlider(Qt::Orientation orientation, QWidget* parent);

signals:
    void OnActive(bool active);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
