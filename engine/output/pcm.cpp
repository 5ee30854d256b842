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
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t SAMPLE_MAX = MAD_F_ONE - 1;   // 0x0FFFFFFF, just under +1.0
constexpr int64_t SAMPLE_MIN = -MAD_F_ONE;      // -0x10000000, -1.0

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

// Linear rounding carries nothing from one sample to the next but the clipping level, which
// settles within the first frames. A run of ROUND_RUN sample frames that all lie inside the
// level needs no clipping and is rounded by a loop without a branch, which the compiler turns
// into vector code; a run with a sample beyond the level, and the short run at the end, take
// the sample-by-sample path, which keeps the figures. The output is the same either way.
constexpr unsigned int ROUND_RUN = 64;

// Whether every sample of a run of count lies in [low, low + span), in 32 bits: the bounds
// lie within ±2^29 and the difference d wraps, so a sample on either side of the range lands
// at or above the span. d < span, for a span of at most 2^31, is d | (span - 1 - d) having no
// sign bit: a test SSE2 makes on four samples at once, where it has no unsigned comparison.
template <unsigned int count>
inline bool run_within(const mad_fixed_t *samples, int64_t low, int64_t span)
{
    auto low_bits = static_cast<uint32_t>(low);
    auto last = static_cast<uint32_t>(span - 1);
    uint32_t outside = 0;
    for (unsigned int i = 0; i < count; ++i) {
        uint32_t d = static_cast<uint32_t>(samples[i]) - low_bits;
        outside |= d | (last - d);
    }
    return static_cast<int32_t>(outside) >= 0;
}

// Whether sample + half lies inside [-level, level) for every sample of a run, the test
// beyond_level makes.
template <int bits>
inline bool run_inside_level(const mad_fixed_t *samples, const clip_work &figures)
{
    return run_within<ROUND_RUN>(samples, -figures.level - (int64_t{1} << (28 - bits)), 2 * figures.level);
}

// round_linear of a sample known to lie inside the level: no clipping, and no overflow in 32
// bits, as the level never exceeds full scale.
template <int bits>
inline int32_t round_inside(mad_fixed_t sample)
{
    return (sample + (1 << (28 - bits))) >> (29 - bits);
}

// Kept out of line: inlined into the encoder it changes how the dither loop beside it is
// compiled, for the worse.
template <int bits, byte_layout layout, unsigned int channels>
[[gnu::noinline]] unsigned int round_in_runs(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                           const mad_fixed_t *right, dither_state *states, clip_work &figures)
{
    constexpr unsigned int bytes = layout_bytes(layout);
    constexpr unsigned int frame_bytes = channels * bytes;
    unsigned int done = 0;
    for (; count - done >= ROUND_RUN; done += ROUND_RUN) {
        const mad_fixed_t *l = left + done;
        const mad_fixed_t *r = channels == 2 ? right + done : nullptr;
        unsigned char *at = data + done * frame_bytes;
        bool inside = run_inside_level<bits>(l, figures);
        if constexpr (channels == 2)
            inside = inside && run_inside_level<bits>(r, figures);
        if (!inside) {
            encode_channels<round_linear<bits>, layout>(at, ROUND_RUN, l, r, states, figures);
            continue;
        }
        if constexpr (layout == byte_layout::signed16le && std::endian::native == std::endian::little) {
            // The common file layout is the machine's own int16_t: built in a local array so
            // the compiler sees no aliasing, and copied out whole.
            int16_t run[ROUND_RUN * channels];
            for (unsigned int i = 0; i < ROUND_RUN; ++i) {
                run[i * channels] = static_cast<int16_t>(round_inside<bits>(l[i]));
                if constexpr (channels == 2)
                    run[i * channels + 1] = static_cast<int16_t>(round_inside<bits>(r[i]));
            }
            std::memcpy(at, run, sizeof run);
            continue;
        }
        for (unsigned int i = 0; i < ROUND_RUN; ++i) {
            put_sample<layout>(at + i * frame_bytes, round_inside<bits>(l[i]));
            if constexpr (channels == 2)
                put_sample<layout>(at + i * frame_bytes + bytes, round_inside<bits>(r[i]));
        }
    }
    encode_channels<round_linear<bits>, layout>(data + done * frame_bytes, count - done, left + done,
                                                 channels == 2 ? right + done : nullptr, states, figures);
    return count * frame_bytes;
}

