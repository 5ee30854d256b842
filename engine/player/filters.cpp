// engine/player/filters.cpp
#include "engine/player/filters.h"

#include <cstdlib>

#include "engine/player/fixed.h"
#include "engine/player/report.h"
#include "engine/player/status.h"

namespace {

constexpr int SUBBANDS = 32;

using gain_table = mad_fixed_t[2][SUBBANDS];

}   // namespace

// Pushes the new node at the head of the chain, so a filter added later runs earlier. On
// allocation failure it answers -1 and leaves the chain as it was.
int filter_chain_add(frame_filter *&chain, mad_flow (*routine)(void *, mad_frame *), void *data,
                     int flags)
{
    auto *node = static_cast<frame_filter *>(std::malloc(sizeof(frame_filter)));
    if (node == nullptr)
        return -1;
    *node = frame_filter{flags, routine, data, chain};
    chain = node;
    return 0;
}

// Runs the filters in chain order. The first one that answers anything other than
// MAD_FLOW_CONTINUE ends the run, and its flow becomes the frame's flow.
mad_flow filter_chain_run(frame_filter *chain, mad_frame *frame)
{
    for (frame_filter *node = chain; node != nullptr; node = node->next) {
        mad_flow flow = node->routine(node->data, frame);
        if (flow != MAD_FLOW_CONTINUE)
            return flow;
    }
    return MAD_FLOW_CONTINUE;
}

void filter_chain_free(frame_filter *chain)
{
    while (chain != nullptr) {
        frame_filter *next = chain->next;
        // Only a node flagged FILTER_OWNS_DATA frees its data. Others, such as fade-in's
        // player_state, point at data kept elsewhere.
        if (chain->flags & FILTER_OWNS_DATA)
            std::free(chain->data);
        std::free(chain);
        chain = next;
    }
}

// Averages left and right into channel 0, for example 100 and 50 give 75. It then marks the frame
// single-channel, so later steps read only channel 0. A frame that is already mono is passed
// through unchanged.
mad_flow mono_filter(void *, mad_frame *frame)
{
    if (frame->header.mode == MAD_MODE_SINGLE_CHANNEL)
        return MAD_FLOW_CONTINUE;
    unsigned int slots = MAD_NSBSAMPLES(&frame->header);
    for (unsigned int s = 0; s < slots; ++s) {
        for (int sb = 0; sb < SUBBANDS; ++sb) {
            mad_fixed_t &left = frame->sbsample[0][s][sb];
            // In 64 bits: a damaged frame can carry subband samples near the 32-bit limits.
            left = static_cast<mad_fixed_t>((int64_t{left} + frame->sbsample[1][s][sb]) / 2);
        }
    }
    frame->header.mode = MAD_MODE_SINGLE_CHANNEL;
    return MAD_FLOW_CONTINUE;
}

mad_flow gain_filter(void *data, mad_frame *frame)
{
    const auto &gain = *static_cast<const gain_table *>(data);
    unsigned int channels = MAD_NCHANNELS(&frame->header);
    unsigned int slots = MAD_NSBSAMPLES(&frame->header);
    for (unsigned int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < SUBBANDS; ++sb) {
            // A unity gain leaves the samples as they are, so that subband's loop is skipped.
            if (gain[ch][sb] == MAD_F_ONE)
                continue;
            for (unsigned int s = 0; s < slots; ++s)
                frame->sbsample[ch][s][sb] = fixed_mul(frame->sbsample[ch][s][sb], gain[ch][sb]);
        }
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow fade_in_filter(void *data, mad_frame *frame)
{
    auto &player = *static_cast<player_state *>(data);
    const mad_timer_t played = player.stats.play_timer;
    const mad_timer_t fade = player.fade_in_time;
    if (mad_timer_compare(played, fade) >= 0)
        return MAD_FLOW_CONTINUE;

    unsigned int rate = frame->header.samplerate;
    unsigned int slots = MAD_NSBSAMPLES(&frame->header);
    mad_timer_t frame_end = played;
    mad_timer_add(&frame_end, frame->header.duration);
    // Example: a frame of 1152 samples has 36 slots. If 576 samples of fade remain, slots becomes
    // 36 × 576 / 1152 = 18. The slots after those keep full level.
    if (mad_timer_compare(frame_end, fade) > 0) {
        // The fade ends inside this frame: fade only the slots before its end.
        mad_timer_t left = played;   // fade - played
        mad_timer_negate(&left);
        mad_timer_add(&left, fade);
        long frame_samples = timer_samples(frame->header.duration, rate);
        if (frame_samples > 0)
            slots = static_cast<unsigned int>(slots * timer_samples(left, rate) / frame_samples);
    }

    long position = timer_samples(played, rate);     // P
    long length = timer_samples(fade, rate);         // N
    if (length <= 0)
        return MAD_FLOW_CONTINUE;
    // The gain starts at P/N for the frame's first slot and rises by step for each slot of 32
    // samples. Example: a 1 s fade at 44100 Hz gives per_slot 1378 and step ≈ 32/44100. The gain
    // then climbs from 0 to about 1152/44100 over the first frame.
    auto gain = static_cast<mad_fixed_t>((static_cast<int64_t>(position) << MAD_F_FRACBITS) / length);
    long per_slot = length / SUBBANDS;
    mad_fixed_t step = per_slot > 0 ? static_cast<mad_fixed_t>(MAD_F_ONE / per_slot) : MAD_F_ONE;
    unsigned int channels = MAD_NCHANNELS(&frame->header);
    for (unsigned int s = 0; s < slots; ++s) {
        for (unsigned int ch = 0; ch < channels; ++ch) {
            for (int sb = 0; sb < SUBBANDS; ++sb)
                frame->sbsample[ch][s][sb] = fixed_mul(frame->sbsample[ch][s][sb], gain);
        }
        gain += step;
    }
    return MAD_FLOW_CONTINUE;
}

int filter_chain_build(player_state &player)
{
    // Filters are added as fade-in, gain, mono. Because each add goes to the head, they run as
    // mono, gain, fade-in.
    frame_filter *&chain = player.output.filters;
    bool failed = false;
    if (player.option_flags & OPTION_FADE_IN)
        failed |= filter_chain_add(chain, fade_in_filter, &player, 0) != 0;
    if (!failed && player.output.gain != MAD_F_ONE) {
        auto *gain = static_cast<gain_table *>(std::malloc(sizeof(gain_table)));
        if (gain != nullptr) {
            for (auto &channel : *gain) {
                for (mad_fixed_t &entry : channel)
                    entry = player.output.gain;
            }
        }
        // When malloc failed, gain is null. When adding failed, the table was never linked into
        // the chain. In both cases it is freed here, which is a no-op for null.
        failed |= gain == nullptr || filter_chain_add(chain, gain_filter, gain, FILTER_OWNS_DATA) != 0;
        if (failed)
            std::free(gain);
    }
    if (!failed && player.output.channel_select == CHANNEL_MONO_MIX)
        failed |= filter_chain_add(chain, mono_filter, nullptr, 0) != 0;
    // On failure, the filters added before it stay in the chain.
    if (failed) {
        report("filter", "not enough memory to allocate filters");
        return -1;
    }
    return 0;
}
