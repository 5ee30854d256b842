// engine/player/status.cpp
#include "engine/player/status.h"

#include <cstdio>

#include <unistd.h>

#include "engine/player/join.h"
#include "engine/player/length_count.h"
#include "engine/shared/run_news.h"
#include "engine/shared/shared_values.h"

namespace {

// The status line's memory; only the playback thread uses it.
struct status_line_state {
    long last_shown = -1;   // second of the last line shown
};

status_line_state status_line;

constexpr int VBR_STEP = 128;   // a bitrate change is forgotten after 128 steady frames
constexpr int VBR_MAX = 512;

int32_t whole_seconds(mad_timer_t timer)
{
    return static_cast<int32_t>(mad_timer_count(timer, MAD_UNITS_SECONDS));
}

// The length a count of the frames found, once it has ended: exact, or none (the estimate
// stays). Either way the length answers are final then.
bool take_length_count(stats_group &stats)
{
    length_count_result counted{};
    if (!length_count_take(counted))
        return false;
    if (counted.counted) {
        stats.counted_time = counted.length;
        stats.counted_varies = counted.bitrate_varies ? 1 : 0;
    }
    stats.length_final = 1;
    return true;
}

// A caller may wait for the run's first frame or its final length ("runwait"): either that
// comes with this publication is news.
void publish(const stats_group &stats)
{
    const bool news = (get(published.intbitrate) == 0) != (stats.bitrate == 0) ||
                      get(published.length_final) != stats.length_final;
    put(published.intbitrate, static_cast<int32_t>(stats.bitrate));
    put(published.intavg_bitrate, static_cast<int32_t>(average_bitrate(stats)));
    put(published.intnsecs, static_cast<int32_t>(stats.nsecs));
    put(published.intvbr_rate, static_cast<int32_t>(stats.vbr_rate));
    put(published.intvbr_frames, static_cast<int32_t>(stats.vbr_frames));
    put(published.intvbr, stats.vbr);
    put(published.intmute_frame, static_cast<int32_t>(stats.mute_frame));
    put(published.interror_frame, static_cast<int32_t>(stats.error_frame));
    put(published.intplay_framecount, static_cast<int32_t>(stats.play_framecount));
    put(published.intabsolute_framecount, static_cast<int32_t>(stats.absolute_framecount));
    put(published.intglobal_framecount, static_cast<int32_t>(stats.global_framecount));
    put(published.intplay_timer, whole_seconds(stats.play_timer));
    put(published.intabsolute_timer, whole_seconds(stats.absolute_timer));
    put(published.intglobal_timer, whole_seconds(stats.global_timer));
    put(published.inttotal_time, whole_seconds(stats.total_time));
    // A count of the frames is only made where no header's length agrees with the file.
    const mad_timer_t length = mad_timer_sign(stats.counted_time) > 0 ? stats.counted_time : stats.total_time;
    published.total_ms.store(mad_timer_count(length, MAD_UNITS_MILLISECONDS), std::memory_order_relaxed);
    put(published.stream_vbr, mad_timer_sign(stats.total_time) != 0 || stats.counted_varies ? 1 : 0);
    put(published.length_final, stats.length_final);
    put(published.inttotal_bytes, saturated(static_cast<int64_t>(stats.total_bytes)));
    published.total_bytes.store(static_cast<int64_t>(stats.total_bytes), std::memory_order_relaxed);
    if (news)
        run_news_tell();
}

// MPEG version times 10, as the header's flags tell it.
int32_t mpeg_version(const mad_header &header)
{
    if (header.flags & MAD_FLAG_MPEG_2_5_EXT)
        return 25;
    return (header.flags & MAD_FLAG_LSF_EXT) ? 20 : 10;
}

const char *mode_name(mad_mode mode)
{
    switch (mode) {
    case MAD_MODE_SINGLE_CHANNEL: return "single channel";
    case MAD_MODE_DUAL_CHANNEL: return "dual channel";
    case MAD_MODE_JOINT_STEREO: return "joint stereo";
    case MAD_MODE_STEREO: return "stereo";
    }
    return "";
}

const char *joint_kind(const mad_header &header)
{
    if (header.mode != MAD_MODE_JOINT_STEREO)
        return "";
    switch (header.flags & (MAD_FLAG_MS_STEREO | MAD_FLAG_I_STEREO)) {
    case 0: return " (LR)";
    case MAD_FLAG_MS_STEREO: return " (MS)";
    case MAD_FLAG_I_STEREO: return " (I)";
    default: return " (MS+I)";
    }
}

// Samples per channel the output has accepted and not played yet. An output emptied by a
// seek holds nothing: a paused device's report (a corked stream's latency is not updated)
// would put the position short of the target until the resume.
unsigned long output_delay(player_state &player)
{
    output_group &output = player.output;
    if (output.module == nullptr || output.out_rate == 0 || output.emptied)
        return 0;
    output_request request = output_request_make(OUTPUT_DELAY);
    output.module(request);
    return request.delay.samples;
}

// The stream position being heard: the time decoded, moved by the seeks, less what the
// output has accepted and not played yet. Never below 0.
mad_timer_t heard_time(const player_state &player, unsigned long delay)
{
    mad_timer_t heard = player.stats.global_timer;
    mad_timer_add(&heard, player.seek.shift);
    if (delay != 0) {
        mad_timer_t waiting = mad_timer_zero;
        mad_timer_set(&waiting, 0, delay, player.output.out_rate);
        mad_timer_negate(&waiting);
        mad_timer_add(&heard, waiting);
    }
    return mad_timer_sign(heard) < 0 ? mad_timer_zero : heard;
}

void publish_header(const mad_header &header)
{
    put(published.intlayer, static_cast<int32_t>(header.layer) - 1);
    put(published.intversion, mpeg_version(header));
    put(published.intsamplerate, static_cast<int32_t>(header.samplerate));
    put(published.intmode, static_cast<int32_t>(header.mode));
}

// The next file of the run is heard from now on: its answers replace the previous file's.
void publish_joined_file(const player_state &player)
{
    if (player.join.have_header)
        publish_header(player.join.header);
    if (player.input.fd >= 0) {
        const off_t position = lseek(player.input.fd, 0, SEEK_CUR);
        if (position >= 0) {
            put(published.intposicao, saturated(position));
            published.position.store(position, std::memory_order_relaxed);
        }
    }
}

// The time shown at the start of the status line, by show_mode.
mad_timer_t status_time(const stats_group &stats, bool &negative)
{
    negative = false;
    if (stats.show_mode == 1)
        return stats.absolute_timer;
    if (stats.show_mode != 2)
        return stats.global_timer;
    mad_timer_t remaining = estimated_total(stats);
    mad_timer_negate(&remaining);
    mad_timer_add(&remaining, stats.absolute_timer);
    negative = mad_timer_sign(remaining) < 0;
    return mad_timer_abs(remaining);
}

void show_status(const stats_group &stats, const mad_header *header)
{
    bool negative;
    mad_timer_t shown = status_time(stats, negative);
    long seconds = mad_timer_count(shown, MAD_UNITS_SECONDS);
    char line[256];
    int used = std::snprintf(line, sizeof line, " %s%02ld:%02u:%02u", negative ? "-" : "",
                             seconds / 3600, static_cast<unsigned>(seconds / 60 % 60),
                             static_cast<unsigned>(seconds % 60));
    if (stats.status_label != nullptr) {
        std::snprintf(line + used, sizeof line - used, " %s", stats.status_label);
    } else if (header != nullptr) {
        static const char *const layers[] = {"", "I", "II", "III"};
        std::snprintf(line + used, sizeof line - used, " Layer %s, %s%u kbps%s, %u Hz, %s%s, %s",
                      layers[header->layer & 3], stats.vbr ? "VBR (avg " : "",
                      average_bitrate(stats), stats.vbr ? ")" : "", header->samplerate,
                      mode_name(header->mode), joint_kind(*header),
                      (header->flags & MAD_FLAG_PROTECTION) ? "CRC" : "no CRC");
    }
    std::fprintf(stderr, "%s\n", line);
}

}   // namespace

