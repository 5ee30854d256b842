// integrations/qml/cover_provider.h
// The covers Mp3Player objects show, for an Image element: each cover is kept under a name of
// its own until its player drops it, and the engine's image provider "doviv3cover" hands it
// out by that name. The provider may run on the engine's image-loading thread, so the store
// is guarded.
#pragma once

#include <QImage>
#include <QString>

class QQmlEngine;

inline constexpr const char *COVER_PROVIDER_ID = "doviv3cover";

// Keeps image and answers its new name.
QString cover_store_put(const QImage &image);
// Forgets the image kept under name; an empty name is none.
void cover_store_remove(const QString &name);

// Adds the provider to engine, once: an engine owns what it is given, and a second one of the
// same id would replace the first.
void cover_provider_install(QQmlEngine &engine);
