// engine/output/pcm_mulaw.h
// G.711 µ-law: its rounding and its dither, which works on the µ-law scale and keeps error
// feedback state of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/output/pcm_rules.h"

// Read by pcm.cpp alone, where the encoders' loops are compiled in one unit: what is here keeps
// the internal linkage it would have in that file, so the compiler sees every caller.
namespace {

// G.711 µ-law works on a 14-bit magnitude; at 28 fraction bits one input step is 2^15 and the
// bias of 33 steps is 0x108000.
constexpr uint32_t MULAW_BIAS = 0x108000;
constexpr int MULAW_TOP = 0x7F;   // largest magnitude code: segment 7, mantissa 15

// The magnitude code (segment << 4 | mantissa) of a magnitude at 28 fraction bits: the segment
// is the position of the highest set bit of the biased magnitude (bit 20 is segment 0), the
// mantissa the four bits below it; past segment 7 it saturates. Biasing makes each code the
// one whose decoded level is nearest.
inline unsigned int mulaw_magnitude_code(uint32_t magnitude)
{
    uint32_t biased = magnitude + MULAW_BIAS;
    int segment = static_cast<int>(std::bit_width(biased)) - 21;
    if (segment > 7)
        return MULAW_TOP;
    return static_cast<unsigned int>(segment << 4) | ((biased >> (segment + 16)) & 0xF);
}

// G.711 sends every bit inverted; the sign bit is 1 for a positive sample.
inline int32_t mulaw_byte(unsigned int magnitude_code, bool negative)
{
    return static_cast<int32_t>(magnitude_code ^ (negative ? 0x7Fu : 0xFFu));
}

[[gnu::always_inline]] inline int32_t round_mulaw(mad_fixed_t sample, dither_work &, clip_work &figures)
{
    int64_t v = clip(sample, figures);
    return mulaw_byte(mulaw_magnitude_code(static_cast<uint32_t>(v < 0 ? -v : v)), v < 0);
}

// A clipped sample's place on the µ-law scale in code steps, 16 fraction bits, signed: the
// piecewise-linear curve that the codes cut into unit intervals, shifted so 0 sits at 0 and
// code n (n = segment × 16 + mantissa) covers n ± 1/2. Beyond the last segment it goes on
// past 127.5, where the code saturates.
inline int64_t mulaw_position(int64_t v)
{
    uint32_t biased = static_cast<uint32_t>(v < 0 ? -v : v) + MULAW_BIAS;
    int segment = std::min(static_cast<int>(std::bit_width(biased)) - 21, 7);
    int64_t position = (int64_t{16 * segment - 16} << 16) + (biased >> segment) - 0x8000;
    return v < 0 ? -position : position;
}

// µ-law dither works on the µ-law scale itself, where every code step has the same width:
// triangular noise of ±1 code step is added to the error-fed position, the sum is rounded to
// a code, and the error fed into the following samples is position less code, in code steps.
// Feeding back a linear error instead would push a loud sample's error (up to half a top-
// segment step) into the quiet samples after it, many codes away from theirs. The codes' own
// error feedback state is kept apart from the linear encoders', whose units differ.
[[gnu::always_inline]] inline int32_t dither_mulaw(mad_fixed_t sample, dither_work &state, clip_work &figures)
{
    constexpr int64_t one = 1 << 16;
    int64_t s = dither_target(mulaw_position(clip(sample, figures)), state);
    int64_t v = s + dither_noise(state, one - 1);
    bool negative = v < 0;
    int64_t code = ((negative ? -v : v) + one / 2) >> 16;
    if (code > MULAW_TOP) {
        code = MULAW_TOP;
        s = std::clamp(s, -MULAW_TOP * one, MULAW_TOP * one);
    }
    state.e0 = s - (negative ? -code : code) * one;
    return mulaw_byte(static_cast<unsigned int>(code), negative);
}

}   // namespace
