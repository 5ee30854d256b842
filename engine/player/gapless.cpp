// engine/player/gapless.cpp
#include "engine/player/gapless.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples of one frame at the stream's own rate.
unsigned long long frame_samples(const mad_header &header) { return 32ULL * MAD_NSBSAMPLES(&header); }

}   // namespace

void gapless_take_header(player_state &player, const mad_header &header)
{
    const xing &info = player.input.xing_info;
    gapless_group &gapless = player.gapless;
    if (!(player.option_flags & OPTION_GAPLESS) || !info.has_lame)
        return;
    gapless.active = 1;
    gapless.begin = info.delay + DECODER_DELAY;
    // The padding ends that many samples before the last frame does, seen through the same
    // decoder delay; without a frame count the end stays open.
    gapless.end = 0;
    if (info.flags & XING_FRAMES) {
        unsigned long long total = info.frames * frame_samples(header);
        gapless.end = std::max(gapless.begin, total + DECODER_DELAY - std::min<unsigned long long>(info.padding, total));
    }
    gapless.frame_start = gapless.next = 0;
}

void gapless_count_frame(gapless_group &gapless, const mad_header &header)
{
    gapless.frame_start = gapless.next;
    gapless.next += frame_samples(header);
}

void gapless_move(gapless_group &gapless, mad_timer_t time, const mad_header &frame)
{
    const unsigned long long count = frame_samples(frame);
    if (mad_timer_sign(time) <= 0 || frame.samplerate == 0) {
        gapless.next = 0;
        return;
    }
    // The seek lands on the first frame that starts at or after its target, so the sample is
    // taken up to a frame's start: exact where the bytes map time exactly (a constant bitrate).
    unsigned long long sample = static_cast<unsigned long long>(mad_timer_count(time, MAD_UNITS_SECONDS)) *
                                    frame.samplerate + mad_timer_fraction(time, frame.samplerate);
    gapless.next = (sample + count - 1) / count * count;
}

bool gapless_trim(const gapless_group &gapless, const mad_header &header, mad_pcm &pcm)
{
    if (!gapless.active)
        return true;
    const unsigned long long start = gapless.frame_start;
    const unsigned long long count = frame_samples(header);
    const unsigned long long keep_from = std::max(start, gapless.begin);
    unsigned long long keep_to = start + count;
    if (gapless.end != 0)
        keep_to = std::min(keep_to, gapless.end);
    if (keep_to <= keep_from)
        return false;
    // The synthesis may give fewer samples than the frame holds (at half the sample rate).
    auto first = static_cast<unsigned int>((keep_from - start) * pcm.length / count);
    auto last = static_cast<unsigned int>((keep_to - start) * pcm.length / count);
    if (last <= first)
        return false;
    if (first != 0) {
        for (unsigned int channel = 0; channel < pcm.channels; ++channel)
            std::memmove(pcm.samples[channel], pcm.samples[channel] + first, (last - first) * sizeof(mad_fixed_t));
    }
    pcm.length = static_cast<unsigned short>(last - first);
    return true;
}
