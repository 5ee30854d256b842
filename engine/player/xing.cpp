// engine/player/xing.cpp
#include "engine/player/xing.h"

#include <cstring>
#include <initializer_list>

#include "engine/shared/seek_map.h"

namespace {

constexpr unsigned long XING_MAGIC = 0x58696E67;   // "Xing"
constexpr unsigned long INFO_MAGIC = 0x496E666F;   // "Info"
constexpr long HEADER_BYTES = 4;

// lame's extension after the header's fields: a 9-byte encoder name, 12 bytes of settings
// and levels, then the delay and the padding in 12 bits each.
constexpr unsigned int LAME_NAME_BYTES = 9;
constexpr unsigned int LAME_SETTINGS_BITS = 12 * 8;
constexpr unsigned int LAME_BITS = LAME_NAME_BYTES * 8 + LAME_SETTINGS_BITS + 24;

// Encoders that write lame's extension with a true delay and padding: lame itself and
// ffmpeg's libavcodec and libavformat.
bool lame_name(const char name[LAME_NAME_BYTES])
{
    for (const char *known : {"LAME", "Lavc", "Lavf"}) {
        if (std::memcmp(name, known, 4) == 0)
            return true;
    }
    return false;
}

void lame_parse(xing &xing, mad_bitptr ptr, unsigned int bitlen)
{
    xing.has_lame = 0;
    if (bitlen < LAME_BITS)
        return;
    char name[LAME_NAME_BYTES];
    for (char &letter : name)
        letter = static_cast<char>(mad_bit_read(&ptr, 8));
    if (!lame_name(name))
        return;
    mad_bit_skip(&ptr, LAME_SETTINGS_BITS);
    xing.delay = static_cast<unsigned int>(mad_bit_read(&ptr, 12));
    xing.padding = static_cast<unsigned int>(mad_bit_read(&ptr, 12));
    xing.has_lame = 1;
}

// Bytes of layer III side information after the header (and its CRC word, if any).
long side_info_bytes(const mad_header &header)
{
    bool mono = header.mode == MAD_MODE_SINGLE_CHANNEL;
    if (header.flags & MAD_FLAG_LSF_EXT)
        return mono ? 9 : 17;
    return mono ? 17 : 32;
}

}   // namespace

int xing_parse(xing &xing, mad_bitptr ptr, unsigned int bitlen)
{
    xing.flags = 0;
    xing.has_lame = 0;
    if (bitlen < 64)
        return -1;
    unsigned long magic = mad_bit_read(&ptr, 32);
    if (magic != XING_MAGIC && magic != INFO_MAGIC)
        return -1;
    xing.constant = magic == INFO_MAGIC;
    unsigned long flags = mad_bit_read(&ptr, 32);
    bitlen -= 64;

    // Each field is present only when its flag is set, and only read when its bits are
    // really there: a header cut short counts as no header at all.
    if (flags & XING_FRAMES) {
        if (bitlen < 32)
            return -1;
        xing.frames = mad_bit_read(&ptr, 32);
        bitlen -= 32;
    }
    if (flags & XING_BYTES) {
        if (bitlen < 32)
            return -1;
        xing.bytes = mad_bit_read(&ptr, 32);
        bitlen -= 32;
    }
    if (flags & XING_TOC) {
        if (bitlen < 800)
            return -1;
        for (unsigned char &entry : xing.toc)
            entry = static_cast<unsigned char>(mad_bit_read(&ptr, 8));
        bitlen -= 800;
    }
    if (flags & XING_SCALE) {
        if (bitlen < 32)
            return -1;
        xing.scale = mad_bit_read(&ptr, 32);
        bitlen -= 32;
    }
    xing.flags = flags;
    lame_parse(xing, ptr, bitlen);
    return 0;
}

// The header sits in the frame's main data, where libmad's ancillary pointer is. Encoders
// writing a CRC-protected stream put it where it would be without the CRC word, two bytes
// earlier (over the end of the side information), so a protected frame is read there too.
int xing_parse_frame(xing &xing, const mad_stream &stream, const mad_header &header)
{
    if (xing_parse(xing, stream.anc_ptr, stream.anc_bitlen) == 0)
        return 0;
    if (header.layer != MAD_LAYER_III || !(header.flags & MAD_FLAG_PROTECTION))
        return -1;
    const unsigned char *at = stream.this_frame + HEADER_BYTES + side_info_bytes(header);
    if (stream.this_frame == nullptr || stream.next_frame <= at)
        return -1;
    mad_bitptr ptr;
    mad_bit_init(&ptr, at);
    return xing_parse(xing, ptr, static_cast<unsigned int>(stream.next_frame - at) * 8);
}

bool xing_header_frame(const unsigned char *frame, const unsigned char *end, const mad_header &header)
{
    if (header.layer != MAD_LAYER_III || frame == nullptr || end <= frame)
        return false;
    const unsigned char *side_info = frame + HEADER_BYTES;
    // The header follows the side information; in a protected frame lame puts it where it
    // would be without the CRC word (see xing_parse_frame), others after it.
    for (long crc : {0L, 2L}) {
        const unsigned char *at = side_info + crc + side_info_bytes(header);
        if (crc != 0 && !(header.flags & MAD_FLAG_PROTECTION))
            break;
        if (end - at < 8)
            continue;
        xing found{};
        mad_bitptr ptr;
        mad_bit_init(&ptr, at);
        if (xing_parse(found, ptr, static_cast<unsigned int>(end - at) * 8) == 0)
            return true;
    }
    return false;
}

double xing_time_percent(const xing &xing, double byte_share)
{
    return toc_time_percent(xing.toc, byte_share);
}
