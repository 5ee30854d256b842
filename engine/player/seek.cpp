// engine/player/seek.cpp
#include "engine/player/seek.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "engine/player/frame_count.h"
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
    // The table of a header whose counts the file does not bear out maps only a part of it.
    map.has_toc = (info.flags & XING_TOC) && info.agrees && mad_timer_sign(stats.total_time) > 0;
    map.total_ms = map.has_toc ? mad_timer_count(stats.total_time, MAD_UNITS_MILLISECONDS) : 0;
    std::memcpy(map.toc, info.toc, sizeof map.toc);
    map.bytes_per_second = average_bytes_per_second(stats);
    return map;
}

// The map, with the frame in hand's bitrate when no frame has been played yet.
seek_map map_with_rate(const player_state &player, const mad_header &frame)
{
    seek_map map = map_of(player);
    if (map.bytes_per_second == 0)
        map.bytes_per_second = frame.bitrate / 8;   // bit/s to bytes per second
    return map;
}

mad_timer_t timer_of_ms(int32_t ms)
{
    mad_timer_t time = mad_timer_zero;
    mad_timer_set(&time, static_cast<unsigned long>(ms) / 1000, static_cast<unsigned long>(ms) % 1000, 1000);
    return time;
}

long long file_size(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size) : -1;
}

// True when a bitrate change has been heard in this file: the played frames' bitrates do not
// all equal the last one.
bool bitrate_varies(const stats_group &stats)
{
    return stats.vbr_frames != 0 && stats.vbr_rate != stats.bitrate * stats.vbr_frames;
}

// The offset at a time from the map alone: the seek table where there is one, else the
// (average) bytes per second.
int64_t offset_by_map(const seek_map &map, int32_t ms)
{
    const long long start = std::max(0LL, map.audio_start);
    double into;
    if (map.has_toc && map.total_ms > 0) {
        double percent = std::min(99.999, 100.0 * ms / map.total_ms);
        auto whole = static_cast<int>(percent);
        double from = map.toc[whole];
        double to = whole < 99 ? map.toc[whole + 1] : 256;
        into = (from + (to - from) * (percent - whole)) / 256 * map.toc_bytes;
    } else {
        into = static_cast<double>(map.bytes_per_second) * ms / 1000;   // bytes per second by ms
    }
    return start + static_cast<int64_t>(into);
}

}   // namespace

mad_timer_t seek_time_at(const player_state &player, long long offset)
{
    return seek_map_time(map_of(player), offset);
}

seek_landing seek_landing_at_byte(const player_state &player, int64_t target, const mad_header &frame)
{
    return {target, seek_map_time(map_with_rate(player, frame), target)};
}

seek_landing seek_landing_at_time(const player_state &player, int32_t ms, const mad_header &frame,
                                  frame_count_stop stop)
{
    const seek_map map = map_with_rate(player, frame);
    const long long size = file_size(player.input.fd);
    if (size < 0)
        return {-1, mad_timer_zero};
    if (map.has_toc && ms >= map.total_ms)
        return {size, player.stats.total_time};
    const mad_timer_t target = timer_of_ms(ms);
    // The table's bytes are 1/256 of the file apart: too coarse to hear a frame by. Counting
    // the frames' headers is exact, and reads only the bytes of one header per frame.
    const xing &info = player.input.xing_info;
    const bool counted = mad_timer_sign(player.stats.counted_time) > 0;
    if (map.has_toc || counted || !bitrate_varies(player.stats) || (info.flags != 0 && !info.agrees)) {
        frame_landing landing = frame_count_to(player.input.fd, std::max(0LL, map.audio_start), target, stop);
        if (landing.stopped)
            return {-1, mad_timer_zero};
        if (landing.at_end)
            return {size, landing.time};
        if (landing.offset >= 0)
            return {landing.offset, landing.time, landing.lead_in};
        // The count met bytes that are no frame: the map, as a seek by byte would.
    }
    seek_map by_average = map;
    const stats_group &stats = player.stats;
    if (!map.has_toc && stats.vbr_frames != 0)
        by_average.bytes_per_second = stats.vbr_rate * 125 / stats.vbr_frames;   // kbit/s to bytes per second
    const int64_t offset = offset_by_map(by_average, ms);
    return {std::min<int64_t>(offset, size), target};
}

void seek_move_position(player_state &player, const seek_landing &landing, const mad_header &frame)
{
    mad_timer_t decoded = player.stats.global_timer;
    mad_timer_negate(&decoded);
    player.seek.shift = landing.time;
    // The gapless window counts every frame decoded, the lead-in's too: it goes on from the
    // lead-in's first frame, which starts that much before the landing's time.
    mad_timer_t first_decoded = landing.lead_in;
    mad_timer_negate(&first_decoded);
    mad_timer_add(&first_decoded, landing.time);
    gapless_move(player.gapless, first_decoded, frame);
    mad_timer_add(&player.seek.shift, decoded);
    player.seek.lead_in = landing.lead_in;
    player.seek.lead_in_frame = 0;
}

bool seek_lead_in_frame(player_state &player, const mad_header &header)
{
    seek_group &seek = player.seek;
    seek.lead_in_frame = mad_timer_sign(seek.lead_in) > 0;
    if (seek.lead_in_frame) {
        // Counted and not heard: the shift takes it back, so the position stays put.
        mad_timer_t back = header.duration;
        mad_timer_negate(&back);
        mad_timer_add(&seek.lead_in, back);
        mad_timer_add(&seek.shift, back);
    }
    return seek.lead_in_frame != 0;
}

void seek_note_first_frame(player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    player.seek.audio_start = input.data_offset < 0 ? -1 : input.data_offset + (stream.this_frame - input.data);
}

void seek_publish_map(const player_state &player) { seek_map_publish(map_of(player)); }