// Linear dither goes in runs too. Its clipping test is on the dithered value, which lies off
// the sample by the error fed back and the noise; a run whose samples all lie far enough inside
// the level that no dithered value can reach it takes a loop without the test, in 32 bits (the
// sums stay inside the level, within ±2^28). Other runs, and the short run at the end, take
// the sample-by-sample path. Both make the same noise and the same error terms, so the output
// and the states carried to the next call are the same either way.
constexpr unsigned int DITHER_RUN = 64;

// How far dithering may move a sample of a run from a channel's state, at the run's start: by
// e0 - e1 + e2, under 3 times the largest error term, and by the half step and the noise,
// under 1.5 steps. An error made in the run lies under 1.5 steps (half a step of rounding and
// one of noise; e1 and e2 are halves); one carried in may be larger, as the linear encoders
// share their states whatever their depth.
template <int bits>
int64_t dither_reach(const dither_state &state)
{
    int64_t largest = 3 * (int64_t{1} << (29 - bits)) / 2;
    for (mad_fixed_t error : state.error)
        largest = std::max(largest, std::abs(int64_t{error}));
    return 4 * largest;
}

// Whether no dithered value of a channel's run can reach the level: every sample lies at least
// the reach inside it.
template <int bits>
bool dither_run_inside_level(const mad_fixed_t *samples, const dither_state &state, const clip_work &figures)
{
    int64_t reach = dither_reach<bits>(state);
    if (reach >= figures.level)
        return false;
    return run_within<DITHER_RUN>(samples, reach - figures.level, 2 * (figures.level - reach));
}

// The generator k steps on: x -> a x + c applied k times is again an affine map.
struct generator_leap {
    uint32_t multiplier, increment;
};

constexpr generator_leap generator_steps(unsigned int k)
{
    generator_leap leap{1, 0};
    for (unsigned int i = 0; i < k; ++i)
        leap = {leap.multiplier * 0x0019660Du, leap.increment * 0x0019660Du + 0x3C6EF35Fu};
    return leap;
}

// The noise of a channel's run, plus the half step of rounding, made ahead of the error
// feedback: the generator is serial, but NOISE_LANES streams, each leaping NOISE_LANES steps
// at a time, make its values in order without waiting on one another. The differences,
// those dither_noise takes value by value, are taken as the values come, in registers.
constexpr unsigned int NOISE_LANES = 4;

template <int bits>
void dither_noise_run(int32_t *biased_noise, uint32_t &random)
{
    constexpr uint32_t mask = (uint32_t{1} << (29 - bits)) - 1;
    constexpr generator_leap leap = generator_steps(NOISE_LANES);
    uint32_t lanes[NOISE_LANES];
    for (unsigned int j = 0; j < NOISE_LANES; ++j)
        lanes[j] = (j == 0 ? random : lanes[j - 1]) * 0x0019660Du + 0x3C6EF35Fu;
    int32_t masked = static_cast<int32_t>(random & mask);
    for (unsigned int i = 0; i < DITHER_RUN; i += NOISE_LANES) {
        for (unsigned int j = 0; j < NOISE_LANES; ++j) {
            auto next = static_cast<int32_t>(lanes[j] & mask);
            biased_noise[i + j] = (1 << (28 - bits)) + next - masked;
            masked = next;
            random = lanes[j];
            lanes[j] = lanes[j] * leap.multiplier + leap.increment;
        }
    }
}

