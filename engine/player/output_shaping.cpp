// engine/player/output_shaping.cpp
#include "engine/player/output_shaping.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/player/join.h"
#include "engine/player/report.h"

namespace {

// Channel choice for one frame: which channel arrays go on and how many.
struct channel_pick {
    unsigned int count;
    const mad_fixed_t *first;
    const mad_fixed_t *second;
};

channel_pick pick_channels(player_state &player, const mad_header &header, const mad_pcm &pcm)
{
    channel_pick pick{pcm.channels, pcm.samples[0], pcm.channels == 2 ? pcm.samples[1] : nullptr};
    int &select = player.output.channel_select;
    if (pcm.channels == 1) {
        if (select == CHANNEL_STEREO)
            pick = {2, pick.first, pick.first};
        return pick;
    }
    switch (select) {
    case CHANNEL_LEFT: return {1, pcm.samples[0], nullptr};
    case CHANNEL_RIGHT: return {1, pcm.samples[1], nullptr};
    case CHANNEL_STEREO:
    case CHANNEL_BOTH: return pick;
    default: break;
    }
    if (header.mode == MAD_MODE_DUAL_CHANNEL) {
        if (select == CHANNEL_DEFAULT) {
            if (player.verbose_level >= -1)
                report("output", "no channel selected for dual channel; using first");
            select = CHANNEL_DUAL_FIRST;
        }
        return {1, pcm.samples[0], nullptr};
    }
    return pick;
}

// Resampling is needed only when the module's rate is more than 6 % off the stream's.
int choose_resampling(player_state &player)
{
    output_group &output = player.output;
    long difference = static_cast<long>(output.out_rate) - static_cast<long>(output.in_rate);
    if (std::labs(difference) < static_cast<long>(output.in_rate * 6 / 100)) {
        std::free(output.resample_buffer);
        output.resample_buffer = nullptr;
        return 0;
    }
    if (output.resample_buffer == nullptr) {
        output.resample_buffer = static_cast<mad_fixed_t(*)[RESAMPLE_MAX_SAMPLES]>(
            std::malloc(2 * sizeof *output.resample_buffer));
        if (output.resample_buffer == nullptr) {
            report("output", "not enough memory to allocate resampling buffer");
            return -1;
        }
    }
    if (resample_init(output.resample[0], output.in_rate, output.out_rate) == -1 ||
        resample_init(output.resample[1], output.in_rate, output.out_rate) == -1) {
        reportf("output", "cannot resample %u Hz to %u Hz", output.in_rate, output.out_rate);
        std::free(output.resample_buffer);
        output.resample_buffer = nullptr;
        return -1;
    }
    if (player.verbose_level >= -1)
        reportf("output", "resampling %u Hz to %u Hz", output.in_rate, output.out_rate);
    return 0;
}

// Tells the module the frame's format when it changed, and records its answer.
int configure_output(player_state &player, const mad_header &header, const mad_pcm &pcm,
                     unsigned int channels)
{
    output_group &output = player.output;
    if (player.verbose_level >= 1 && pcm.samplerate != header.samplerate)
        reportf("output", "using output sample frequency %u Hz", pcm.samplerate);
    output_request request = output_request_make(OUTPUT_CONFIG);
    request.config = {channels, pcm.samplerate, output.in_bits};
    if (output.module(request) == -1) {
        report_output_failure(player, "output");
        return -1;
    }
    output.in_channels = channels;
    output.in_rate = pcm.samplerate;
    output.out_channels = request.config.channels;
    output.out_rate = request.config.rate;
    output.out_bits = request.config.bits;

    if (output.out_channels != channels && player.verbose_level >= -1)
        report("output", channels == 1 ? "mono output not available; forcing stereo"
                                       : "stereo output not available; using first channel (use -m to mix)");
    if (output.out_rate != output.in_rate && player.verbose_level >= 0)
        reportf("output", "sample frequency %u Hz not available; closest %u Hz", output.in_rate,
                output.out_rate);
    if (output.in_bits != 0 && output.out_bits != output.in_bits && player.verbose_level >= -1)
        reportf("output", "bit depth %u not available; using %u", output.in_bits, output.out_bits);
    return choose_resampling(player);
}

// Hands count samples per channel to the output module; second is null for one channel.
int play_samples(player_state &player, unsigned int count, const mad_fixed_t *first,
                 const mad_fixed_t *second)
{
    // The rest of a frame whose audio a blocked wait dropped for a seek or a close: it would
    // be heard before the transport acts, a moment of the old position.
    if (player.output.wait_dropped)
        return 0;
    output_request request = output_play_request(player, count, first, second);
    player.output.emptied = 0;
    join_file_sends(player);
    if (player.output.module(request) == -1)
        return -1;
    player.output.sent += count;
    return 0;
}

// Input samples per resampled piece: small enough that no piece gives more points than the
// resample buffer (and every module's play request) holds, even at 8 kHz to 48 kHz, where one
// 1152-sample frame becomes 6912 points. One sample is kept back for a point carried over from
// the previous piece.
unsigned int resample_piece(const output_group &output)
{
    uint64_t piece = uint64_t{RESAMPLE_MAX_SAMPLES} * output.in_rate / output.out_rate;
    return static_cast<unsigned int>(std::clamp<uint64_t>(piece, 2, RESAMPLE_MAX_SAMPLES) - 1);
}

// Resamples a frame and hands it on piece by piece, so every input sample reaches the output.
int play_resampled(player_state &player, unsigned int count, const mad_fixed_t *first,
                   const mad_fixed_t *second)
{
    output_group &output = player.output;
    mad_fixed_t *left = output.resample_buffer[0];
    mad_fixed_t *right = output.resample_buffer[1];
    unsigned int piece = resample_piece(output);
    for (unsigned int done = 0; done < count; done += piece) {
        unsigned int length = std::min(piece, count - done);
        unsigned int made = resample_block(output.resample[0], length, first + done, left,
                                           RESAMPLE_MAX_SAMPLES);
        const mad_fixed_t *other = nullptr;
        if (second == first)
            other = left;
        else if (second != nullptr)
            other = (resample_block(output.resample[1], length, second + done, right,
                                    RESAMPLE_MAX_SAMPLES), right);
        if (made != 0 && play_samples(player, made, left, other) == -1)
            return -1;
    }
    return 0;
}

}   // namespace

