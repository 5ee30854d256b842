// apps/common/track_tags.cpp
#include "apps/common/track_tags.h"

#include <cstdlib>

#include <id3tag.h>
#include <sys/stat.h>

#include <QFileInfo>

#include "bridge/file_names.h"

namespace {

// The first text of a frame, trimmed; empty when the tag has no such frame.
QString frame_text(id3_tag *tag, const char *frame_id)
{
    const id3_frame *frame = id3_tag_findframe(tag, frame_id, 0);
    if (frame == nullptr)
        return {};
    const id3_field *field = id3_frame_field(frame, 1);
    if (field == nullptr || id3_field_getnstrings(field) == 0)
        return {};
    const id3_ucs4_t *text = id3_field_getstrings(field, 0);
    if (text == nullptr)
        return {};
    id3_utf8_t *utf8 = id3_ucs4_utf8duplicate(text);
    if (utf8 == nullptr)
        return {};
    QString value = QString::fromUtf8(reinterpret_cast<const char *>(utf8)).trimmed();
    std::free(utf8);
    return value;
}

}   // namespace

TrackTags readTrackTags(const QString &path)
{
    // Only regular files: opening a pipe or a device here would block or consume it. The
    // name's bytes are the file system's own (file_names.h).
    const QByteArray name = encode_file_name(path);
    struct stat status;
    if (stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    id3_file *file = id3_file_open(name.constData(), ID3_FILE_MODE_READONLY);
    if (file == nullptr)
        return {};
    TrackTags tags;
    if (id3_tag *tag = id3_file_tag(file)) {
        tags.title = frame_text(tag, ID3_FRAME_TITLE);
        tags.artist = frame_text(tag, ID3_FRAME_ARTIST);
        tags.album = frame_text(tag, ID3_FRAME_ALBUM);
    }
    id3_file_close(file);
    return tags;
}

QString trackCaption(const TrackTags &tags, const QString &path)
{
    if (tags.title.isEmpty() && tags.artist.isEmpty())
        return QFileInfo(path).fileName();
    if (tags.artist.isEmpty())
        return tags.title;
    if (tags.title.isEmpty())
        return tags.artist;
    return QStringLiteral("%1 - %2").arg(tags.artist, tags.title);
}
