// engine/output/pcm_runs.h
// The linear encoders' runs: a run of sample frames that lies inside the clipping level is
// rounded or dithered by a loop without the clipping test, which the compiler turns into
// vector code (SSE2 by hand for the dither's noise and its stereo error feedback). A run that
// does not, and the short run at the end, take the scalar rules, so the output and the states
// carried to the next call are the same either way.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/output/pcm_rules.h"

// Read by pcm.cpp alone, where the encoders' loops are compiled in one unit: what is here keeps
// the internal linkage it would have in that file, so the compiler sees every caller.
namespace {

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

}   // namespace
