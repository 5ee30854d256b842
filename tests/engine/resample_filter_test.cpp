// tests/engine/resample_filter_test.cpp
// The linear resampler (ratios, output counts, joins between blocks, the room it is given)
// and the frame filters (mono mix, gain, fade-in) on frames built by hand.
#include <gtest/gtest.h>
#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/player/filters.h"
#include "engine/player/player_state.h"
#include "engine/player/resample.h"

namespace {

using samples = std::vector<mad_fixed_t>;

constexpr mad_fixed_t GUARD = 0x5A5A5A5A;

// A ramp rises by slope per input sample; linear interpolation meets it exactly, so the
// output rises by slope × ratio per point.
samples ramp(std::size_t count, mad_fixed_t slope)
{
    samples out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<mad_fixed_t>(-0x04000000 + static_cast<int64_t>(i) * slope));
    return out;
}

// Varied material: a repeatable pseudo-random sequence within ±0.9 full scale.
samples material(std::size_t count)
{
    samples out;
    uint32_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<mad_fixed_t>(static_cast<int64_t>(seed % 0x1CCCCCCC) - 0x0E666666));
    }
    return out;
}

resample_state started(unsigned int in_rate, unsigned int out_rate)
{
    resample_state state{0x1234, -0x5678, 0x9ABC};
    EXPECT_EQ(resample_init(state, in_rate, out_rate), 0);
    return state;
}

// Resamples input in blocks of block samples (0: all at once) with ample room.
samples resample_in_blocks(unsigned int in_rate, unsigned int out_rate, const samples &input,
                           std::size_t block)
{
    resample_state state = started(in_rate, out_rate);
    if (block == 0)
        block = input.size();
    samples out;
    for (std::size_t at = 0; at < input.size(); at += block) {
        auto count = static_cast<unsigned int>(std::min(block, input.size() - at));
        samples room(7 * count + 8);
        unsigned int made = resample_block(state, count, input.data() + at, room.data(),
                                           static_cast<unsigned int>(room.size()));
        out.insert(out.end(), room.begin(), room.begin() + made);
    }
    return out;
}

}   // namespace

