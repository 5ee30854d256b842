// control/track_tags.cpp
// libid3tag decodes each text frame from its own encoding (Latin-1, UTF-16, UTF-8) into
// UCS-4, and reads ID3v1 and the older ID3v2 versions into the frames of ID3v2.4, so one
// table of frame names serves every version.
#include "control/track_tags.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <id3tag.h>
#include <sys/stat.h>

#include "bridge/file_names.h"

namespace {

struct text_frame {
    const char *key;
    const char *frame_id;
};

constexpr text_frame text_frames[] = {
    {"title", ID3_FRAME_TITLE},  {"artist", ID3_FRAME_ARTIST}, {"album", ID3_FRAME_ALBUM},
    {"albumArtist", "TPE2"},     {"track", ID3_FRAME_TRACK},   {"year", ID3_FRAME_YEAR},
    {"genre", ID3_FRAME_GENRE},  {"comment", ID3_FRAME_COMMENT},
};

constexpr int FRONT_COVER = 3;   // an attached picture's type

QString text_of(const id3_ucs4_t *text)
{
    if (text == nullptr)
        return {};
    std::unique_ptr<id3_utf8_t, decltype(&std::free)> utf8(id3_ucs4_utf8duplicate(text), &std::free);
    if (!utf8)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.get())).trimmed();
}

// The frame's text: a comment's full text, a genre's name (an ID3v1 genre number or an
// ID3v2 "(17)" reference becomes its name), else the first of the frame's strings.
QString frame_text(const id3_frame &frame, const char *frame_id)
{
    if (std::string_view(frame_id) == ID3_FRAME_COMMENT) {
        const id3_field *field = id3_frame_field(&frame, 3);
        return field != nullptr ? text_of(id3_field_getfullstring(field)) : QString();
    }
    const id3_field *field = id3_frame_field(&frame, 1);
    if (field == nullptr || id3_field_getnstrings(field) == 0)
        return {};
    const id3_ucs4_t *text = id3_field_getstrings(field, 0);
    if (text != nullptr && std::string_view(frame_id) == ID3_FRAME_GENRE)
        text = id3_genre_name(text);
    return text_of(text);
}

QVariantMap read_meta_data(id3_tag *tag)
{
    QVariantMap meta;
    for (const text_frame &wanted : text_frames) {
        const id3_frame *frame = id3_tag_findframe(tag, wanted.frame_id, 0);
        if (frame == nullptr)
            continue;
        const QString text = frame_text(*frame, wanted.frame_id);
        if (!text.isEmpty())
            meta.insert(QString::fromLatin1(wanted.key), text);
    }
    return meta;
}

// The attached picture's bytes, whatever their format (QImage finds it from the bytes: an
// ID3v2.2 picture names its format in three letters, not a MIME type).
QImage picture_of(const id3_frame &frame)
{
    const id3_field *data = id3_frame_field(&frame, 4);
    if (data == nullptr)
        return {};
    id3_length_t length = 0;
    const id3_byte_t *bytes = id3_field_getbinarydata(data, &length);
    if (bytes == nullptr || length == 0 || length > static_cast<id3_length_t>(INT32_MAX))
        return {};
    return QImage::fromData(bytes, static_cast<int>(length));
}

QImage read_cover_art(id3_tag *tag)
{
    QImage first;
    for (unsigned int index = 0;; ++index) {
        const id3_frame *frame = id3_tag_findframe(tag, "APIC", index);
        if (frame == nullptr)
            break;
        const id3_field *type = id3_frame_field(frame, 2);
        const bool front = type != nullptr && id3_field_getint(type) == FRONT_COVER;
        if (!front && !first.isNull())
            continue;
        QImage picture = picture_of(*frame);
        if (front && !picture.isNull())
            return picture;
        if (first.isNull())
            first = picture;
    }
    return first;
}

}   // namespace

track_tags read_track_tags(const QString &path)
{
    const QByteArray name = encode_file_name(path);
    struct stat status;
    if (name.isEmpty() || stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    id3_file *file = id3_file_open(name.constData(), ID3_FILE_MODE_READONLY);
    if (file == nullptr)
        return {};
    track_tags tags;
    if (id3_tag *tag = id3_file_tag(file)) {
        tags.meta_data = read_meta_data(tag);
        tags.cover_art = read_cover_art(tag);
    }
    id3_file_close(file);
    return tags;
}