int shape_and_play(player_state &player, const mad_header &header, const mad_pcm &pcm)
{
    output_group &output = player.output;
    channel_pick pick = pick_channels(player, header, pcm);
    if (pick.count != output.in_channels || pcm.samplerate != output.in_rate) {
        if (configure_output(player, header, pcm, pick.count) == -1) {
            output.refused = 1;
            return -1;
        }
    }

    const mad_fixed_t *first = pick.first;
    const mad_fixed_t *second = pick.second;
    if (output.in_channels != output.out_channels)
        second = output.out_channels == 2 ? first : nullptr;
    int played = output.resample_buffer != nullptr
                     ? play_resampled(player, pcm.length, first, second)
                     : play_samples(player, pcm.length, first, second);
    if (played == -1)
        report_output_failure(player, "output");
    return played == -1 ? -1 : 0;
}

int output_drain(player_state &player, const char *prefix)
{
    output_request request = output_request_make(OUTPUT_DRAIN);
    if (player.output.module == nullptr || player.output.module(request) == 0)
        return 0;
    report_output_failure(player, prefix);
    return -1;
}

output_request output_play_request(player_state &player, unsigned int count, const mad_fixed_t *first,
                                   const mad_fixed_t *second)
{
    output_request request = output_request_make(OUTPUT_PLAY);
    request.play.sample_count = count;
    request.play.samples[0] = first;
    request.play.samples[1] = second;
    request.play.mode = player.output.dither_mode;
    request.play.stats = &player.stats.clip;
    request.play.dither = &player.output.dither;
    return request;
}

void report_output_failure(player_state &player, const char *prefix, const char *argument)
{
    output_group &output = player.output;
    // Plays the module answered 0 and could not write after all are not counted as sent.
    output.sent -= std::min<unsigned long long>(output.sent, output_withdrawn);
    output_withdrawn = 0;
    // What fails after a destination could not be written (its finish) is the same failure.
    if (output.write_errno != 0)
        return;
    if (output_write_errno == 0) {
        report(prefix, output_error_text, argument);
        return;
    }
    output.write_errno = output_write_errno;
    const char *path = output.path != nullptr && output.path[0] != '\0' ? output.path : "-";
    report("output", std::strerror(output.write_errno), path);
}
