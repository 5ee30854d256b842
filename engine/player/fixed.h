// engine/player/fixed.h
// Fixed-point helpers for mad_fixed_t samples (28 fraction bits).
#pragma once

#include <cstdint>

#include <mad.h>

// (a × b) >> 28 on a 64-bit product.
inline mad_fixed_t fixed_mul(mad_fixed_t a, mad_fixed_t b)
{
    return static_cast<mad_fixed_t>((static_cast<int64_t>(a) * b) >> MAD_F_FRACBITS);
}

// The count of timer in units of rate (Hz); rates are libmad's sample-rate units.
inline long timer_samples(mad_timer_t timer, unsigned int rate)
{
    return mad_timer_count(timer, static_cast<mad_units>(rate));
}
