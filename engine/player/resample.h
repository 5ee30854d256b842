// engine/player/resample.h
// Linear resampler, one state per channel, used when an output module answers a rate more
// than 6 % away from the stream's.
#pragma once

#include <mad.h>

// Largest output of one block per channel: a 1152-sample frame resampled 3:1.
constexpr unsigned int RESAMPLE_MAX_SAMPLES = 3456;

struct resample_state {
    mad_fixed_t ratio;   // input rate / output rate, 28 fraction bits
    mad_fixed_t step;    // fractional position carried between blocks (negative: pending point)
    mad_fixed_t last;    // last input sample of the previous block
};

// Sets up state for in_rate to out_rate (Hz). Answers 0, or -1 when either rate is not one of
// the nine MPEG sample rates.
int resample_init(resample_state &state, unsigned int in_rate, unsigned int out_rate);

// Resamples count input samples into output, which holds capacity samples; the position
// between samples carries into the next block, so consecutive blocks join without a gap.
// Answers the number of samples written (never more than capacity).
unsigned int resample_block(resample_state &state, unsigned int count, const mad_fixed_t *input,
                            mad_fixed_t *output, unsigned int capacity);
