// apps/common/track_caption.h
// How the programs name what is playing, from the tags the control's state object holds.
#pragma once

#include <QString>
#include <QVariantMap>

// "Artist - Title" from what metaData has; the file's name when it has neither.
QString track_caption(const QVariantMap &metaData, const QString &path);
