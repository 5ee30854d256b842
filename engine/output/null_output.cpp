// engine/output/null_output.cpp
// The null output: accepts every format and discards the audio, keeping only the peak and
// clipping figures, so a run without a destination still reports its levels.
#include "engine/output/output.h"

namespace {

constexpr mad_fixed_t FULL_SCALE_MAX = 0x0FFFFFFF;
constexpr mad_fixed_t FULL_SCALE_MIN = -0x10000000;

void measure(const mad_fixed_t *samples, unsigned int count, clip_stats &stats)
{
    for (unsigned int i = 0; i < count; ++i) {
        mad_fixed_t sample = samples[i];
        mad_fixed_t level = sample < 0 ? -sample : sample;
        if (level > stats.peak_level)
            stats.peak_level = level;
        if (sample > FULL_SCALE_MAX && sample - FULL_SCALE_MAX > stats.peak_clip)
            stats.peak_clip = sample - FULL_SCALE_MAX;
        else if (sample < FULL_SCALE_MIN && FULL_SCALE_MIN - sample > stats.peak_clip)
            stats.peak_clip = FULL_SCALE_MIN - sample;
    }
}

}   // namespace

int null_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    if (request.command == OUTPUT_PLAY && request.play.stats != nullptr) {
        for (const mad_fixed_t *channel : request.play.samples) {
            if (channel != nullptr)
                measure(channel, request.play.sample_count, *request.play.stats);
        }
    }
    return 0;
}
