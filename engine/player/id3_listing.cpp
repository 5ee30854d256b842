// engine/player/id3_listing.cpp
#include "engine/player/id3_listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct tag_line {
    const char *frame_id;
    const char *label;
};

const tag_line tag_lines[] = {
    {ID3_FRAME_TITLE, "Title"},   {ID3_FRAME_ARTIST, "Artist"}, {ID3_FRAME_ALBUM, "Album"},
    {ID3_FRAME_YEAR, "Year"},     {ID3_FRAME_TRACK, "Track"},   {ID3_FRAME_GENRE, "Genre"},
};

// Prints nothing for null text or a failed UTF-8 conversion; the label is right-aligned in 12
// columns and the UTF-8 copy is freed after printing.
void show_text(const char *label, const id3_ucs4_t *text)
{
    if (text == nullptr)
        return;
    id3_utf8_t *utf8 = id3_ucs4_utf8duplicate(text);
    if (utf8 == nullptr)
        return;
    std::fprintf(stderr, "%12s: %s\n", label, reinterpret_cast<const char *>(utf8));
    std::free(utf8);
}

}   // namespace

void id3_show(const id3_tag *tag)
{
    if (tag == nullptr)
        return;
    for (const tag_line &line : tag_lines) {
        // Only the first frame of each id is shown.
        const id3_frame *frame = id3_tag_findframe(tag, line.frame_id, 0);
        if (frame == nullptr)
            continue;
        // Only the first string of field 1 is printed; a frame without one is skipped.
        const id3_field *field = id3_frame_field(frame, 1);
        if (field == nullptr || id3_field_getnstrings(field) == 0)
            continue;
        const id3_ucs4_t *text = id3_field_getstrings(field, 0);
        // Genre text goes through id3_genre_name so a numeric genre reference prints as its name.
        if (std::strcmp(line.frame_id, ID3_FRAME_GENRE) == 0 && text != nullptr)
            text = id3_genre_name(text);
        show_text(line.label, text);
    }
    // Field 3 of the first comment frame is printed as one full string.
    if (const id3_frame *comment = id3_tag_findframe(tag, ID3_FRAME_COMMENT, 0)) {
        if (const id3_field *field = id3_frame_field(comment, 3))
            show_text("Comment", id3_field_getfullstring(field));
    }
}
