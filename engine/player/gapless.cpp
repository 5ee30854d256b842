#include "engine/player/gapless.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples of one frame at the stream's own rate.
unsigned long long frame_samples(const mad_header &header) { return 32ULL * MAD_NSBSAMPLES(&header); }

// Frames decoded and synthesised unheard before a start time: the bit reservoir reaches 511
// bytes back, 8 frames of the smallest size (72 bytes at 8 kbit/s), and the first of them is
// decoded from the stale reservoir of the frames skipped; the overlap and the synthesis each
// hold one frame more. From there on the samples are those of a decoding from the start.
constexpr unsigned long long START_LEAD_FRAMES = 16;

// Keeps pcm's samples from index first on for the release; answers false when they do not
// fit.
bool hold(gapless_group &gapless, const mad_header &header, const mad_pcm &pcm, unsigned int first)
{
    const unsigned int count = pcm.length - first;
    if (gapless.held_length != 0 && gapless.held_channels != pcm.channels)
        return false;
    if (count > GAPLESS_HELD_MAX - gapless.held_length)
        return false;
    for (unsigned int channel = 0; channel < pcm.channels && channel < 2; ++channel)
        std::memcpy(gapless.held[channel] + gapless.held_length, pcm.samples[channel] + first,
                    count * sizeof(mad_fixed_t));
    gapless.held_length += count;
    gapless.held_channels = pcm.channels;
    gapless.held_header = header;
    return true;
}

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
    gapless.counted = 0;
    if (info.flags & XING_FRAMES) {
        unsigned long long total = info.frames * frame_samples(header);
        gapless.counted = total;
        gapless.end = std::max(gapless.begin, total + DECODER_DELAY - std::min<unsigned long long>(info.padding, total));
    }
    gapless.frame_start = gapless.next = 0;
    gapless.held_length = 0;
}

void gapless_count_frame(gapless_group &gapless, const mad_header &header)
{
    gapless.frame_start = gapless.next;
    gapless.next += frame_samples(header);
    // A frame beyond the header's count: the stream does not end where the header said, so
    // its end is no end, and every frame from here on is heard.
    if (gapless.active && gapless.end != 0 && gapless.frame_start >= gapless.counted)
        gapless.end = 0;
}

void gapless_start_at(gapless_group &gapless, unsigned long long samples, const mad_header &frame)
{
    gapless.start = (gapless.active ? gapless.begin : 0) + samples;
    const unsigned long long lead = START_LEAD_FRAMES * frame_samples(frame);
    gapless.decode_from = gapless.start > lead ? gapless.start - lead : 0;
}

bool gapless_skip_frame(const gapless_group &gapless) { return gapless.next <= gapless.decode_from; }

bool gapless_before_start(const gapless_group &gapless, const mad_header &header)
{
    return gapless.frame_start + frame_samples(header) <= gapless.start;
}

void gapless_move(gapless_group &gapless, mad_timer_t time, const mad_header &frame)
{
    const unsigned long long count = frame_samples(frame);
    // What was held belongs to where the stream was; the seek goes elsewhere. A seek also
    // leaves the start time behind: it asks for what it lands on.
    gapless.held_length = 0;
    gapless.start = gapless.decode_from = 0;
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

bool gapless_trim(gapless_group &gapless, const mad_header &header, mad_pcm &pcm)
{
    if (!gapless.active && gapless.start == 0)
        return true;
    const unsigned long long start = gapless.frame_start;
    const unsigned long long count = frame_samples(header);
    const unsigned long long keep_from = std::max({start, gapless.begin, gapless.start});
    unsigned long long keep_to = start + count;
    if (gapless.end != 0)
        keep_to = std::min(keep_to, std::max(gapless.end, keep_from));
    // The synthesis may give fewer samples than the frame holds (at half the sample rate).
    auto first = static_cast<unsigned int>(std::min(count, keep_from - start) * pcm.length / count);
    auto last = static_cast<unsigned int>(std::min(count, keep_to - start) * pcm.length / count);
    // Only the samples between end and the header's count are held (a frame past the count
    // opens the end first), so they always fit; a stream that changes its channels within
    // its padding loses that padding, as a stream that ends there would.
    if (last < pcm.length)
        hold(gapless, header, pcm, last);
    if (last <= first)
        return false;
    if (first != 0) {
        for (unsigned int channel = 0; channel < pcm.channels; ++channel)
            std::memmove(pcm.samples[channel], pcm.samples[channel] + first, (last - first) * sizeof(mad_fixed_t));
    }
    pcm.length = static_cast<unsigned short>(last - first);
    return true;
}

bool gapless_release_due(const gapless_group &gapless)
{
    return gapless.held_length != 0 && gapless.end == 0;
}

bool gapless_take_held(gapless_group &gapless, mad_header &header, mad_pcm &pcm)
{
    if (gapless.held_length == 0)
        return false;
    const unsigned int count = std::min<unsigned int>(gapless.held_length, sizeof pcm.samples[0] / sizeof(mad_fixed_t));
    header = gapless.held_header;
    pcm.samplerate = header.samplerate;
    pcm.channels = static_cast<unsigned short>(gapless.held_channels);
    pcm.length = static_cast<unsigned short>(count);
    for (unsigned int channel = 0; channel < pcm.channels && channel < 2; ++channel) {
        std::memcpy(pcm.samples[channel], gapless.held[channel], count * sizeof(mad_fixed_t));
        std::memmove(gapless.held[channel], gapless.held[channel] + count,
                     (gapless.held_length - count) * sizeof(mad_fixed_t));
    }
    gapless.held_length -= count;
    return true;
}
