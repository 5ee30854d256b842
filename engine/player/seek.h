// engine/player/seek.h
// Seeks: the caller's thread posts a byte offset in intseek; the playback thread moves the
// input there and the published position with it. The first seek of a burst is performed at
// once; the requests that follow within half a second of it are collapsed into the last one,
// performed when that half second ends, so a slider being dragged does not make the playback
// thrash.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// The poll point of a frame (the control filter's): when a seek is due, drops what the output
// holds and the rest of the input buffer, moves the position, and answers MAD_FLOW_IGNORE, as
// the frame in hand belongs to the old position. Otherwise MAD_FLOW_CONTINUE, and a request
// held back by the window stays pending.
mad_flow seek_at_frame(player_state &player);

// Before an input read: moves the file to the target of seek_at_frame, or of a request that
// is due; a request held back by the window is waited for here. True when the read starts at
// a new offset, with the input buffer emptied.
bool seek_at_read(player_state &player);

// After the read that began at a seek target: libmad looks for the next frame without a word,
// and forgets the bit reservoir and the overlap of the old position.
void seek_resync(player_state &player, mad_stream &stream);

// Notes where the file's audio starts, from its first counted frame.
void seek_note_first_frame(player_state &player, const mad_stream &stream);

// The playing time at a byte offset of the file: from the seek table of a Xing header where
// there is one, else from the (average) bitrate, counted from where the audio starts.
mad_timer_t seek_time_at(const player_state &player, long long offset);