TEST(Resample, InitRatios)
{
    struct row {
        const char *name;
        unsigned int in_rate, out_rate;
        int answer;
        mad_fixed_t ratio;
    };
    const row rows[] = {
        {"48000 to 44100", 48000, 44100, 0, 0x116A3B36},
        {"44100 to 48000", 44100, 48000, 0, 0x0EB33333},
        {"same rate", 44100, 44100, 0, MAD_F_ONE},
        {"16000 to 48000", 16000, 48000, 0, 0x05555555},
        {"48000 to 8000", 48000, 8000, 0, 6 * MAD_F_ONE},
        {"11025 to 12000", 11025, 12000, 0, 0x0EB33333},
        {"96000 in", 96000, 44100, -1, 0},
        {"96000 out", 44100, 96000, -1, 0},
        {"zero rate", 0, 44100, -1, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        resample_state state{0x1234, -0x5678, 0x9ABC};
        ASSERT_EQ(resample_init(state, r.in_rate, r.out_rate), r.answer);
        if (r.answer == 0) {
            EXPECT_EQ(state.ratio, r.ratio);
            EXPECT_EQ(state.step, 0);
            EXPECT_EQ(state.last, 0);
        }
    }
}

// Output counts of one block, and of a run of blocks against the rate ratio: every block
// starts where the previous one stopped, so no point is lost or doubled over the run.
TEST(Resample, OutputCounts)
{
    struct row {
        const char *name;
        unsigned int in_rate, out_rate;
        unsigned int block;
        unsigned int first_low, first_high;   // points from the first block
    };
    const row rows[] = {
        {"44100 to 48000, one frame", 44100, 48000, 1152, 1253, 1254},
        {"48000 to 44100, one frame", 48000, 44100, 1152, 1058, 1059},
        {"3:1 up, one frame", 16000, 48000, 1152, 3453, 3456},
        {"3:1 up from 8000", 8000, 24000, 1152, 3453, 3456},
        {"6:1 down", 48000, 8000, 1152, 192, 192},
        {"2:1 up, half frame", 22050, 44100, 576, 1150, 1152},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const samples input = material(40 * r.block);
        resample_state state = started(r.in_rate, r.out_rate);
        samples room(RESAMPLE_MAX_SAMPLES);
        unsigned int first = resample_block(state, r.block, input.data(), room.data(), RESAMPLE_MAX_SAMPLES);
        EXPECT_GE(first, r.first_low);
        EXPECT_LE(first, r.first_high);

        // Over the run the points cover [0, input length - 1) at the output rate; the last
        // one may wait for the next block.
        std::size_t total = resample_in_blocks(r.in_rate, r.out_rate, input, r.block).size();
        double expected = (input.size() - 1) * static_cast<double>(r.out_rate) / r.in_rate;
        EXPECT_NEAR(static_cast<double>(total), expected, 1.0);
    }
}

// A ramp resampled frame by frame: consecutive points differ by slope × ratio everywhere,
// joins included (a lost point would show a double step, a repeated one a zero step), and
// the block-wise output equals resampling the whole signal as one block.
TEST(Resample, BlocksJoinWithoutGapOrRepeat)
{
    struct row {
        const char *name;
        unsigned int in_rate, out_rate;
        std::size_t block;
    };
    const row rows[] = {
        {"44100 to 48000 by frames", 44100, 48000, 1152},
        {"48000 to 44100 by frames", 48000, 44100, 1152},
        {"3:1 up by frames", 16000, 48000, 1152},
        {"6:1 down by odd blocks", 48000, 8000, 7},
        {"32000 to 44100 by half frames", 32000, 44100, 576},
        {"44100 to 48000 by layer I frames", 44100, 48000, 384},
        {"44100 to 48000 one sample at a time", 44100, 48000, 1},
        {"48000 to 44100 two samples at a time", 48000, 44100, 2},
    };
    const mad_fixed_t slope = 0x1000;
    const samples input = ramp(12 * 1152, slope);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const samples whole = resample_in_blocks(r.in_rate, r.out_rate, input, 0);
        const samples blocks = resample_in_blocks(r.in_rate, r.out_rate, input, r.block);
        EXPECT_EQ(blocks, whole);

        resample_state state = started(r.in_rate, r.out_rate);
        const double step = static_cast<double>(slope) * state.ratio / MAD_F_ONE;
        double worst = 0;
        for (std::size_t i = 1; i < blocks.size(); ++i)
            worst = std::max(worst, std::abs(blocks[i] - blocks[i - 1] - step));
        // Each point is floored once by the product (1) and its position may be snapped by
        // up to 0x80 / 2^28 of a sample (far under 1 at this slope): under 2 between two.
        EXPECT_LT(worst, 2.0);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front(), input.front());
    }
}

// Output never goes past the room given, also for a 3:1 frame (3456 points at most); the
// points that find no room are dropped but the position goes on, so the next block continues
// as if they had been written.
TEST(Resample, StaysInTheRoomGiven)
{
    struct row {
        const char *name;
        unsigned int in_rate, out_rate;
        unsigned int capacity;
    };
    const row rows[] = {
        {"3:1 up with full room", 16000, 48000, RESAMPLE_MAX_SAMPLES},
        {"3:1 up from 8000 with full room", 8000, 24000, RESAMPLE_MAX_SAMPLES},
        {"3:1 up with 1000", 16000, 48000, 1000},
        {"44100 to 48000 with 1253", 44100, 48000, 1253},
        {"44100 to 48000 with 10", 44100, 48000, 10},
        {"same rate with 600", 44100, 44100, 600},
        {"no room", 44100, 48000, 0},
    };
    const samples input = material(3 * 1152);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The points of each block with ample room, and where they start in the whole run.
        resample_state free_state = started(r.in_rate, r.out_rate);
        samples free_run;
        std::vector<std::size_t> starts;
        for (int frame = 0; frame < 3; ++frame) {
            samples room(RESAMPLE_MAX_SAMPLES);
            starts.push_back(free_run.size());
            unsigned int made = resample_block(free_state, 1152, input.data() + 1152 * frame, room.data(),
                                               RESAMPLE_MAX_SAMPLES);
            free_run.insert(free_run.end(), room.begin(), room.begin() + made);
        }
        starts.push_back(free_run.size());

        resample_state state = started(r.in_rate, r.out_rate);
        for (int frame = 0; frame < 3; ++frame) {
            samples room(r.capacity + 64, GUARD);
            unsigned int made = resample_block(state, 1152, input.data() + 1152 * frame, room.data(), r.capacity);
            std::size_t natural = starts[frame + 1] - starts[frame];
            EXPECT_LE(natural, RESAMPLE_MAX_SAMPLES);
            EXPECT_EQ(made, std::min<std::size_t>(natural, r.capacity));
            EXPECT_TRUE(std::all_of(room.begin() + r.capacity, room.end(), [](mad_fixed_t v) { return v == GUARD; }));
            EXPECT_TRUE(std::equal(room.begin(), room.begin() + made, free_run.begin() + static_cast<long>(starts[frame])));
        }
    }
}

