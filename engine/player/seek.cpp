// engine/player/seek.cpp
#include "engine/player/seek.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "engine/api/shared_values.h"
#include "engine/player/filters.h"
#include "engine/player/status.h"

namespace {

// A seek closes the window for this long; the requests posted meanwhile end in one jump to
// the last of them.
constexpr long long SEEK_WINDOW_MS = 500;

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes a pending request when it is due, clearing it in the same step. While the window is
// open the request stays, unless wait is set: then its end is waited for.
int64_t take_request(player_state &player, bool wait)
{
    if (get(shared.intseek) == 0)
        return 0;
    long long now = now_ms();
    if (now < player.seek.window_end_ms) {
        if (!wait)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(player.seek.window_end_ms - now));
    }
    int64_t target = shared.intseek.exchange(0, std::memory_order_relaxed);
    player.seek.window_end_ms = now_ms() + SEEK_WINDOW_MS;
    return target;
}

}   // namespace

mad_timer_t seek_time_at(const player_state &player, long long offset)
{
    const stats_group &stats = player.stats;
    const xing &info = player.input.xing_info;
    long long start = std::max(0LL, player.seek.audio_start);
    auto into = static_cast<unsigned long>(std::max(0LL, offset - start));
    unsigned long bytes = (info.flags & XING_BYTES) ? info.bytes : stats.total_bytes;
    mad_timer_t time = mad_timer_zero;
    if ((info.flags & XING_TOC) && mad_timer_sign(stats.total_time) > 0 && bytes != 0) {
        double percent = xing_time_percent(info, std::min(1.0, static_cast<double>(into) / bytes));
        auto ms = static_cast<unsigned long>(mad_timer_count(stats.total_time, MAD_UNITS_MILLISECONDS) * percent / 100);
        mad_timer_set(&time, ms / 1000, ms % 1000, 1000);
    } else if (unsigned long per_second = average_bytes_per_second(stats); per_second != 0) {
        mad_timer_set(&time, 0, into, per_second);
    }
    return time;
}

namespace {

// From here on the position counts on from the target's time.
void move_position(player_state &player, int64_t target)
{
    mad_timer_t decoded = player.stats.global_timer;
    mad_timer_negate(&decoded);
    player.seek.shift = seek_time_at(player, target);
    mad_timer_add(&player.seek.shift, decoded);
}

bool seekable(int fd) { return lseek(fd, 0, SEEK_CUR) >= 0; }

}   // namespace

mad_flow seek_at_frame(player_state &player)
{
    int64_t target = take_request(player, false);
    input_group &input = player.input;
    if (target <= 0 || input.decoder == nullptr || !seekable(input.fd))
        return MAD_FLOW_CONTINUE;
    output_stop(player, 1);
    // libmad asks for input at its next step; on_input keeps nothing of this buffer.
    mad_stream &stream = input.decoder->sync->stream;
    stream.next_frame = stream.bufend;
    stream.skiplen = 0;
    input.at_end = 0;
    player.seek.target = target;
    move_position(player, target);
    update_status(player, nullptr, false);
    return MAD_FLOW_IGNORE;
}

bool seek_at_read(player_state &player)
{
    int64_t target = player.seek.target;
    player.seek.target = 0;
    bool asked_here = target == 0;
    if (asked_here)
        target = take_request(player, true);
    if (target <= 0 || lseek(player.input.fd, target, SEEK_SET) < 0)
        return false;
    if (asked_here)
        move_position(player, target);
    player.input.length = 0;
    player.seek.resync = 1;
    return true;
}

void seek_resync(player_state &player, mad_stream &stream)
{
    if (!player.seek.resync)
        return;
    player.seek.resync = 0;
    stream.sync = 0;
    stream.md_len = 0;
    if (mad_decoder *decoder = player.input.decoder; decoder != nullptr && decoder->sync != nullptr) {
        mad_frame_mute(&decoder->sync->frame);
        mad_synth_mute(&decoder->sync->synth);
    }
}

void seek_note_first_frame(player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    player.seek.audio_start = input.data_offset < 0 ? -1 : input.data_offset + (stream.this_frame - input.data);
}
