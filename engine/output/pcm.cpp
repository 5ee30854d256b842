// engine/output/pcm.cpp
// The PCM encoders. Every encoder is one instance of a template over its rounding routine, its
// dither routine and its byte layout, so the per-sample loop carries no branch on depth, mode
// or layout; the clipping figures and the dither states are kept in locals for the length of a
// call and written back at its end. Sums are taken in 64 bits: a sample may lie far beyond full
// scale (a gain filter, a damaged frame) and the rounding and error terms must not overflow.
// The scalar rules are pcm_rules.h's, the vector runs pcm_runs.h's, µ-law pcm_mulaw.h's; here
// is the entry that picks a path for each call, with the run's dither state.
#include "engine/output/pcm.h"

#include <algorithm>

#include "engine/output/pcm_mulaw.h"
#include "engine/output/pcm_rules.h"
#include "engine/output/pcm_runs.h"

namespace {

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
    return encode<round_linear<8>, dither_linear<8>, byte_layout::unsigned8, 8>(data, count, left, right, mode, stats, dither);
}

unsigned int pcm_signed8(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                         const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither)
{
    return encode<round_linear<8>, dither_linear<8>, byte_layout::signed8, 8>(data, count, left, right, mode, stats, dither);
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
