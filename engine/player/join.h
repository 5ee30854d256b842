// engine/player/join.h
// One file into the next within a run. The output stays open (unless the format changes)
// and the next file's samples follow the last of the one before; what the caller's thread
// reads (position, length, the stream's values, the seek map) stays the previous file's
// until the next file's first sample is heard: counted in samples handed to the output, less
// those the output holds unplayed.
#pragma once

#include <cstdint>

#include <mad.h>

#include "engine/player/player_state.h"

// A file of the run begins: entry 0 is the run's own, else its number in the queue. From
// the second file on, the answers are held and its position counts from its own start.
void join_file_begin(player_state &player, int32_t entry, bool first);

// The file's first samples are about to reach the output.
void join_file_sends(player_state &player);

// The file has ended: one that gave the output nothing is told as failed, unless the run
// was closed.
void join_file_end(player_state &player);

// True while the answers are the previous file's. delay: samples the output holds unplayed.
// When the next file's first sample has been heard meanwhile, it answers false from now on
// and the file is told as heard.
bool join_still_holding(player_state &player, unsigned long delay);

// The position heard in the previous file while the answers are held (delay as above).
mad_timer_t join_previous_position(const player_state &player, unsigned long delay);

// The run has ended and the output was drained: the last file, if not told yet, was heard.
void join_run_end(player_state &player);
