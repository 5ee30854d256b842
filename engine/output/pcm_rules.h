// engine/output/pcm_rules.h
// The scalar rules of the PCM encoders, sample by sample: full scale and the clipping figures,
// the error-feedback dither with its triangular noise, linear rounding and dither at a depth,
// the byte layouts, and the loops that encode a call's samples one at a time. Every other path
// (the runs of pcm_runs.h, µ-law) answers what these rules answer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <mad.h>

#include "engine/output/output.h"

// Read by pcm.cpp alone, where the encoders' loops are compiled in one unit: what is here keeps
// the internal linkage it would have in that file, so the compiler sees every caller.
namespace {

constexpr int64_t SAMPLE_MAX = MAD_F_ONE - 1;   // 0x0FFFFFFF, just under +1.0
constexpr int64_t SAMPLE_MIN = -MAD_F_ONE;      // -0x10000000, -1.0

// A channel's dither state, carried from call to call by the run (output.h).
using dither_state = pcm_dither_channel;

// A channel's dither state while a call runs, widened to the width of the sums.
struct dither_work {
    int64_t e0, e1, e2;
    uint32_t random;
};

// The clipping figures while a call runs: the level, tested on every sample, in a local; the
// record itself is only touched when a value reaches the level.
struct clip_work {
    int64_t level;       // stats->peak_level
    clip_stats *stats;
};

enum class byte_layout {
    unsigned8,     // q XOR 0x80
    signed8,       // q (also the µ-law code byte)
    signed16le,    // low, high
    signed16be,    // high, low
    signed24le,    // low, middle, high
    signed24be,    // high, middle, low
    signed32le,    // 0, low, middle, high
    signed32be,    // high, middle, low, 0
};

constexpr unsigned int layout_bytes(byte_layout layout)
{
    switch (layout) {
    case byte_layout::unsigned8:
    case byte_layout::signed8:
        return 1;
    case byte_layout::signed16le:
    case byte_layout::signed16be:
        return 2;
    case byte_layout::signed24le:
    case byte_layout::signed24be:
        return 3;
    case byte_layout::signed32le:
    case byte_layout::signed32be:
        return 4;
    }
    return 0;
}

// Stores the low size bytes of word, lowest first: one store on a little-endian machine.
template <unsigned int size>
inline void put_lowest_first(unsigned char *p, uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, size);
    } else {
        for (unsigned int i = 0; i < size; ++i)
            p[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

// One sample q in a layout. The 32-bit layouts carry q in their upper three bytes; the
// big-endian ones are the little-endian ones byte-swapped.
template <byte_layout layout>
inline void put_sample(unsigned char *p, int32_t q)
{
    auto u = static_cast<uint32_t>(q);
    if constexpr (layout == byte_layout::unsigned8)
        put_lowest_first<1>(p, u ^ 0x80);
    else if constexpr (layout == byte_layout::signed8)
        put_lowest_first<1>(p, u);
    else if constexpr (layout == byte_layout::signed16le)
        put_lowest_first<2>(p, u);
    else if constexpr (layout == byte_layout::signed16be)
        put_lowest_first<2>(p, __builtin_bswap32(u) >> 16);
    else if constexpr (layout == byte_layout::signed24le)
        put_lowest_first<3>(p, u);
    else if constexpr (layout == byte_layout::signed24be)
        put_lowest_first<3>(p, __builtin_bswap32(u << 8));
    else if constexpr (layout == byte_layout::signed32le)
        put_lowest_first<4>(p, u << 8);
    else
        put_lowest_first<4>(p, __builtin_bswap32(u << 8));
}

// The clipping rule: a value at or beyond the level seen so far raises the level, and one past
// full scale is clipped, counted, and its excess kept when it is the largest.
inline int64_t clip_at_peak(int64_t v, clip_stats &stats)
{
    if (v >= stats.peak_level) {
        if (v > SAMPLE_MAX) {
            ++stats.clipped_count;
            stats.peak_clip = static_cast<mad_fixed_t>(std::max<int64_t>(stats.peak_clip, v - SAMPLE_MAX));
            v = SAMPLE_MAX;
        }
        stats.peak_level = static_cast<mad_fixed_t>(v);
    } else if (v < -int64_t{stats.peak_level}) {
        if (v < SAMPLE_MIN) {
            ++stats.clipped_count;
            stats.peak_clip = static_cast<mad_fixed_t>(std::max<int64_t>(stats.peak_clip, SAMPLE_MIN - v));
            v = SAMPLE_MIN;
        }
        stats.peak_level = static_cast<mad_fixed_t>(-v);
    }
    return v;
}

// Whether v lies outside [-level, level), the only values the clipping rule acts on; the test
// on every sample. A value past full scale always does, as the level never exceeds
// -SAMPLE_MIN. Values that do are rare once the level has settled.
inline bool beyond_level(int64_t v, const clip_work &figures)
{
    return static_cast<uint64_t>(v + figures.level) >= static_cast<uint64_t>(2 * figures.level);
}

inline int64_t clip_beyond_level(int64_t v, clip_work &figures)
{
    v = clip_at_peak(v, *figures.stats);
    figures.level = figures.stats->peak_level;
    return v;
}

// Clips v to full scale and keeps the figures.
inline int64_t clip(int64_t v, clip_work &figures)
{
    if (beyond_level(v, figures)) [[unlikely]]
        return clip_beyond_level(v, figures);
    return v;
}

// Error-feedback step shared by every dither routine: answers s = sample + e0 - e1 + e2 and
// ages the error terms (e1 takes half of e0, toward zero, as the noise-shaping filter wants).
inline int64_t dither_target(int64_t sample, dither_work &state)
{
    int64_t s = sample + state.e0 - state.e1 + state.e2;
    state.e2 = state.e1;
    state.e1 = state.e0 / 2;
    return s;
}

// Triangular noise of ±1 quantisation step: the difference of two successive outputs of the
// generator, masked to the bits that quantisation drops (mask = step - 1).
inline int64_t dither_noise(dither_work &state, uint32_t mask)
{
    uint32_t next = state.random * 0x0019660Du + 0x3C6EF35Fu;
    int64_t noise = int64_t{next & mask} - int64_t{state.random & mask};
    state.random = next;
    return noise;
}

// Clips v and, when it had to be clipped, holds the target s to full scale too, so the error
// fed back stays that of a full-scale sample instead of growing with the overload.
inline int64_t dither_clip(int64_t v, int64_t &s, clip_work &figures)
{
    if (!beyond_level(v, figures)) [[likely]]
        return v;
    int64_t clipped = clip_beyond_level(v, figures);
    if (clipped != v)
        s = std::clamp(s, SAMPLE_MIN, SAMPLE_MAX);
    return clipped;
}

// Linear PCM of depth bits: one step is 2^(29 - bits) at 28 fraction bits.
template <int bits>
[[gnu::always_inline]] inline int32_t round_linear(mad_fixed_t sample, dither_work &, clip_work &figures)
{
    int64_t v = clip(int64_t{sample} + (int64_t{1} << (28 - bits)), figures);
    return static_cast<int32_t>(v >> (29 - bits));
}

template <int bits>
[[gnu::always_inline]] inline int32_t dither_linear(mad_fixed_t sample, dither_work &state, clip_work &figures)
{
    constexpr int shift = 29 - bits;
    constexpr uint32_t mask = (uint32_t{1} << shift) - 1;
    int64_t s = dither_target(sample, state);
    int64_t v = s + (int64_t{1} << (28 - bits)) + dither_noise(state, mask);
    v = dither_clip(v, s, figures) & ~int64_t{mask};
    state.e0 = s - v;
    return static_cast<int32_t>(v >> shift);
}

// A quantiser reaches the loops as a template argument; each is marked always_inline, since a
// call per sample would also send the dither state and the figures through memory.
using quantiser = int32_t (*)(mad_fixed_t, dither_work &, clip_work &);

dither_work widened(const dither_state &state)
{
    return {state.error[0], state.error[1], state.error[2], state.random};
}

// The error terms stay within a few quantisation steps, well inside mad_fixed_t.
dither_state narrowed(const dither_work &state)
{
    return {{static_cast<mad_fixed_t>(state.e0), static_cast<mad_fixed_t>(state.e1), static_cast<mad_fixed_t>(state.e2)},
            state.random};
}

template <quantiser quantise, byte_layout layout>
unsigned int encode_mono(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                         dither_state *states, clip_work &figures)
{
    constexpr unsigned int bytes = layout_bytes(layout);
    dither_work state = widened(states[0]);
    for (unsigned int i = 0; i < count; ++i, data += bytes)
        put_sample<layout>(data, quantise(left[i], state, figures));
    states[0] = narrowed(state);
    return count * bytes;
}

template <quantiser quantise, byte_layout layout>
unsigned int encode_stereo(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                           const mad_fixed_t *right, dither_state *states, clip_work &figures)
{
    constexpr unsigned int bytes = layout_bytes(layout);
    dither_work left_state = widened(states[0]);
    dither_work right_state = widened(states[1]);
    for (unsigned int i = 0; i < count; ++i, data += 2 * bytes) {
        put_sample<layout>(data, quantise(left[i], left_state, figures));
        put_sample<layout>(data + bytes, quantise(right[i], right_state, figures));
    }
    states[0] = narrowed(left_state);
    states[1] = narrowed(right_state);
    return count * 2 * bytes;
}

template <quantiser quantise, byte_layout layout>
unsigned int encode_channels(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                             const mad_fixed_t *right, dither_state *states, clip_work &figures)
{
    if (right == nullptr)
        return encode_mono<quantise, layout>(data, count, left, states, figures);
    return encode_stereo<quantise, layout>(data, count, left, right, states, figures);
}

}   // namespace
