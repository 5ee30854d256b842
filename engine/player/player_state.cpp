// engine/player/player_state.cpp
#include "engine/player/player_state.h"

#include <cstdlib>
#include <cstring>

#include "engine/player/filters.h"

void player_init(player_state &player)
{
    // The memset gives every field zero, pointers and flags included; the assignments after it set
    // only the fields whose starting value differs, timers to mad_timer_zero explicitly.
    std::memset(static_cast<void *>(&player), 0, sizeof player);
    player.repeat_count = 1;
    player.start_time = mad_timer_zero;
    player.stop_time = mad_timer_zero;
    player.fade_in_time = mad_timer_zero;
    player.fade_out_time = mad_timer_zero;
    player.gap_time = mad_timer_zero;
    player.input.fd = -1;
    player.output.dither_mode = 1;
    player.output.gain = MAD_F_ONE;
    player.output.volume_sent = -1;
    player.stats.total_time = mad_timer_zero;
    player.stats.global_timer = mad_timer_zero;
    player.stats.absolute_timer = mad_timer_zero;
    player.stats.play_timer = mad_timer_zero;
    // As unsigned long, -1 is the largest value, so no real frame number matches it: no error has
    // been reported yet.
    player.stats.error_frame = static_cast<unsigned long>(-1);
    player.seek.shift = mad_timer_zero;
    // -1: the file offset of the first audio frame is not known yet.
    player.seek.audio_start = -1;
}

void player_finish(player_state &player)
{
    filter_chain_free(player.output.filters);
    // Both pointers are reset to none so the record keeps no pointer to freed memory.
    player.output.filters = nullptr;
    std::free(player.output.resample_buffer);
    player.output.resample_buffer = nullptr;
}
