// The compiled-in pictures and catalogs (":/images/...", ":/lang/...").
#pragma once

#include <QPixmap>
#include <QString>

// Registers the resource tree; safe to call any number of times from any thread.
void InitStrongboxResources();

// A picture of the resource tree, registering the tree first if needed. On a screen of
// device pixel ratio above 1 it is the picture's "@2x" variant where the tree has one
// (device pixel ratio 2: twice the pixels at the same size in the window).
QPixmap ResourcePixmap(const QString& path);
