// engine/player/seek.h
// Where a seek lands in time. The transport (engine/player/transport.h) decides when a seek
// is performed; these routines map the byte target to playing time and move the position.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// From here on the position counts on from the time at target (a byte offset of the file).
// frame: the frame in hand, whose bitrate maps the bytes when none has been played yet (a
// seek at the file's first frame).
void seek_move_position(player_state &player, int64_t target, const mad_header &frame);

// Notes where the file's audio starts, from its first counted frame.
void seek_note_first_frame(player_state &player, const mad_stream &stream);

// The playing time at a byte offset of the file: from the seek table of a Xing header where
// there is one, else from the (average) bitrate, counted from where the audio starts.
mad_timer_t seek_time_at(const player_state &player, long long offset);

// Publishes the file's seek map, so the caller's thread answers a target as this file maps it.
void seek_publish_map(const player_state &player);
