// Makes MPEG-1 Layer I streams for tests. No Debian package encodes Layer I,
// so tests that need such input build the frames themselves.
#pragma once

#include <cstddef>
#include <vector>

// Channel mode exactly as written in the header's two mode bits.
// libmad's enum mad_mode numbers the same modes the other way round
// (MAD_MODE_SINGLE_CHANNEL = 0, DUAL_CHANNEL = 1, JOINT_STEREO = 2,
// STEREO = 3); layer1_mad_mode() converts.
enum class layer1_mode : unsigned {
    stereo = 0,
    joint_stereo = 1,
    dual_channel = 2,
    single_channel = 3,
};

struct layer1_params {
    unsigned samplerate = 48000;  // 32000, 44100 or 48000
    unsigned bitrate_kbps = 384;  // 32, 64, ... 448 (free format is not made)
    layer1_mode mode = layer1_mode::stereo;
    // Joint stereo only: the header's mode extension, subbands from
    // 4 * (joint_bound_code + 1) upwards share one allocation and sample set
    // (if both tones fall in one such subband, both channels get the first).
    unsigned joint_bound_code = 0;
    bool crc = false;
    unsigned frames = 10;
    // A sine tone per channel (only the first is used for single channel).
    // Tones near a subband's centre, (sb + 0.5) * samplerate / 64, come out
    // cleanest; near a subband edge the filter bank leaks into the neighbour.
    double tone_hz[2] = {1000.0, 1500.0};
    double amplitude = 0.5;  // peak, full scale = 1.0
};

// The whole stream, frames back to back, no tags. Throws std::invalid_argument
// for a rate or bitrate Layer I lacks, or when the tones do not fit the frame.
std::vector<unsigned char> layer1_make_stream(const layer1_params &p);

// Bytes in one frame, with or without the padding slot (4 bytes in Layer I).
std::size_t layer1_frame_bytes(unsigned samplerate, unsigned bitrate_kbps, bool padded);

// The libmad enum mad_mode value for a header mode.
int layer1_mad_mode(layer1_mode m);
