// Helpers shared by the widget tests.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <memory>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "piImageButton.h"

// Runs `action` once on the next message dialog that becomes the active modal window,
// from the event loop of whoever runs exec(), for as long as the returned watcher lives.
[[nodiscard]] inline std::unique_ptr<QTimer> OnNextHint(std::function<void(MyHintDlg&)> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(1);
    QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), action] {
        if (auto* hint = qobject_cast<MyHintDlg*>(QApplication::activeModalWidget())) {
            t->stop();
            action(*hint);
        }
    });
    timer->start();
    return timer;
}

// The catalog of `locale` installed while this lives: what is made meanwhile speaks it.
class InLanguage {
public:
    explicit InLanguage(const char* locale) {
        loaded = LoadCatalog(catalog, QLocale(QString::fromLatin1(locale)));
        QCoreApplication::installTranslator(&catalog);
    }
    ~InLanguage() { QCoreApplication::removeTranslator(&catalog); }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;

    bool loaded = false;

private:
    QTranslator catalog;
};
