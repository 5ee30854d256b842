// apps/common/track_tags.h
// The title, artist and album of an MP3 file, from its ID3 tags (version 2 at the start or
// version 1 at the end), for the programs that show what is playing.
#pragma once

#include <QString>

struct TrackTags {
    QString title;
    QString artist;
    QString album;

    bool isEmpty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty(); }
};

// Reads the tags of the file at path. A file without tags, or one that cannot be read,
// answers empty fields.
TrackTags readTrackTags(const QString &path);

// "Artist - Title" from what is there; the file's name when neither is.
QString trackCaption(const TrackTags &tags, const QString &path);
