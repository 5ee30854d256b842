// engine/player/join.cpp
#include "engine/player/join.h"

#include "engine/shared/play_queue.h"

namespace {

// Samples of the run the output has played: those handed over less those it still holds.
unsigned long long heard_samples(const player_state &player, unsigned long delay)
{
    const unsigned long long sent = player.output.sent;
    return sent > delay ? sent - delay : 0;
}

void tell_heard(join_group &join)
{
    join.holding = 0;
    play_queue_set_result(join.entry, QUEUE_HEARD);
}

}   // namespace

void join_file_begin(player_state &player, int32_t entry, bool first)
{
    join_group &join = player.join;
    if (!first) {
        // A file shorter than what the output holds: it is taken as heard now, and the
        // answers move on to the next.
        if (join.holding && join.file_sent)
            tell_heard(join);
        // After a file that gave nothing, the boundary stays where the last sound ended.
        if (!join.holding) {
            join.previous_end = player.stats.global_timer;
            mad_timer_add(&join.previous_end, player.seek.shift);
            join.at = player.output.sent;
        }
        join.holding = 1;
        // The position counts from the file's own start.
        player.seek.shift = player.stats.global_timer;
        mad_timer_negate(&player.seek.shift);
    }
    join.entry = entry;
    join.opened = 0;
    join.file_sent = 0;
    join.have_header = 0;
}

void join_file_sends(player_state &player)
{
    join_group &join = player.join;
    if (join.file_sent)
        return;
    join.file_sent = 1;
    if (!join.holding)
        play_queue_set_result(join.entry, QUEUE_HEARD);
}

void join_file_end(player_state &player)
{
    const join_group &join = player.join;
    if (join.file_sent || player.next_action == NEXT_STOP)
        return;
    play_queue_set_result(join.entry, join.opened ? QUEUE_NO_AUDIO : QUEUE_NOT_OPENED);
}

bool join_still_holding(player_state &player, unsigned long delay)
{
    join_group &join = player.join;
    if (!join.holding)
        return false;
    if (!join.file_sent || heard_samples(player, delay) < join.at)
        return true;
    tell_heard(join);
    return false;
}

mad_timer_t join_previous_position(const player_state &player, unsigned long delay)
{
    const join_group &join = player.join;
    mad_timer_t position = join.previous_end;
    const unsigned long long heard = heard_samples(player, delay);
    if (heard < join.at && player.output.out_rate != 0) {
        mad_timer_t unheard = mad_timer_zero;
        mad_timer_set(&unheard, 0, static_cast<unsigned long>(join.at - heard), player.output.out_rate);
        mad_timer_negate(&unheard);
        mad_timer_add(&position, unheard);
    }
    return mad_timer_sign(position) < 0 ? mad_timer_zero : position;
}

void join_run_end(player_state &player)
{
    if (player.join.holding && player.join.file_sent && player.next_action != NEXT_STOP)
        tell_heard(player.join);
}