// Where an output point falls on an input sample (every out/g-th point, g the rates' common
// divisor) it takes that sample exactly: the rounded ratio drifts a little each point, and
// the position is snapped back to the whole sample instead of landing just before it. The
// rows are pairs whose drift over one period stays inside the snap window of 0x80; for some
// pairs it does not (32000 to 44100: 143 per 441 points, 2 parts in 10^9 of the rate).
TEST(Resample, PointsOnInputSamplesAreExact)
{
    struct row {
        const char *name;
        unsigned int in_rate, out_rate;
        std::size_t out_period, in_period;   // output point out_period × k lies on input in_period × k
    };
    const row rows[] = {
        {"44100 to 48000", 44100, 48000, 160, 147},
        {"48000 to 44100", 48000, 44100, 147, 160},
        {"3:1 up", 16000, 48000, 3, 1},
        {"24000 to 32000", 24000, 32000, 4, 3},
        {"11025 to 8000", 11025, 8000, 320, 441},
    };
    const samples input = material(30 * 1152);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const samples out = resample_in_blocks(r.in_rate, r.out_rate, input, 1152);
        for (std::size_t k = 0; k * r.out_period < out.size(); ++k)
            ASSERT_EQ(out[k * r.out_period], input[k * r.in_period]) << "point " << k * r.out_period;
    }
}

TEST(Resample, SameRateCopies)
{
    const samples input = material(1152);
    resample_state state = started(44100, 44100);
    samples out(1152 + 8, GUARD);
    EXPECT_EQ(resample_block(state, 1152, input.data(), out.data(), 1152 + 8), 1152u);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
    EXPECT_EQ(out[1152], GUARD);
}

namespace {

struct frame_shape {
    mad_layer layer;
    mad_mode mode;
    int flags;
    unsigned int rate;     // Hz
    unsigned int length;   // samples per channel
};

constexpr frame_shape LAYER3_JOINT{MAD_LAYER_III, MAD_MODE_JOINT_STEREO, 0, 44100, 1152};
constexpr frame_shape LAYER3_SINGLE{MAD_LAYER_III, MAD_MODE_SINGLE_CHANNEL, 0, 44100, 1152};
constexpr frame_shape LAYER3_LSF{MAD_LAYER_III, MAD_MODE_STEREO, MAD_FLAG_LSF_EXT, 22050, 576};
constexpr frame_shape LAYER1_STEREO{MAD_LAYER_I, MAD_MODE_STEREO, 0, 44100, 384};
constexpr frame_shape LAYER2_DUAL{MAD_LAYER_II, MAD_MODE_DUAL_CHANNEL, 0, 48000, 1152};

// A frame whose every subband sample is distinct and of either sign, odd and even, so that
// a mix of channels, slots or subbands, or a rounding the wrong way, shows.
mad_frame make_frame(const frame_shape &shape)
{
    mad_frame frame;
    mad_frame_init(&frame);
    frame.header.layer = shape.layer;
    frame.header.mode = shape.mode;
    frame.header.flags = shape.flags;
    frame.header.samplerate = shape.rate;
    mad_timer_set(&frame.header.duration, 0, shape.length, shape.rate);
    uint32_t seed = 11;
    for (auto &channel : frame.sbsample) {
        for (auto &slot : channel) {
            for (mad_fixed_t &value : slot) {
                seed = seed * 1103515245u + 12345u;
                value = static_cast<mad_fixed_t>(static_cast<int64_t>(seed % 0x20000001) - 0x10000000);
            }
        }
    }
    return frame;
}

mad_fixed_t product(mad_fixed_t a, mad_fixed_t b)
{
    return static_cast<mad_fixed_t>((static_cast<int64_t>(a) * b) >> 28);
}

}   // namespace