#if defined(__SSE2__)
// The same noise four values a step in SSE2: the even lanes of two registers hold the values
// 1 and 3 and the values 2 and 4 of each step, the lanes pmuludq multiplies, and the masked
// values are then merged in order.
template <int bits>
void dither_noise_run_sse2(int32_t *biased_noise, uint32_t &random)
{
    constexpr generator_leap leap = generator_steps(4);
    constexpr generator_leap run_leap = generator_steps(DITHER_RUN);
    const __m128i mask = _mm_set_epi32(0, (1 << (29 - bits)) - 1, 0, (1 << (29 - bits)) - 1);
    const __m128i half = _mm_set1_epi32(1 << (28 - bits));
    const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(leap.multiplier));
    const __m128i increment = _mm_set1_epi32(static_cast<int32_t>(leap.increment));
    uint32_t values[4];
    values[0] = random * 0x0019660Du + 0x3C6EF35Fu;
    for (int j = 1; j < 4; ++j)
        values[j] = values[j - 1] * 0x0019660Du + 0x3C6EF35Fu;
    auto lane = [](uint32_t v) { return static_cast<int32_t>(v); };
    __m128i odd = _mm_set_epi32(0, lane(values[2]), 0, lane(values[0]));
    __m128i even = _mm_set_epi32(0, lane(values[3]), 0, lane(values[1]));
    __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(lane(random & ((1u << (29 - bits)) - 1))), 12);
    for (unsigned int i = 0; i < DITHER_RUN; i += 4) {
        __m128i masked = _mm_or_si128(_mm_and_si128(odd, mask), _mm_slli_epi64(_mm_and_si128(even, mask), 32));
        __m128i previous = _mm_or_si128(_mm_slli_si128(masked, 4), _mm_srli_si128(before, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(biased_noise + i),
                         _mm_add_epi32(_mm_sub_epi32(masked, previous), half));
        before = masked;
        odd = _mm_add_epi32(_mm_mul_epu32(odd, multiplier), increment);
        even = _mm_add_epi32(_mm_mul_epu32(even, multiplier), increment);
    }
    random = random * run_leap.multiplier + run_leap.increment;
}
#endif

// One run of a channel inside the level, in 32 bits: the output samples to out, every
// stride-th. dither_linear's e0 = s - (t & ~mask), for t = s + noise, is (t & mask) - noise,
// and the next t is e0 plus terms known ahead; the loop carries g = t & mask, so the chain
// from one t to the next is an and and an add. The output sample is t shifted down (the shift
// drops the bits the mask would).
template <int bits, unsigned int stride, typename sample_t>
void dither_channel_run(sample_t *out, const mad_fixed_t *samples, dither_state &state)
{
    constexpr int32_t mask = (1 << (29 - bits)) - 1;
    // The noise before the run counts as 0: g starts as e0.
    int32_t biased_noise[DITHER_RUN + 1];
    biased_noise[0] = 0;
#if defined(__SSE2__)
    dither_noise_run_sse2<bits>(biased_noise + 1, state.random);
#else
    dither_noise_run<bits>(biased_noise + 1, state.random);
#endif
    // What each step adds to g besides the error terms, taken ahead in vector code.
    int32_t ahead[DITHER_RUN];
    for (unsigned int i = 0; i < DITHER_RUN; ++i)
        ahead[i] = samples[i] + biased_noise[i + 1] - biased_noise[i];
    int32_t g = state.error[0];   // e0 = g - the noise last added
    int32_t e1 = state.error[1], e2 = state.error[2];
    // Unrolled by three, the error terms' ageing becomes a renaming of registers.
#pragma GCC unroll 3
    for (unsigned int i = 0; i < DITHER_RUN; ++i) {
        int32_t e0 = g - biased_noise[i];
        int32_t t = g + (ahead[i] + e2 - e1);   // g last: the chain is one add and an and
        e2 = e1;
        e1 = e0 / 2;
        g = t & mask;
        out[i * stride] = static_cast<sample_t>(t >> (29 - bits));
    }
    int32_t noise = biased_noise[DITHER_RUN];
    state.error[0] = g - noise;
    state.error[1] = e1;
    state.error[2] = e2;
}

