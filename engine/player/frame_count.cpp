// engine/player/frame_count.cpp
#include "engine/player/frame_count.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

constexpr unsigned char BITRATE_BITS = 0xf0;   // of a header's third byte

// Bytes read at a time: many frames, so the count costs few reads.
constexpr size_t CHUNK_BYTES = 64 * 1024;

// The lead-in before a landing frame spans at least this many bytes: a layer III frame's main
// data may begin up to 511 bytes before its header, and the frame before it is needed for the
// overlap; with headers and side information in between, 1024 covers both.
constexpr long long LEAD_IN_BYTES = 1024;
constexpr unsigned int LEAD_IN_MAX = 15;   // frames; the ring below holds one more

// The last frames counted, for the lead-in.
struct counted_frame {
    long long offset;
    mad_timer_t time;
};

// kbit/s by bitrate index (1 to 14): MPEG-1 layers I, II, III, then MPEG-2 and 2.5 layer I,
// then their layers II and III.
constexpr unsigned int BITRATES[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

constexpr unsigned int MPEG1_RATES[3] = {44100, 48000, 32000};   // Hz, halved for MPEG-2, quartered for 2.5

// A buffered reader over the file from an offset, for headers that may straddle two reads.
struct header_reader {
    int fd;
    frame_count_stop stop;
    std::vector<unsigned char> chunk = std::vector<unsigned char>(CHUNK_BYTES);
    long long chunk_offset = -1;   // file offset of chunk[0]
    size_t chunk_length = 0;
    bool stopped = false;

    // The 4 bytes at offset into header; false when the file ends before them, or the count
    // was asked to stop (stopped).
    bool read_header(long long offset, unsigned char header[4])
    {
        if (chunk_offset < 0 || offset < chunk_offset || offset + 4 > chunk_offset + static_cast<long long>(chunk_length)) {
            if (stop.asked != nullptr && stop.asked(stop.context)) {
                stopped = true;
                return false;
            }
            ssize_t count;
            do
                count = pread(fd, chunk.data(), chunk.size(), offset);
            while (count < 0 && errno == EINTR);
            chunk_offset = offset;
            chunk_length = count < 0 ? 0 : static_cast<size_t>(count);
            if (chunk_length < 4)
                return false;
        }
        std::memcpy(header, chunk.data() + (offset - chunk_offset), 4);
        return true;
    }
};

// The landing frame's lead-in, from the ring of the frames counted before it.
void lead_in(frame_landing &landing, const counted_frame ring[LEAD_IN_MAX + 1], unsigned long counted)
{
    const long long landing_offset = landing.offset;
    unsigned int &frames = landing.lead_in_frames;
    while (frames < LEAD_IN_MAX && frames < counted && landing_offset - landing.offset < LEAD_IN_BYTES) {
        ++frames;
        landing.offset = ring[(counted - frames) % (LEAD_IN_MAX + 1)].offset;
        landing.lead_in = landing.time;
        mad_timer_t from = ring[(counted - frames) % (LEAD_IN_MAX + 1)].time;
        mad_timer_negate(&from);
        mad_timer_add(&landing.lead_in, from);
    }
}

}   // namespace

frame_size frame_size_of(const unsigned char header[4])
{
    const frame_size none{0, 0, 0};
    if (header[0] != 0xff || (header[1] & 0xe0) != 0xe0)
        return none;
    const unsigned int version = (header[1] >> 3) & 3;   // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const unsigned int layer = 4 - ((header[1] >> 1) & 3);   // 4 is the reserved code
    const unsigned int bitrate_index = header[2] >> 4;
    const unsigned int rate_index = (header[2] >> 2) & 3;
    const unsigned int padding = (header[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
        return none;
    const bool mpeg1 = version == 3;
    const unsigned int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const unsigned long bitrate = BITRATES[table][bitrate_index] * 1000UL;   // bit/s
    const unsigned int rate = MPEG1_RATES[rate_index] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    if (layer == 1)
        return {(12 * bitrate / rate + padding) * 4, 384, rate};
    // Layer III of MPEG-2 and 2.5 has half the samples per frame, and so half the bytes.
    const unsigned int samples = layer == 3 && !mpeg1 ? 576 : 1152;
    return {samples / 8 * bitrate / rate + padding, samples, rate};
}

frame_landing frame_count_to(int fd, long long start, mad_timer_t target, frame_count_stop stop)
{
    header_reader reader{fd, stop};
    frame_landing landing{start, mad_timer_zero, mad_timer_zero, 0, false, false, false};
    counted_frame ring[LEAD_IN_MAX + 1];
    unsigned long counted = 0;
    unsigned char first_bitrate = 0;
    unsigned char header[4];
    for (;;) {
        if (!reader.read_header(landing.offset, header)) {
            if (reader.stopped) {
                landing.offset = -1;
                landing.stopped = true;
                return landing;
            }
            landing.at_end = true;   // the stream ends before the time asked
            return landing;
        }
        const frame_size size = frame_size_of(header);
        if (size.bytes == 0 && std::memcmp(header, "TAG", 3) == 0) {
            landing.at_end = true;   // an ID3v1 tag closes the stream
            return landing;
        }
        if (size.bytes == 0) {
            landing.offset = -1;
            return landing;
        }
        if (counted == 0)
            first_bitrate = header[2] & BITRATE_BITS;
        else if ((header[2] & BITRATE_BITS) != first_bitrate)
            landing.bitrate_varies = true;
        mad_timer_t end = landing.time;
        mad_timer_t duration = mad_timer_zero;
        mad_timer_set(&duration, 0, size.samples, size.rate);
        mad_timer_add(&end, duration);
        if (mad_timer_compare(end, target) > 0) {
            lead_in(landing, ring, counted);
            return landing;
        }
        ring[counted++ % (LEAD_IN_MAX + 1)] = {landing.offset, landing.time};
        landing.time = end;
        landing.offset += static_cast<long long>(size.bytes);
    }
}
