// engine/player/seek.h
// Where a seek lands in time. The transport (engine/player/transport.h) decides when a seek
// is performed; these routines find the byte to read from and the time it is heard at, and
// move the position there.
#pragma once

#include <cstdint>

#include <mad.h>

#include "engine/player/frame_count.h"
#include "engine/player/player_state.h"

// A seek's destination: the file offset the input moves to and the stream time heard from
// there on.
struct seek_landing {
    int64_t offset;     // -1: none this file can give
    mad_timer_t time;
    // Playing time of the frames from offset on that are decoded and not played, before the
    // one heard at time: they fill its bit reservoir and overlap (frame_count.h).
    mad_timer_t lead_in = mad_timer_zero;
};

// A seek to a byte offset of the file: its time from the seek table of a Xing header where
// there is one, else from the (average) bitrate. frame: the frame in hand, whose bitrate maps
// the bytes when none has been played yet (a seek at the file's first frame).
seek_landing seek_landing_at_byte(const player_state &player, int64_t target, const mad_header &frame);

// A seek to a time (ms, 0 or more): on the frame that holds it, found by counting the frames
// from the start of the audio, on a constant-bitrate file and on one with a Xing seek table
// (whose length also bounds the count); by the average bitrate on a variable-bitrate file
// without a table. Past the end: the end of the file. stop ends a count at once (offset -1).
seek_landing seek_landing_at_time(const player_state &player, int32_t ms, const mad_header &frame,
                                  frame_count_stop stop = {});

// From here on the position counts on from the landing's time, after its lead-in, in a
// stream of frames like frame.
void seek_move_position(player_state &player, const seek_landing &landing, const mad_header &frame);

// on_header, for each counted frame after the first: true when the frame belongs to a seek's
// lead-in, to be decoded and not played; the position stays where the seek landed meanwhile.
bool seek_lead_in_frame(player_state &player, const mad_header &header);

// Notes where the file's audio starts, from its first counted frame.
void seek_note_first_frame(player_state &player, const mad_stream &stream);

// The playing time at a byte offset of the file: from the seek table of a Xing header where
// there is one, else from the (average) bitrate, counted from where the audio starts.
mad_timer_t seek_time_at(const player_state &player, long long offset);

// Publishes the file's seek map, so the caller's thread answers a target as this file maps it.
void seek_publish_map(const player_state &player);
