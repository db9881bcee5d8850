// The compiled-in pictures and catalogs (":/images/...", ":/lang/...").
#pragma once

#include <QPixmap>
#include <QString>

// Registers the resource tree; safe to call any number of times from any thread.
void InitStrongboxResources();

// A picture of the resource tree, registering the tree first if needed.
QPixmap ResourcePixmap(const QString& path);