#if defined(__SSE2__)
// A stereo run with left and right side by side in the even 32-bit lanes of SSE2 registers,
// one frame a step: the two channels' error feedback in one chain of vector operations. The
// odd lanes carry values nothing depends on.
struct dither_pair {
    __m128i e0, e1, e2;
};

// dither_linear of a frame whose dithered values lie inside the level, as dither_channel_run
// has it; answers the output samples.
template <int bits>
inline __m128i dither_pair_inside(__m128i frame, __m128i biased_noise, dither_pair &pair)
{
    const __m128i mask = _mm_set1_epi32((1 << (29 - bits)) - 1);
    __m128i ahead = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(frame, pair.e2), biased_noise), pair.e1);
    __m128i t = _mm_add_epi32(pair.e0, ahead);
    pair.e2 = pair.e1;
    pair.e1 = _mm_srai_epi32(_mm_add_epi32(pair.e0, _mm_srli_epi32(pair.e0, 31)), 1);   // e0 / 2, toward zero
    pair.e0 = _mm_sub_epi32(_mm_and_si128(t, mask), biased_noise);
    return _mm_srai_epi32(t, 29 - bits);
}

// Four frames a step, each in the even lanes (l0 l1 r0 r1 holds the first frame there and,
// moved down a lane, the second), the lanes pmuludq multiplies: the channels' generators
// step side by side, four streams leaping four values, off the chain of the error feedback.
template <int bits, typename sample_t>
void dither_stereo_run(sample_t *out, const mad_fixed_t *left, const mad_fixed_t *right, dither_state *states)
{
    const __m128i mask = _mm_set1_epi32((1 << (29 - bits)) - 1);
    const __m128i half = _mm_set1_epi32(1 << (28 - bits));
    constexpr generator_leap leap = generator_steps(4);
    constexpr generator_leap run_leap = generator_steps(DITHER_RUN);
    const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(leap.multiplier));
    const __m128i increment = _mm_set1_epi32(static_cast<int32_t>(leap.increment));
    auto even = [](uint32_t l, uint32_t r) {
        return _mm_set_epi32(0, static_cast<int32_t>(r), 0, static_cast<int32_t>(l));
    };
    uint32_t l = states[0].random, r = states[1].random;
    __m128i masked = _mm_and_si128(even(l, r), mask);
    __m128i generators[4];
    for (__m128i &g : generators) {
        l = l * 0x0019660Du + 0x3C6EF35Fu;
        r = r * 0x0019660Du + 0x3C6EF35Fu;
        g = even(l, r);
    }
    auto term = [&](int t) {
        return even(static_cast<uint32_t>(states[0].error[t]), static_cast<uint32_t>(states[1].error[t]));
    };
    dither_pair pair{term(0), term(1), term(2)};
    auto load = [](const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (unsigned int i = 0; i < DITHER_RUN; i += 4) {
        __m128i lo = _mm_unpacklo_epi64(load(left + i), load(right + i));
        __m128i hi = _mm_unpackhi_epi64(load(left + i), load(right + i));
        const __m128i frames[4] = {lo, _mm_srli_epi64(lo, 32), hi, _mm_srli_epi64(hi, 32)};
        __m128 outs[4];
        for (int j = 0; j < 4; ++j) {
            __m128i next = _mm_and_si128(generators[j], mask);
            __m128i noise = _mm_add_epi32(_mm_sub_epi32(next, masked), half);
            masked = next;
            outs[j] = _mm_castsi128_ps(dither_pair_inside<bits>(frames[j], noise, pair));
            generators[j] = _mm_add_epi32(_mm_mul_epu32(generators[j], multiplier), increment);
        }
        __m128i frames01 = _mm_castps_si128(_mm_shuffle_ps(outs[0], outs[1], _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i frames23 = _mm_castps_si128(_mm_shuffle_ps(outs[2], outs[3], _MM_SHUFFLE(2, 0, 2, 0)));
        if constexpr (sizeof(sample_t) == 2) {
            // Inside the level every sample fits 16 bits, so saturation never acts.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(frames01, frames23));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), frames01);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 4), frames23);
        }
    }
    alignas(16) int32_t terms[3][4];
    _mm_store_si128(reinterpret_cast<__m128i *>(terms[0]), pair.e0);
    _mm_store_si128(reinterpret_cast<__m128i *>(terms[1]), pair.e1);
    _mm_store_si128(reinterpret_cast<__m128i *>(terms[2]), pair.e2);
    for (int c = 0; c < 2; ++c) {
        dither_state &state = states[c];
        state = {{terms[0][2 * c], terms[1][2 * c], terms[2][2 * c]},
                 state.random * run_leap.multiplier + run_leap.increment};
    }
}
#endif

// One run of frames inside the level: the output samples, interleaved, to out.
template <int bits, unsigned int channels, typename sample_t>
void dither_run(sample_t *out, const mad_fixed_t *left, const mad_fixed_t *right, dither_state *states)
{
#if defined(__SSE2__)
    if constexpr (channels == 2) {
        dither_stereo_run<bits>(out, left, right, states);
        return;
    }
#endif
    dither_channel_run<bits, channels>(out, left, states[0]);
    if constexpr (channels == 2)
        dither_channel_run<bits, channels>(out + 1, right, states[1]);
}

// The type a run's samples are made in: the machine's own int16_t when that is the layout, so
// the run is copied out whole, or else int32_t.
template <byte_layout layout>
using run_sample = std::conditional_t<layout == byte_layout::signed16le && std::endian::native == std::endian::little,
                                      int16_t, int32_t>;

// Writes a run's samples in a layout.
template <byte_layout layout, unsigned int count>
inline void put_run(unsigned char *data, const run_sample<layout> *samples)
{
    constexpr unsigned int bytes = layout_bytes(layout);
    if constexpr (std::is_same_v<run_sample<layout>, int16_t>) {
        std::memcpy(data, samples, count * sizeof(int16_t));
    } else if constexpr (bytes == 3 && std::endian::native == std::endian::little) {
        // Four bytes a sample, each store's spare byte overwritten by the next sample's.
        for (unsigned int i = 0; i + 1 < count; ++i) {
            auto u = static_cast<uint32_t>(samples[i]);
            put_lowest_first<4>(data + i * bytes, layout == byte_layout::signed24le ? u : __builtin_bswap32(u << 8));
        }
        put_sample<layout>(data + (count - 1) * bytes, samples[count - 1]);
    } else {
        for (unsigned int i = 0; i < count; ++i)
            put_sample<layout>(data + i * bytes, samples[i]);
    }
}

template <int bits, byte_layout layout, unsigned int channels>
[[gnu::noinline]] unsigned int dither_in_runs(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                                              const mad_fixed_t *right, dither_state *states, clip_work &figures)
{
    constexpr unsigned int frame_bytes = channels * layout_bytes(layout);
    unsigned int done = 0;
    for (; count - done >= DITHER_RUN; done += DITHER_RUN) {
        const mad_fixed_t *l = left + done;
        const mad_fixed_t *r = channels == 2 ? right + done : nullptr;
        unsigned char *at = data + done * frame_bytes;
        bool inside = dither_run_inside_level<bits>(l, states[0], figures);
        if constexpr (channels == 2)
            inside = inside && dither_run_inside_level<bits>(r, states[1], figures);
        if (!inside) {
            encode_channels<dither_linear<bits>, layout>(at, DITHER_RUN, l, r, states, figures);
            continue;
        }
        run_sample<layout> run[DITHER_RUN * channels];
        dither_run<bits, channels>(run, l, r, states);
        put_run<layout, DITHER_RUN * channels>(at, run);
    }
    encode_channels<dither_linear<bits>, layout>(data + done * frame_bytes, count - done, left + done,
                                                  channels == 2 ? right + done : nullptr, states, figures);
    return count * frame_bytes;
}

// The entry shared by all encoders: picks the path for mode and keeps the figures in a local
// record (a throwaway one when stats is none), so the loop never tests for none; likewise the
// run's dither state. linear_bits, when not 0, is the depth of a linear layout, whose rounding
// and dither go in runs; the one other layout, µ-law, has its own pair of dither states.
template <quantiser round, quantiser dither, byte_layout layout, int linear_bits = 0>
unsigned int encode(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                    const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *run_dither)
{
    if (mode != PCM_ROUND && mode != PCM_DITHER)
        return 0;
    pcm_dither throwaway{};
    pcm_dither &kept_dither = run_dither != nullptr ? *run_dither : throwaway;
    dither_state *states = linear_bits != 0 ? kept_dither.linear : kept_dither.mulaw;
    clip_stats kept = stats != nullptr ? *stats : clip_stats{};
    kept.peak_level = std::max(kept.peak_level, 0);   // a level is never negative
    clip_work figures{kept.peak_level, &kept};
    unsigned int bytes;
    if constexpr (linear_bits == 0) {
        bytes = mode == PCM_DITHER ? encode_channels<dither, layout>(data, count, left, right, states, figures)
                                   : encode_channels<round, layout>(data, count, left, right, states, figures);
    } else if (mode == PCM_DITHER) {
        bytes = right == nullptr
                    ? dither_in_runs<linear_bits, layout, 1>(data, count, left, right, states, figures)
                    : dither_in_runs<linear_bits, layout, 2>(data, count, left, right, states, figures);
    } else if constexpr (layout == byte_layout::signed16le) {
        bytes = right == nullptr ? round_in_runs<linear_bits, layout, 1>(data, count, left, right, states, figures)
                                 : round_in_runs<linear_bits, layout, 2>(data, count, left, right, states, figures);
    } else {
        // Rounding in runs pays only where the compiler vectorises the run, the 16-bit file
        // layout; elsewhere its extra pass over the samples costs more than the clip test.
        bytes = encode_channels<round, layout>(data, count, left, right, states, figures);
    }
    if (stats != nullptr)
        *stats = kept;
    return bytes;
}

}   // namespace

unsigned int pcm_unsigned8(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                           const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<8>, dither_linear<8>, byte_layout::unsigned8, 8>(data, count, left, right, mode, stats,
                                                                              dither);
}

unsigned int pcm_signed8(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                         const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<8>, dither_linear<8>, byte_layout::signed8, 8>(data, count, left, right, mode, stats,
                                                                            dither);
}

unsigned int pcm_signed16le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<16>, dither_linear<16>, byte_layout::signed16le, 16>(data, count, left, right, mode,
                                                                                  stats, dither);
}

unsigned int pcm_signed16be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<16>, dither_linear<16>, byte_layout::signed16be, 16>(data, count, left, right, mode,
                                                                                  stats, dither);
}

unsigned int pcm_signed24le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed24le, 24>(data, count, left, right, mode,
                                                                                  stats, dither);
}

unsigned int pcm_signed24be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed24be, 24>(data, count, left, right, mode,
                                                                                  stats, dither);
}

// 32-bit output carries 24 significant bits in its upper three bytes.
unsigned int pcm_signed32le(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed32le, 24>(data, count, left, right, mode,
                                                                                  stats, dither);
}

unsigned int pcm_signed32be(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                            const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<24>, dither_linear<24>, byte_layout::signed32be, 24>(data, count, left, right, mode,
                                                                                  stats, dither);
}

unsigned int pcm_mulaw(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                       const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_mulaw, dither_mulaw, byte_layout::signed8>(data, count, left, right, mode, stats, dither);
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
