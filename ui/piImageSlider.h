// A plain slider that tells its window when the pointer is on it, so that a drag on the
// slider never moves the window. Its value as a person reads it (with its unit) is given
// by the window and told to assistive technology as the slider's description.
#pragma once

#include <QSlider>

class piImageSlider : public QSlider {
    Q_OBJECT

public:
    piImageSlider(Qt::Orientation orientation, QWidget* parent);

    void SetValueText(const QString& text);

signals:
    void OnActive(bool active);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
