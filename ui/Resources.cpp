#include "Resources.h"

#include <QGuiApplication>
#include <QIcon>
#include <QtGlobal>
#include <mutex>

// Outside any namespace: the macro declares the registration function of the tree.
static void RegisterTree() {
    Q_INIT_RESOURCE(strongbox);
}

void InitStrongboxResources() {
    static std::once_flag once;
    std::call_once(once, RegisterTree);
}

QPixmap ResourcePixmap(const QString& path) {
    InitStrongboxResources();
    // Qt's own choice of variant, as QIcon makes it: the highest ratio any screen has.
    const qreal wanted = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    qreal ratio = 1.0;
    const QString file = qt_findAtNxFile(path, wanted, &ratio);
    QPixmap picture(file);
    picture.setDevicePixelRatio(ratio);
    return picture;
}
