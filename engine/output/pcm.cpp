// engine/output/pcm.cpp
// The PCM encoders. Every encoder is one instance of a template over its rounding routine, its
// dither routine and its byte layout, so the per-sample loop carries no branch on depth, mode
// or layout; the clipping figures and the dither states are kept in locals for the length of a
// call and written back at its end. Sums are taken in 64 bits: a sample may lie far beyond full
// scale (a gain filter, a damaged frame) and the rounding and error terms must not overflow.
#include "engine/output/pcm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t SAMPLE_MAX = MAD_F_ONE - 1;   // 0x0FFFFFFF, just under +1.0
constexpr int64_t SAMPLE_MIN = -MAD_F_ONE;      // -0x10000000, -1.0

struct dither_state {
    mad_fixed_t error[3];   // e0, e1, e2: quantisation error fed into the following samples
    uint32_t random;        // linear congruential generator
};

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

// The module's state: one dither state per channel (left, right), zero at process start and
// kept across calls, files and runs; the µ-law encoder has a pair of its own.
struct pcm_module {
    dither_state dither[2];
    dither_state mulaw_dither[2];
};

pcm_module pcm;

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

// The entry shared by all encoders: picks the path for mode and keeps the figures in a local
// record (a throwaway one when stats is none), so the loop never tests for none. states is
// the encoder's pair of dither states (left, right).
template <quantiser round, quantiser dither, byte_layout layout>
unsigned int encode(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                    const mad_fixed_t *right, int mode, clip_stats *stats, dither_state *states = pcm.dither)
{
    if (mode != PCM_ROUND && mode != PCM_DITHER)
        return 0;
    clip_stats kept = stats != nullptr ? *stats : clip_stats{};
    kept.peak_level = std::max(kept.peak_level, 0);   // a level is never negative
    clip_work figures{kept.peak_level, &kept};
    unsigned int bytes = mode == PCM_ROUND
                             ? encode_channels<round, layout>(data, count, left, right, states, figures)
                             : encode_channels<dither, layout>(data, count, left, right, states, figures);
    if (stats != nullptr)
        *stats = kept;
    return bytes;
}

}   // namespace

unsigned int pcm_unsigned8(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                           const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<8>, dither_linear<8>, byte_layout::unsigned8>(data, count, left, right, mode, stats);
}

unsigned int pcm_signed8(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                         const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<8>, dither_linear<8>, byte_layout::signed8>(data, count, left, right, mode, stats);
}

unsigned int pcm_signed16le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<16>, dither_linear<16>, byte_layout::signed16le>(data, count, left, right, mode,
                                                                                  stats);
}

unsigned int pcm_signed16be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<16>, dither_linear<16>, byte_layout::signed16be>(data, count, left, right, mode,
                                                                                  stats);
}

unsigned int pcm_signed24le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed24le>(data, count, left, right, mode,
                                                                                  stats);
}

unsigned int pcm_signed24be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed24be>(data, count, left, right, mode,
                                                                                  stats);
}

// 32-bit output carries 24 significant bits in its upper three bytes.
unsigned int pcm_signed32le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed32le>(data, count, left, right, mode,
                                                                                  stats);
}

unsigned int pcm_signed32be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed32be>(data, count, left, right, mode,
                                                                                  stats);
}

unsigned int pcm_mulaw(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                       const mad_fixed_t *right, int mode, clip_stats *stats)
{
    return encode<round_mulaw, dither_mulaw, byte_layout::signed8>(data, count, left, right, mode, stats,
                                                                   pcm.mulaw_dither);
}

unsigned int pcm_sample_bytes(pcm_encoder encoder)
{
    struct entry {
        pcm_encoder encoder;
        unsigned int bytes;
    };
    static constexpr entry table[] = {
        {pcm_unsigned8, 1},  {pcm_signed8, 1},    {pcm_signed16le, 2}, {pcm_signed16be, 2}, {pcm_signed24le, 3},
        {pcm_signed24be, 3}, {pcm_signed32le, 4}, {pcm_signed32be, 4}, {pcm_mulaw, 1},
    };
    for (const entry &e : table) {
        if (e.encoder == encoder)
            return e.bytes;
    }
    return 0;
}

pcm_encoder pcm_little_endian_encoder(unsigned int bits)
{
    if (bits <= 8)
        return pcm_unsigned8;
    if (bits <= 16)
        return pcm_signed16le;
    return bits <= 24 ? pcm_signed24le : pcm_signed32le;
}

pcm_encoder pcm_big_endian_encoder(unsigned int bits)
{
    if (bits <= 8)
        return pcm_signed8;
    if (bits <= 16)
        return pcm_signed16be;
    return bits <= 24 ? pcm_signed24be : pcm_signed32be;
}

unsigned int pcm_whole_byte_depth(unsigned int bits)
{
    bits &= ~7u;
    if (bits == 0)
        return 16;
    return bits > 32 ? 32 : bits;
}
