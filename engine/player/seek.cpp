// engine/player/seek.cpp
#include "engine/player/seek.h"

#include <algorithm>
#include <cstring>

#include "engine/player/gapless.h"
#include "engine/player/status.h"
#include "engine/shared/seek_map.h"

namespace {

seek_map map_of(const player_state &player)
{
    const stats_group &stats = player.stats;
    const xing &info = player.input.xing_info;
    seek_map map{};
    map.audio_start = player.seek.audio_start;
    map.toc_bytes = (info.flags & XING_BYTES) ? info.bytes : stats.total_bytes;
    map.has_toc = (info.flags & XING_TOC) && mad_timer_sign(stats.total_time) > 0;
    map.total_ms = map.has_toc ? mad_timer_count(stats.total_time, MAD_UNITS_MILLISECONDS) : 0;
    std::memcpy(map.toc, info.toc, sizeof map.toc);
    map.bytes_per_second = average_bytes_per_second(stats);
    return map;
}

}   // namespace

mad_timer_t seek_time_at(const player_state &player, long long offset)
{
    return seek_map_time(map_of(player), offset);
}

void seek_move_position(player_state &player, int64_t target, const mad_header &frame)
{
    mad_timer_t decoded = player.stats.global_timer;
    mad_timer_negate(&decoded);
    seek_map map = map_of(player);
    if (map.bytes_per_second == 0)
        map.bytes_per_second = frame.bitrate / 8;   // bit/s to bytes per second
    player.seek.shift = seek_map_time(map, target);
    gapless_move(player.gapless, player.seek.shift, frame);
    mad_timer_add(&player.seek.shift, decoded);
}

void seek_note_first_frame(player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    player.seek.audio_start = input.data_offset < 0 ? -1 : input.data_offset + (stream.this_frame - input.data);
}

void seek_publish_map(const player_state &player) { seek_map_publish(map_of(player)); }