void vbr_account(stats_group &stats, unsigned int kbps)
{
    stats.vbr_rate += kbps;
    stats.vbr_frames += 1;
    if (stats.bitrate != 0 && stats.bitrate != kbps)
        stats.vbr += VBR_STEP;
    else
        stats.vbr -= 1;
    if (stats.vbr < 0)
        stats.vbr = 0;
    if (stats.vbr > VBR_MAX)
        stats.vbr = VBR_MAX;
    stats.bitrate = kbps;
}

unsigned int average_bitrate(const stats_group &stats)
{
    if (stats.vbr == 0 || stats.vbr_frames == 0)
        return stats.bitrate;
    return static_cast<unsigned int>((stats.vbr_rate * 2 / stats.vbr_frames + 1) / 2);
}

unsigned long average_bytes_per_second(const stats_group &stats)
{
    if (stats.vbr != 0 && stats.vbr_frames != 0)
        return stats.vbr_rate * 125 / stats.vbr_frames;
    return stats.bitrate * 125UL;   // kbit/s to bytes per second
}

mad_timer_t estimated_total(const stats_group &stats)
{
    if (mad_timer_sign(stats.total_time) != 0 || stats.total_bytes == 0)
        return stats.total_time;
    unsigned long per_second = average_bytes_per_second(stats);
    mad_timer_t total = mad_timer_zero;
    if (per_second != 0)
        mad_timer_set(&total, 0, stats.total_bytes, per_second);
    return total;
}

void update_status_counted_length(player_state &player)
{
    if (take_length_count(player.stats))
        update_status(player, nullptr, false);
}

void update_status(player_state &player, const mad_header *header, bool now)
{
    stats_group &stats = player.stats;
    take_length_count(stats);
    if (header != nullptr)
        vbr_account(stats, static_cast<unsigned int>(header->bitrate / 1000));
    const unsigned long delay = output_delay(player);
    // Across a join the answers stay the previous file's until the next one is heard.
    const bool was_holding = player.join.holding != 0;
    const bool holding = join_still_holding(player, delay);
    if (header != nullptr && holding) {
        player.join.header = *header;
        player.join.have_header = 1;
    } else if (header != nullptr) {
        publish_header(*header);
    }
    if (was_holding && !holding)
        publish_joined_file(player);
    const mad_timer_t heard = holding ? join_previous_position(player, delay) : heard_time(player, delay);
    stats.nsecs = mad_timer_count(heard, MAD_UNITS_SECONDS);
    published.heard_ms.store(mad_timer_count(heard, MAD_UNITS_MILLISECONDS), std::memory_order_relaxed);
    // The line is shown from the calls that know the frame (or a label), once per second.
    bool describable = header != nullptr || stats.status_label != nullptr;
    if (player.verbose_level > 0 && describable && (now || stats.nsecs != status_line.last_shown)) {
        status_line.last_shown = stats.nsecs;
        show_status(stats, header);
    }
    if (holding)
        put(published.intnsecs, static_cast<int32_t>(stats.nsecs));
    else
        publish(stats);
}
