// engine/player/filters.h
// The frame filter chain and its routines. Filters work on a decoded frame's subband samples
// before synthesis; each answers a libmad flow code, and the chain stops at the first routine
// that answers anything but MAD_FLOW_CONTINUE.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

enum filter_flag {
    FILTER_OWNS_DATA = 0x1,   // the node's data is freed with the chain
};

// Puts a node at the head of the chain (so nodes run in reverse order of creation).
// Answers 0, or -1 when no memory is left.
int filter_chain_add(frame_filter *&chain, mad_flow (*routine)(void *, mad_frame *), void *data,
                     int flags);

mad_flow filter_chain_run(frame_filter *chain, mad_frame *frame);

void filter_chain_free(frame_filter *chain);

// Replaces the left channel by the mean of both and marks the frame single channel.
mad_flow mono_filter(void *data, mad_frame *frame);

// Scales every subband by its entry in a gain table of 2 channels × 32 subbands.
mad_flow gain_filter(void *data, mad_frame *frame);

// Fades the start of each file in over fade_in_time. Data: the player_state.
mad_flow fade_in_filter(void *data, mad_frame *frame);

// Builds the run's chain from the options: fade-in, gain, then mono mix (which therefore
// runs first). Answers 0, or -1 after reporting a lack of memory.
int filter_chain_build(player_state &player);
