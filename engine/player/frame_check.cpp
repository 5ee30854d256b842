// engine/player/frame_check.cpp
#include "engine/player/frame_check.h"

#include <cstring>

namespace {

// Bits of a frame header's second and third bytes (ISO 11172-3, 2.4.1.3).
constexpr unsigned char SYNC_LOW_BITS = 0xE0;      // last three of the eleven sync bits
constexpr unsigned char VERSION_AND_LAYER = 0x1E;  // version (2 bits) and layer (2 bits)
constexpr unsigned char VERSION_RESERVED = 0x08;   // version bits 01
constexpr unsigned char LAYER_BITS = 0x06;         // 00 is reserved
constexpr unsigned char BITRATE_BITS = 0xF0;       // index 0 free format, 15 not allowed
constexpr unsigned char RATE_BITS = 0x0C;          // sample rate index; 3 is reserved

bool is_header(const unsigned char *bytes)
{
    return bytes[0] == 0xFF && (bytes[1] & SYNC_LOW_BITS) == SYNC_LOW_BITS &&
           (bytes[1] & 0x18) != VERSION_RESERVED && (bytes[1] & LAYER_BITS) != 0 &&
           (bytes[2] & BITRATE_BITS) != BITRATE_BITS && (bytes[2] & RATE_BITS) != RATE_BITS;
}

bool free_format(const unsigned char *bytes) { return (bytes[2] & BITRATE_BITS) == 0; }

// The frame ends where the file does: only the guard bytes follow it.
bool ends_file(const mad_stream &stream, bool at_end)
{
    return at_end && stream.bufend - stream.next_frame == MAD_BUFFER_GUARD;
}

// A tag starts at bytes: ID3v1 ("TAG", which ends a file), ID3v2 ("ID3"), APEv2.
bool tag_at(const unsigned char *bytes, const unsigned char *end)
{
    const auto starts = [&](const char *word, long length) {
        return end - bytes >= length && std::memcmp(bytes, word, length) == 0;
    };
    return starts("TAG", 3) || starts("ID3", 3) || starts("APETAGEX", 8);
}

// RIFF/WAVE layout: "RIFF", size, "WAVE", then chunks of a 4-byte name, a little-endian
// 4-byte size and the body, padded to an even length. The format chunk "fmt " starts with
// the 16-bit format tag.
constexpr unsigned long RIFF_HEADER_BYTES = 12;
constexpr unsigned long CHUNK_HEADER_BYTES = 8;
constexpr unsigned int FORMAT_MPEG = 0x50;          // MPEG-1 layer I or II
constexpr unsigned int FORMAT_MPEGLAYER3 = 0x55;

unsigned long little_endian(const unsigned char *bytes, int count)
{
    unsigned long value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

}   // namespace

bool frame_headers_agree(const unsigned char *current, const unsigned char *next)
{
    return is_header(current) && is_header(next) &&
           (current[1] & VERSION_AND_LAYER) == (next[1] & VERSION_AND_LAYER) &&
           (current[2] & RATE_BITS) == (next[2] & RATE_BITS) && free_format(current) == free_format(next);
}

bool frame_check_found(mad_stream &stream, bool at_end)
{
    if (stream.next_frame > stream.this_frame && stream.bufend - stream.next_frame >= 4 &&
        frame_headers_agree(stream.this_frame, stream.next_frame))
        return true;
    if (stream.next_frame > stream.this_frame && is_header(stream.this_frame) &&
        (ends_file(stream, at_end) || tag_at(stream.next_frame, stream.bufend)))
        return true;
    // As libmad does itself when no sync word follows a frame: search on from the next byte.
    stream.next_frame = stream.this_frame + 1;
    stream.sync = 0;
    return false;
}

bool riff_of_other_audio(const unsigned char *data, unsigned long length)
{
    if (length < RIFF_HEADER_BYTES || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    unsigned long at = RIFF_HEADER_BYTES;
    while (length - at >= CHUNK_HEADER_BYTES + 2) {
        unsigned long size = little_endian(data + at + 4, 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            unsigned long format = little_endian(data + at + CHUNK_HEADER_BYTES, 2);
            return format != FORMAT_MPEG && format != FORMAT_MPEGLAYER3;
        }
        if (size > length - at - CHUNK_HEADER_BYTES)
            return false;
        at += CHUNK_HEADER_BYTES + size + (size & 1);
    }
    return false;
}

const char *other_audio_container(const unsigned char *data, unsigned long length)
{
    if (riff_of_other_audio(data, length))
        return "a RIFF WAVE file of another format";
    if (length >= 4 && std::memcmp(data, "fLaC", 4) == 0)
        return "a FLAC file";
    if (length >= 4 && std::memcmp(data, "OggS", 4) == 0)
        return "an Ogg file";
    return nullptr;
}
