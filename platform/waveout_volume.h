// platform/waveout_volume.h
// The playback volume of a device: a linear amplitude factor (0 to 1) applied to PCM in the
// device's format on its way to the sound system. A change is reached by a straight ramp of
// VOLUME_RAMP_MS from the factor of the last frame, so it makes no click; a factor of 1 that
// is not ramping leaves the samples as they are, bit for bit.
#pragma once

#include <cstddef>

// How long a change of volume takes to be reached (ms), whatever its size.
inline constexpr unsigned int VOLUME_RAMP_MS = 5;

struct waveout_volume {
    double target = 1.0;   // the factor asked for
    double now = 1.0;      // the factor of the last frame scaled
    double step = 0.0;     // change of the factor per frame while ramping (signed)
};

// Aims the volume at factor (clamped to 0..1), ramping from now over VOLUME_RAMP_MS at rate
// (Hz).
void volume_aim(waveout_volume &volume, double factor, unsigned int rate);

// Sets the volume at factor at once, with no ramp: for a device that has played nothing yet.
void volume_jump(waveout_volume &volume, double factor);

// The layout of one frame of PCM in the device's format.
struct volume_layout {
    unsigned int sample_bytes;   // 1 (unsigned), 2, 3 or 4 (signed little-endian)
    unsigned int channels;
};

// Scales frames of PCM in place, advancing the ramp one step per frame. gains, where not
// null, receives the factor each frame was scaled by.
void volume_scale(waveout_volume &volume, const volume_layout &layout, unsigned char *data, std::size_t frames,
                  float *gains);
