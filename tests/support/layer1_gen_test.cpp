// Checks the Layer I generator against libmad itself, so the engine tests that
// use it can trust that a failure is the engine's, not the generator's.
#include "tests/support/layer1_gen.h"

#include <gtest/gtest.h>
#include <mad.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct decoded {
    std::vector<mad_header> headers;
    std::vector<std::string> errors;  // "frame N: message"
    std::vector<double> pcm[2];
};

decoded decode(std::vector<unsigned char> stream)
{
    // libmad needs MAD_BUFFER_GUARD bytes past the last frame to decode it.
    stream.resize(stream.size() + MAD_BUFFER_GUARD, 0);
    mad_stream ms;
    mad_frame mf;
    mad_synth synth;
    mad_stream_init(&ms);
    mad_frame_init(&mf);
    mad_synth_init(&synth);
    mad_stream_buffer(&ms, stream.data(), stream.size());
    const unsigned char *const guard = stream.data() + stream.size() - MAD_BUFFER_GUARD;
    decoded out;
    while (true) {
        if (mad_frame_decode(&mf, &ms) == -1) {
            // Past the last frame libmad finds only the guard: no sync, not an error.
            if (ms.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(ms.error) ||
                ms.this_frame >= guard)
                break;
            out.errors.push_back("frame " + std::to_string(out.headers.size()) + ": " +
                                 mad_stream_errorstr(&ms));
            continue;
        }
        out.headers.push_back(mf.header);
        mad_synth_frame(&synth, &mf);
        for (unsigned ch = 0; ch < synth.pcm.channels; ++ch)
            for (unsigned i = 0; i < synth.pcm.length; ++i)
                out.pcm[ch].push_back(mad_f_todouble(synth.pcm.samples[ch][i]));
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&mf);
    mad_stream_finish(&ms);
    return out;
}

// Share of the signal's power at `hz` (1 for a pure tone, ~0 without it).
double tone_share(const std::vector<double> &x, double hz, unsigned rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double re = 0, im = 0, power = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double wn = w * static_cast<double>(n);
        re += x[n] * std::cos(wn);
        im -= x[n] * std::sin(wn);
        power += x[n] * x[n];
    }
    const auto count = static_cast<double>(x.size());
    return power > 0 ? 2.0 * (re * re + im * im) / (count * power) : 0.0;
}

double rms(const std::vector<double> &x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

struct row {
    const char *name;
    layer1_params p;
    double level_tolerance;  // of the output RMS, relative; wide where samples are coarse
};

// Subbands are rate/64 wide. Tones away from a subband's centre catch a missing
// frequency mirroring in odd subbands (1000 Hz at 48k would come out at 1250).
const row rows[] = {
    {"48k_stereo_384",
     {48000, 384, layer1_mode::stereo, 0, false, 20, {1000, 2500}, 0.5}, 0.02},
    {"32k_mono_crc",
     {32000, 64, layer1_mode::single_channel, 0, true, 20, {1250, 0}, 0.5}, 0.02},
    {"44k_stereo_crc_padded",
     {44100, 192, layer1_mode::stereo, 0, true, 30, {900, 3600}, 0.3}, 0.02},
    // Right tone in subband 5, above the bound of 4: shared allocation and samples.
    {"48k_joint_crc",
     {48000, 448, layer1_mode::joint_stereo, 0, true, 20, {1125, 4000}, 0.5}, 0.02},
    // 32 kbit/s leaves room for 2-bit samples only (codes -2/3, 0, 2/3).
    {"32k_dual_low_rate",
     {32000, 32, layer1_mode::dual_channel, 0, true, 20, {750, 1750}, 0.9}, 0.35},
};

// Rows print as their names in test listings.
void PrintTo(const row &r, std::ostream *out) { *out << r.name; }

class layer1_gen : public testing::TestWithParam<row> {};

TEST_P(layer1_gen, libmad_decodes_every_frame_as_made)
{
    const layer1_params &p = GetParam().p;
    const std::vector<unsigned char> stream = layer1_make_stream(p);
    const decoded d = decode(stream);

    for (const std::string &e : d.errors)
        ADD_FAILURE() << e;
    ASSERT_EQ(d.headers.size(), p.frames);

    std::size_t bytes = 0;
    for (const mad_header &h : d.headers) {
        EXPECT_EQ(h.layer, MAD_LAYER_I);
        EXPECT_EQ(h.samplerate, p.samplerate);
        EXPECT_EQ(h.bitrate, p.bitrate_kbps * 1000ul);
        EXPECT_EQ(static_cast<int>(h.mode), layer1_mad_mode(p.mode));
        EXPECT_EQ((h.flags & MAD_FLAG_PROTECTION) != 0, p.crc);
        if (p.mode == layer1_mode::joint_stereo) {
            EXPECT_EQ(h.mode_extension, p.joint_bound_code);
        }
        bytes += layer1_frame_bytes(p.samplerate, p.bitrate_kbps,
                                    (h.flags & MAD_FLAG_PADDING) != 0);
    }
    // Frames are back to back, and padding keeps the stream within one 4-byte
    // slot of the nominal bitrate.
    EXPECT_EQ(stream.size(), bytes);
    const double nominal = p.frames * 48000.0 * p.bitrate_kbps / p.samplerate;
    EXPECT_NEAR(static_cast<double>(stream.size()), nominal, 4.0);

    const unsigned channels = p.mode == layer1_mode::single_channel ? 1 : 2;
    ASSERT_EQ(d.pcm[1].empty(), channels == 1);
    for (unsigned ch = 0; ch < channels; ++ch) {
        // Skip two frames: the synthesis filter needs 512 samples to fill.
        const std::vector<double> pcm(d.pcm[ch].begin() + 768, d.pcm[ch].end());
        EXPECT_GT(tone_share(pcm, p.tone_hz[ch], p.samplerate), 0.95) << "channel " << ch;
        const double want = p.amplitude / std::numbers::sqrt2;
        EXPECT_NEAR(rms(pcm), want, GetParam().level_tolerance * want)
            << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(table, layer1_gen, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<row> &row_info) {
                             return row_info.param.name;
                         });

TEST(layer1_gen_rejects, what_layer1_cannot_carry)
{
    const layer1_params base{48000, 384, layer1_mode::stereo, 0, false, 4, {1000, 1500}, 0.5};
    struct bad {
        const char *why;
        layer1_params p;
    };
    std::vector<bad> cases;
    cases.push_back({"MPEG-2 rate", base});
    cases.back().p.samplerate = 22050;
    cases.push_back({"not a Layer I bitrate", base});
    cases.back().p.bitrate_kbps = 40;
    cases.push_back({"stereo allocation alone exceeds 32 kbit/s", base});
    cases.back().p.bitrate_kbps = 32;
    cases.push_back({"tone above Nyquist", base});
    cases.back().p.tone_hz[1] = 30000;
    cases.push_back({"bound code", base});
    cases.back().p.mode = layer1_mode::joint_stereo;
    cases.back().p.joint_bound_code = 4;
    for (const bad &c : cases)
        EXPECT_THROW(layer1_make_stream(c.p), std::invalid_argument) << c.why;
}

}  // namespace