TEST(Filters, MonoMix)
{
    struct row {
        const char *name;
        frame_shape shape;
        int mixed_slots;   // 0: the frame is left as it was
    };
    const row rows[] = {
        {"joint stereo layer III", LAYER3_JOINT, 36},
        {"stereo layer III low rate", LAYER3_LSF, 18},
        {"stereo layer I", LAYER1_STEREO, 12},
        {"dual channel layer II", LAYER2_DUAL, 36},
        {"single channel", LAYER3_SINGLE, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const mad_frame before = make_frame(r.shape);
        mad_frame frame = before;
        EXPECT_EQ(mono_filter(nullptr, &frame), MAD_FLOW_CONTINUE);
        EXPECT_EQ(frame.header.mode, MAD_MODE_SINGLE_CHANNEL);
        for (int s = 0; s < 36; ++s) {
            for (int sb = 0; sb < 32; ++sb) {
                mad_fixed_t left = before.sbsample[0][s][sb];
                if (s < r.mixed_slots)
                    left = static_cast<mad_fixed_t>((int64_t{left} + before.sbsample[1][s][sb]) / 2);
                ASSERT_EQ(frame.sbsample[0][s][sb], left) << "slot " << s << " subband " << sb;
            }
        }
    }
}

// The mean rounds toward zero, and two samples near the ends of the 32-bit range mix without
// overflowing.
TEST(Filters, MonoMixEdges)
{
    struct row {
        const char *name;
        mad_fixed_t left, right, mixed;
    };
    const row rows[] = {
        {"odd negative sum", -3, 0, -1},
        {"odd positive sum", 3, 0, 1},
        {"opposite signs", -0x10000000, 0x0FFFFFFF, 0},
        {"both at the top", INT32_MAX, INT32_MAX, INT32_MAX},
        {"both at the bottom", INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        mad_frame frame = make_frame(LAYER3_JOINT);
        frame.sbsample[0][5][7] = r.left;
        frame.sbsample[1][5][7] = r.right;
        mono_filter(nullptr, &frame);
        EXPECT_EQ(frame.sbsample[0][5][7], r.mixed);
    }
}

// Each channel present, each subband, every slot of the frame is multiplied by its table
// entry; entries of MAD_F_ONE leave their subband as it was.
TEST(Filters, Gain)
{
    using gain_table = mad_fixed_t[2][32];
    struct row {
        const char *name;
        frame_shape shape;
        mad_fixed_t left_gain, right_gain;   // for the even subbands; odd ones get MAD_F_ONE when split
        bool split;
    };
    const row rows[] = {
        {"-6 dB everywhere", LAYER3_JOINT, 0x0804DCE8, 0x0804DCE8, false},
        {"+6 dB everywhere", LAYER3_JOINT, 0x1FEC982D, 0x1FEC982D, false},
        {"channels apart", LAYER3_JOINT, 0x08000000, 0x04000000, false},
        {"unity in odd subbands", LAYER1_STEREO, 0x0C000000, 0x0C000000, true},
        {"left at unity, right halved", LAYER3_JOINT, MAD_F_ONE, 0x08000000, false},
        {"left halved, right at unity", LAYER3_JOINT, 0x08000000, MAD_F_ONE, false},
        {"low rate frame", LAYER3_LSF, 0x0804DCE8, 0x0804DCE8, false},
        {"single channel", LAYER3_SINGLE, 0x0804DCE8, 0x03000000, false},
        {"zero gain", LAYER3_JOINT, 0, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        gain_table table;
        for (int sb = 0; sb < 32; ++sb) {
            bool unity = r.split && sb % 2 == 1;
            table[0][sb] = unity ? MAD_F_ONE : r.left_gain;
            table[1][sb] = unity ? MAD_F_ONE : r.right_gain;
        }
        const mad_frame before = make_frame(r.shape);
        mad_frame frame = before;
        EXPECT_EQ(gain_filter(&table, &frame), MAD_FLOW_CONTINUE);
        const int channels = MAD_NCHANNELS(&before.header);
        const int slots = MAD_NSBSAMPLES(&before.header);
        for (int ch = 0; ch < 2; ++ch) {
            for (int s = 0; s < 36; ++s) {
                for (int sb = 0; sb < 32; ++sb) {
                    mad_fixed_t value = before.sbsample[ch][s][sb];
                    if (ch < channels && s < slots)
                        value = product(value, table[ch][sb]);
                    ASSERT_EQ(frame.sbsample[ch][s][sb], value) << "channel " << ch << " slot " << s << " subband " << sb;
                }
            }
        }
    }
}

// Fade-in over D = 5 s: with P = play_timer and N = D in samples, slot s of the frame is
// scaled by P × 2^28 / N + s × (MAD_F_ONE / (N / 32)); only while play_timer < D, and when
// the fade ends inside the frame only its first ns × (D - play_timer) / duration slots.
TEST(Filters, FadeIn)
{
    struct row {
        const char *name;
        frame_shape shape;
        unsigned long seconds, samples;   // play_timer = seconds + samples / rate
        long position;                    // P
        long length;                      // N
        mad_fixed_t step;                 // gain added per slot
        int faded_slots;
    };
    const row rows[] = {
        {"start of the file", LAYER3_JOINT, 0, 0, 0, 220500, MAD_F_ONE / 6890, 36},
        {"two seconds in", LAYER3_JOINT, 2, 0, 88200, 220500, MAD_F_ONE / 6890, 36},
        {"fade ends inside the frame", LAYER3_JOINT, 4, 44100 - 600, 219900, 220500, MAD_F_ONE / 6890, 18},
        {"layer I frame at the end", LAYER1_STEREO, 4, 44100 - 100, 220400, 220500, MAD_F_ONE / 6890, 3},
        {"48000 Hz", LAYER2_DUAL, 1, 0, 48000, 240000, MAD_F_ONE / 7500, 36},
        {"single channel", LAYER3_SINGLE, 3, 1152, 133452, 220500, MAD_F_ONE / 6890, 36},
        {"exactly at the end", LAYER3_JOINT, 5, 0, 0, 220500, 0, 0},
        {"past the end", LAYER3_JOINT, 7, 0, 0, 220500, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        player_state player;
        player_init(player);
        mad_timer_set(&player.fade_in_time, 5, 0, 1);
        mad_timer_set(&player.stats.play_timer, r.seconds, r.samples, r.shape.rate);

        const mad_frame before = make_frame(r.shape);
        mad_frame frame = before;
        EXPECT_EQ(fade_in_filter(&player, &frame), MAD_FLOW_CONTINUE);
        const int channels = MAD_NCHANNELS(&before.header);
        const auto first_gain = static_cast<mad_fixed_t>((static_cast<int64_t>(r.position) << 28) / r.length);
        for (int ch = 0; ch < 2; ++ch) {
            for (int s = 0; s < 36; ++s) {
                for (int sb = 0; sb < 32; ++sb) {
                    mad_fixed_t value = before.sbsample[ch][s][sb];
                    if (ch < channels && s < r.faded_slots)
                        value = product(value, first_gain + s * r.step);
                    ASSERT_EQ(frame.sbsample[ch][s][sb], value) << "channel " << ch << " slot " << s << " subband " << sb;
                }
            }
        }
        EXPECT_EQ(frame.header.mode, before.header.mode);
    }
}

// The first slot of a file is silenced and the gain of the 5-second fade at 44100 Hz grows by
// MAD_F_ONE / 6890 = 38960 per slot.
TEST(Filters, FadeInStartsFromSilence)
{
    player_state player;
    player_init(player);
    mad_timer_set(&player.fade_in_time, 5, 0, 1);
    mad_frame frame = make_frame(LAYER3_JOINT);
    for (auto &channel : frame.sbsample) {
        for (auto &slot : channel)
            std::fill(std::begin(slot), std::end(slot), MAD_F_ONE);
    }
    fade_in_filter(&player, &frame);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(frame.sbsample[ch][0][0], 0);
        EXPECT_EQ(frame.sbsample[ch][1][31], 38960);
        EXPECT_EQ(frame.sbsample[ch][35][0], 35 * 38960);
    }
}
