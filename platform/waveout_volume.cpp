/*
 * Scales PCM in place by a volume factor that moves toward its target in a straight ramp, one step
 * per frame. volume_aim sets the target and a step sized so the ramp lasts VOLUME_RAMP_MS;
 * volume_jump sets both at once. volume_scale advances the ramp per frame and rewrites every
 * channel's sample through read_sample and write_sample.
 */
#include "platform/waveout_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

bool ramping(const waveout_volume &volume) { return volume.now != volume.target; }

// One step of the ramp; the last step lands on the target exactly.
void advance(waveout_volume &volume)
{
    if (!ramping(volume))
        return;
    double next = volume.now + volume.step;
    // The last step may overshoot the target, so it lands on the target exactly; this lets
    // ramping's exact comparison end the ramp.
    bool passed = volume.step > 0 ? next >= volume.target : next <= volume.target;
    volume.now = passed ? volume.target : next;
}

int32_t read_sample(const unsigned char *at, unsigned int bytes)
{
    switch (bytes) {
    // 8-bit samples are unsigned: 128 maps to 0.
    case 1: return int32_t{at[0]} - 128;
    case 2: return static_cast<int16_t>(at[0] | at[1] << 8);
    // The three bytes fill the top 24 bits, and the shift sign-extends them: FF FF FF gives
    // 0xFFFFFF00, then -1.
    case 3: return static_cast<int32_t>(static_cast<uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
    default: return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
    }
}

void write_sample(unsigned char *at, unsigned int bytes, int32_t value)
{
    auto bits = static_cast<uint32_t>(value);
    if (bytes == 1) {
        at[0] = static_cast<unsigned char>(value + 128);
        return;
    }
    for (unsigned int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

}   // namespace

void volume_aim(waveout_volume &volume, double factor, unsigned int rate)
{
    volume.target = std::clamp(factor, 0.0, 1.0);
    // For example, 48000 Hz × 5 ms gives 240 frames, so going from 1.0 to 0.5 steps by -0.5/240.
    // The floor of 1 keeps a zero rate from dividing by zero.
    double frames = std::max(1.0, static_cast<double>(rate) * VOLUME_RAMP_MS / 1000);
    volume.step = (volume.target - volume.now) / frames;
}

void volume_jump(waveout_volume &volume, double factor)
{
    volume.target = volume.now = std::clamp(factor, 0.0, 1.0);
    volume.step = 0;
}

void volume_scale(waveout_volume &volume, const volume_layout &layout, unsigned char *data, std::size_t frames,
                  float *gains)
{
    // With no ramp and a factor of 1, the samples stay untouched, while gains is still filled.
    if (!ramping(volume) && volume.now == 1.0) {
        if (gains != nullptr)
            std::fill(gains, gains + frames, 1.0f);
        return;
    }
    const unsigned int bytes = layout.sample_bytes;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        advance(volume);
        if (gains != nullptr)
            gains[frame] = static_cast<float>(volume.now);
        for (unsigned int channel = 0; channel < layout.channels; ++channel, data += bytes) {
            // |sample × factor| never exceeds |sample|, so the product always fits.
            double scaled = std::nearbyint(read_sample(data, bytes) * volume.now);
            write_sample(data, bytes, static_cast<int32_t>(scaled));
        }
    }
}
