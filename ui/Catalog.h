// The translation catalog for the system's language.
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// Loads ":/lang/TresorQt.<locale name>.qm" into `translator`, following QTranslator's own
// search: the name is shortened at its last "_" or "." until a catalog exists, so every
// locale without a catalog of its own (de_DE, fr_CA, ...) ends at the English base catalog
// ":/lang/TresorQt.qm". Returns false when nothing could be loaded; texts then stay as
// written in the source.
bool LoadCatalog(QTranslator& translator, const QLocale& locale = QLocale());

// "Default password: " followed by this build's default password, translated as one
// message (the catalogs are compiled for the configured value).
QString DefaultPasswordText();
