// apps/common/track_caption.cpp
#include "apps/common/track_caption.h"

#include <QFileInfo>

QString track_caption(const QVariantMap &metaData, const QString &path)
{
    const QString title = metaData.value(QStringLiteral("title")).toString();
    const QString artist = metaData.value(QStringLiteral("artist")).toString();
    // With neither tag, the path's last part stands in: /music/a.mp3 gives a.mp3.
    if (title.isEmpty() && artist.isEmpty())
        return QFileInfo(path).fileName();
    if (artist.isEmpty())
        return title;
    if (title.isEmpty())
        return artist;
    // With both tags the artist comes first: artist "X" and title "Y" give "X - Y".
    return QStringLiteral("%1 - %2").arg(artist, title);
}
