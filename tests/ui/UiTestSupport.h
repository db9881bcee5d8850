// Helpers shared by the widget tests.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

#include "MyHintDlg.h"
#include "piImageButton.h"

// Runs `action` once on the next message dialog that becomes the active modal window,
// from the event loop of whoever runs exec().
inline void OnNextHint(std::function<void(MyHintDlg&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* hint = qobject_cast<MyHintDlg*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*hint);
        }
    });
    timer->start();
}
