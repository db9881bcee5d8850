/*
 * Registers the compiled-in resources before loading a catalog, because ":/lang" paths resolve
 * only once the tree is registered.
 */
#include "Catalog.h"

#include <QObject>

#include "Resources.h"

bool LoadCatalog(QTranslator& translator, const QLocale& locale) {
    InitStrongboxResources();
    return translator.load(QStringLiteral(":/lang/TresorQt.") + locale.name() +
                           QStringLiteral(".qm"));
}

QString DefaultPasswordText() {
    return QObject::tr("Default password: " STRONGBOX_DEFAULT_PASSWORD);
}
