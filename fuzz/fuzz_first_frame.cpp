// fuzz/fuzz_first_frame.cpp
// The start of a stream: Xing parsing, tags met in the stream (the listing a run makes when
// the file cannot be read through libid3tag's file interface), the first-frame step and the
// VBR accounting. The first byte sets how much of the stream sits in the decoder's buffer
// (the rest stays in the file, where a tag cut by the buffer end is read from), the second
// the status line's verbosity and mode.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <id3tag.h>
#include <mad.h>

#include "engine/player/decode.h"
#include "engine/player/id3_listing.h"
#include "engine/player/player_state.h"
#include "engine/player/status.h"
#include "engine/player/xing.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t HEADER_BYTES = 2;
constexpr int MAX_FRAMES = 64;

void parse_xing(const uint8_t *data, std::size_t size)
{
    mad_bitptr ptr;
    mad_bit_init(&ptr, data);
    xing info{};
    xing_parse(info, ptr, static_cast<unsigned int>(std::min<std::size_t>(size * 8, UINT_MAX)));
}

void list_tag(const uint8_t *data, std::size_t size)
{
    id3_tag_query(data, static_cast<id3_length_t>(size));
    id3_tag *tag = id3_tag_parse(data, static_cast<id3_length_t>(size));
    id3_show(tag);
    if (tag != nullptr)
        id3_tag_delete(tag);
}

// libmad's synchronous loop, over a buffer that holds only the start of the stream.
void decode_start(player_state &player, mad_stream &stream)
{
    mad_frame frame;
    mad_synth synth;
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    for (int n = 0; n < MAX_FRAMES; ++n) {
        if (mad_header_decode(&frame.header, &stream) == -1) {
            if (!MAD_RECOVERABLE(stream.error))
                break;
            if (on_error(&player, &stream, &frame) == MAD_FLOW_STOP)
                break;
            continue;
        }
        mad_flow flow = on_header(&player, &frame.header);
        if (flow == MAD_FLOW_STOP)
            break;
        if (flow == MAD_FLOW_IGNORE)
            continue;
        if (mad_frame_decode(&frame, &stream) == -1) {
            if (!MAD_RECOVERABLE(stream.error))
                break;
            flow = on_error(&player, &stream, &frame);
            if (flow == MAD_FLOW_STOP)
                break;
            if (flow != MAD_FLOW_IGNORE)
                continue;
        }
        flow = on_filter(&player, &stream, &frame);
        if (flow == MAD_FLOW_STOP)
            break;
        if (flow == MAD_FLOW_IGNORE)
            continue;
        mad_synth_frame(&synth, &frame);
        if (on_output(&player, &frame.header, &synth.pcm) != MAD_FLOW_CONTINUE)
            break;
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
}

// The accounting and estimates with bitrates straight from the input.
void account_rates(const uint8_t *data, std::size_t size, unsigned long total_bytes)
{
    stats_group stats{};
    stats.total_bytes = total_bytes;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 512); ++i) {
        vbr_account(stats, data[i] * 2u);
        average_bitrate(stats);
        estimated_total(stats);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < HEADER_BYTES)
        return 0;
    std::size_t window = 16 + data[0] * 16u;
    uint8_t mode = data[1];
    data += HEADER_BYTES;
    size -= HEADER_BYTES;
    window = std::min(window, size);

    parse_xing(data, size);
    list_tag(data, size);
    account_rates(data, size, size);

    // The part of the stream beyond the buffer is what the file still holds.
    memory_file rest(data + window, size - window);
    player_state player;
    player_init(player);
    player.verbose_level = (mode & 1) ? 1 : 0;
    player.option_flags = OPTION_STREAMID3;
    player.stats.show_mode = (mode >> 1) % 3;
    player.stats.total_bytes = size;
    player.output.module = null_output;
    player.input.fd = rest.fd;

    std::vector<unsigned char> buffer(data, data + window);
    buffer.resize(window + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_stream_init(&stream);
    mad_stream_buffer(&stream, buffer.data(), buffer.size());
    decode_start(player, stream);
    update_status(player, nullptr, true);
    mad_stream_finish(&stream);
    player_finish(player);
    return 0;
}
