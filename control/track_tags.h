// control/track_tags.h
// What a file's ID3 tags say (ID3v1 at the end; ID3v2.2 to 2.4 at the start), for the state
// object: the texts under the metaData keys, and the cover picture.
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

struct track_tags {
    QVariantMap meta_data;   // title, artist, album, albumArtist, track, year, genre, comment:
                             // each only where the tag has it
    QImage cover_art;        // the front cover; else the first picture; null when none
};

// Reads the tags of the file at path (the name's bytes as bridge/file_names.h gives them).
// A file without tags, one that cannot be read and anything but a regular file (a pipe would
// block or be consumed) answer no tags. Hosts reach it as DOVIV3Conversion::metaDataOf.
track_tags read_track_tags(const QString &path);
