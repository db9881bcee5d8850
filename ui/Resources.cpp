#include "Resources.h"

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
    return QPixmap(path);
}
