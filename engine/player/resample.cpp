// engine/player/resample.cpp
// Linear interpolation between neighbouring samples, with no filtering. Positions are in
// fixed point: the whole part counts input samples, the fraction lies between two of them.
#include "engine/player/resample.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr unsigned int mpeg_rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr mad_fixed_t FRACTION_MASK = MAD_F_ONE - 1;
constexpr mad_fixed_t SNAP = 0x80;

bool is_mpeg_rate(unsigned int rate)
{
    return std::find(std::begin(mpeg_rates), std::end(mpeg_rates), rate) != std::end(mpeg_rates);
}

// Rounding drift in the ratio would slowly shift every point off the sample it should meet;
// a position within 0x80 of a whole sample is taken as that sample.
mad_fixed_t snap(mad_fixed_t step)
{
    if (((step + SNAP) & FRACTION_MASK) < 2 * SNAP)
        step = (step + SNAP) & ~FRACTION_MASK;
    return step;
}

// The difference is taken in 64 bits: a damaged frame can carry neighbours further apart
// than 32 bits can hold. The point itself lies between them, so it always fits.
mad_fixed_t between(mad_fixed_t from, mad_fixed_t to, mad_fixed_t fraction)
{
    if (fraction == 0)
        return from;
    int64_t difference = int64_t{to} - from;
    return static_cast<mad_fixed_t>(from + ((difference * fraction) >> MAD_F_FRACBITS));
}

}   // namespace

int resample_init(resample_state &state, unsigned int in_rate, unsigned int out_rate)
{
    if (!is_mpeg_rate(in_rate) || !is_mpeg_rate(out_rate))
        return -1;
    uint64_t ratio = ((static_cast<uint64_t>(in_rate) << MAD_F_FRACBITS) + out_rate / 2) / out_rate;
    state.ratio = static_cast<mad_fixed_t>(ratio);
    state.step = 0;
    state.last = 0;
    return 0;
}

unsigned int resample_block(resample_state &state, unsigned int count, const mad_fixed_t *input,
                            mad_fixed_t *output, unsigned int capacity)
{
    if (state.ratio == MAD_F_ONE) {
        count = std::min(count, capacity);
        std::copy(input, input + count, output);
        return count;
    }
    if (count == 0)
        return 0;
    unsigned int written = 0;
    const mad_fixed_t *end = input + count;

    if (state.step < 0) {
        // Points that fell between the previous block's last sample and this block's first.
        state.step = (-state.step) & FRACTION_MASK;
        while (state.step < MAD_F_ONE) {
            if (written < capacity)
                output[written++] = between(state.last, input[0], state.step);
            state.step = snap(state.step + state.ratio);
        }
        state.step -= MAD_F_ONE;
    }
    while (end - input > 1 + (state.step >> MAD_F_FRACBITS)) {
        input += state.step >> MAD_F_FRACBITS;
        state.step &= FRACTION_MASK;
        if (written < capacity)
            output[written++] = between(input[0], input[1], state.step);
        state.step = snap(state.step + state.ratio);
    }
    if (end - input == 1 + (state.step >> MAD_F_FRACBITS)) {
        state.last = end[-1];
        // Only the fraction of a pending point is used; the whole-sample bit keeps a point that
        // falls exactly on the last sample (step 0, in a one-sample block) negative, i.e. pending.
        state.step = -(state.step | MAD_F_ONE);
    } else {
        state.step -= static_cast<mad_fixed_t>((end - input) << MAD_F_FRACBITS);
    }
    return written;
}
