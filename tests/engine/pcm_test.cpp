// tests/engine/pcm_test.cpp
// The PCM encoders: rounding and clipping figures at known points, every byte layout, the
// dither path against a plain model of its arithmetic, its noise and long-run error, and the
// µ-law encoder against a table-form G.711 encoder.
#include "engine/output/pcm.h"

#include <gtest/gtest.h>
#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int64_t SAMPLE_MAX = 0x0FFFFFFF;
constexpr int64_t SAMPLE_MIN = -0x10000000;
constexpr unsigned char GUARD = 0xA5;
constexpr mad_fixed_t FAR_OVER = 0x7FFFFFFF;   // far past full scale: always clipped

using samples = std::vector<mad_fixed_t>;
using bytes = std::vector<unsigned char>;

// How a depth-B sample q is laid out: for each output byte the byte of q it carries (0 low,
// 1 middle, 2 high) or -1 for a zero pad; offset binary flips the sign bit of 8-bit output.
struct layout_row {
    const char *name;
    pcm_encoder encoder;
    int bits;
    std::vector<int> order;
    bool offset_binary;
};

const layout_row layouts[] = {
    {"unsigned8", pcm_unsigned8, 8, {0}, true},
    {"signed8", pcm_signed8, 8, {0}, false},
    {"signed16le", pcm_signed16le, 16, {0, 1}, false},
    {"signed16be", pcm_signed16be, 16, {1, 0}, false},
    {"signed24le", pcm_signed24le, 24, {0, 1, 2}, false},
    {"signed24be", pcm_signed24be, 24, {2, 1, 0}, false},
    {"signed32le", pcm_signed32le, 24, {-1, 0, 1, 2}, false},
    {"signed32be", pcm_signed32be, 24, {2, 1, 0, -1}, false},
};

const layout_row &layout_of(pcm_encoder encoder)
{
    for (const layout_row &row : layouts) {
        if (row.encoder == encoder)
            return row;
    }
    std::abort();
}

bytes pack(const layout_row &layout, int32_t q)
{
    auto u = static_cast<uint32_t>(q);
    bytes out;
    for (int index : layout.order)
        out.push_back(index < 0 ? 0 : static_cast<unsigned char>(u >> (8 * index)));
    if (layout.offset_binary)
        out[0] ^= 0x80;
    return out;
}

// The sign-extended sample carried by one sample's bytes.
int32_t unpack(const layout_row &layout, const unsigned char *p)
{
    uint32_t u = 0;
    for (std::size_t i = 0; i < layout.order.size(); ++i) {
        unsigned char byte = p[i] ^ (layout.offset_binary ? 0x80 : 0);
        if (layout.order[i] >= 0)
            u |= uint32_t{byte} << (8 * layout.order[i]);
    }
    int unused = 32 - layout.bits;
    return static_cast<int32_t>(u << unused) >> unused;
}

// Rounding as defined: add half a step, clamp to full scale, shift.
int32_t rounded(int64_t sample, int bits)
{
    int64_t v = std::clamp(sample + (int64_t{1} << (28 - bits)), SAMPLE_MIN, SAMPLE_MAX);
    return static_cast<int32_t>(v >> (29 - bits));
}

// One encoder call into a buffer with guard bytes behind the room it may use.
struct encoded {
    unsigned int returned;
    bytes data;           // the room: count × channels × bytes per sample
    bool guard_intact;    // nothing written past the room
};

// One dither state for every call of this test, as one run's: calls and encoders carry on
// from the state the one before left.
pcm_dither dither_of_the_test;

encoded run(pcm_encoder encoder, unsigned int sample_bytes, const samples &left, const samples *right,
            int mode, clip_stats *stats)
{
    std::size_t room = left.size() * (right != nullptr ? 2 : 1) * sample_bytes;
    bytes buffer(room + 16, GUARD);
    unsigned int returned = encoder(buffer.data(), static_cast<unsigned int>(left.size()), left.data(),
                                    right != nullptr ? right->data() : nullptr, mode, stats, &dither_of_the_test);
    bool intact = std::all_of(buffer.begin() + static_cast<long>(room), buffer.end(),
                              [](unsigned char b) { return b == GUARD; });
    buffer.resize(room);
    return {returned, buffer, intact};
}

// The samples of one channel of an encoded run.
std::vector<int32_t> channel(const layout_row &layout, const bytes &data, int channels, int which)
{
    std::size_t size = layout.order.size();
    std::vector<int32_t> out;
    for (std::size_t at = which * size; at < data.size(); at += channels * size)
        out.push_back(unpack(layout, data.data() + at));
    return out;
}

// A repeatable sequence of samples: uniform in ±amplitude, with every fraction bit in use.
samples noise_samples(std::size_t count, int64_t amplitude, uint32_t seed)
{
    samples out;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<mad_fixed_t>(static_cast<int64_t>(seed % (2 * amplitude + 1)) - amplitude));
    }
    return out;
}

samples sine(std::size_t count, double amplitude, double period)
{
    samples out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<mad_fixed_t>(std::lround(amplitude * std::sin(2 * M_PI * i / period))));
    return out;
}

samples constant(std::size_t count, mad_fixed_t value)
{
    return samples(count, value);
}

samples join(samples a, const samples &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}   // namespace

// Rounding and the clipping figures at single samples, each from zeroed figures.
TEST(Pcm, RoundingAndClippingPoints)
{
    struct row {
        const char *name;
        pcm_encoder encoder;
        mad_fixed_t sample;
        bytes expected;
        unsigned long clipped;
        mad_fixed_t peak_clip;
        mad_fixed_t peak_level;
    };
    const row rows[] = {
        {"half a step under full scale rounds past it and clips", pcm_signed16le, 0x0FFFF000, {0xFF, 0x7F}, 1, 1,
         0x0FFFFFFF},
        {"negative full scale is in range", pcm_signed16le, -0x10000000, {0x00, 0x80}, 0, 0, 0x0FFFF000},
        {"one and a half full scale", pcm_signed16le, 0x18000000, {0xFF, 0x7F}, 1, 0x08001001, 0x0FFFFFFF},
        {"minus one and a half full scale", pcm_signed16le, -0x18000000, {0x00, 0x80}, 1, 0x07FFF000,
         0x10000000},
        {"largest sample", pcm_signed16le, 0x7FFFFFFF, {0xFF, 0x7F}, 1, 0x70001000, 0x0FFFFFFF},
        {"smallest sample", pcm_signed16le, INT32_MIN, {0x00, 0x80}, 1, 0x6FFFF000, 0x10000000},
        {"exactly half a step rounds up", pcm_signed16le, 0x1000, {0x01, 0x00}, 0, 0, 0x2000},
        {"just under half a step rounds down", pcm_signed16le, 0x0FFF, {0x00, 0x00}, 0, 0, 0x1FFF},
        {"minus one step", pcm_signed16le, -0x2000, {0xFF, 0xFF}, 0, 0, 0x1000},
        {"32-bit keeps 24 bits above a zero byte", pcm_signed32le, 0x00000100, {0x00, 0x08, 0x00, 0x00}, 0, 0,
         0x110},
        {"24-bit negative past full scale", pcm_signed24le, -0x18000000, {0x00, 0x00, 0x80}, 1, 0x07FFFFF0,
         0x10000000},
        // The level is taken after the half step is added.
        {"unsigned 8-bit silence", pcm_unsigned8, 0, {0x80}, 0, 0, 0x100000},
        {"signed 8-bit silence", pcm_signed8, 0, {0x00}, 0, 0, 0x100000},
        {"unsigned 8-bit full scale", pcm_unsigned8, 0x0FFFFFFF, {0xFF}, 1, 0x00100000, 0x0FFFFFFF},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        clip_stats stats{};
        const samples left{r.sample};
        encoded out = run(r.encoder, pcm_sample_bytes(r.encoder), left, nullptr, PCM_ROUND, &stats);
        EXPECT_EQ(out.data, r.expected);
        EXPECT_EQ(out.returned, r.expected.size());
        EXPECT_EQ(stats.clipped_count, r.clipped);
        EXPECT_EQ(stats.peak_clip, r.peak_clip);
        EXPECT_EQ(stats.peak_level, r.peak_level);
        // Without figures the sample is clipped all the same.
        EXPECT_EQ(run(r.encoder, pcm_sample_bytes(r.encoder), left, nullptr, PCM_ROUND, nullptr).data, r.expected);
    }
}

// The figures carry across samples and calls: a count, the largest excess, the largest level.
TEST(Pcm, ClippingFiguresAccumulate)
{
    struct row {
        const char *name;
        int mode;
        std::vector<samples> calls;
        unsigned long clipped;
        mad_fixed_t peak_clip;
        mad_fixed_t peak_level;
    };
    const row rows[] = {
        {"smaller excess keeps the peak", PCM_ROUND, {{0x18000000, 0x14000000}}, 2, 0x08001001, 0x0FFFFFFF},
        // The level drops from 0x10000000 to full scale when the positive clip sets it.
        {"over both signs", PCM_ROUND, {{-0x14000000}, {0x18000000}}, 2, 0x08001001, 0x0FFFFFFF},
        // -0x10001000 rounds to exactly -1.0 (level 0x10000000, no clip); 0x0FFFF000 then
        // rounds to exactly that level and past full scale.
        {"full scale after negative full scale", PCM_ROUND, {{-0x10001000, 0x0FFFF000}}, 1, 1, 0x0FFFFFFF},
        {"quiet samples after a clip change nothing", PCM_ROUND, {{0x18000000}, {0x100, -0x100}}, 1, 0x08001001,
         0x0FFFFFFF},
        {"level follows the loudest in-range sample", PCM_ROUND, {{0x100000, -0x300000, 0x200000}}, 0, 0,
         0x300000 - 0x1000},
        {"dither counts every clipped sample", PCM_DITHER, {{FAR_OVER, FAR_OVER}, {-0x18000000}}, 3, 0x70001000,
         0x10000000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        run(pcm_signed16le, 2, constant(3, 0), nullptr, PCM_DITHER, nullptr);   // settle other depths' errors
        clip_stats stats{};
        for (const samples &call : r.calls)
            run(pcm_signed16le, 2, call, nullptr, r.mode, &stats);
        EXPECT_EQ(stats.clipped_count, r.clipped);
        // Dither moves the excess by the fed-back error and the noise, under 3 + 1 steps of
        // 0x2000 (see DitherNoiseAndLongRunError); rounding is exact.
        EXPECT_NEAR(stats.peak_clip, r.peak_clip, r.mode == PCM_DITHER ? 4 * 0x2000 : 0);
        EXPECT_EQ(stats.peak_level, r.peak_level);
    }
}

// Every layout, mono and stereo: byte order, interleaving, the count answered, the bytes per
// sample, and nothing written past count × channels × bytes; a mode other than 0 or 1 writes
// nothing at all.
TEST(Pcm, Layouts)
{
    const samples left{0x01234560, -0x0765432A, 0};
    const samples right{-0x00ABCDEF, 0x0456789A, 0x0FFFFFFF};
    for (const layout_row &layout : layouts) {
        SCOPED_TRACE(layout.name);
        unsigned int size = pcm_sample_bytes(layout.encoder);
        ASSERT_EQ(size, layout.order.size());

        encoded mono = run(layout.encoder, size, left, nullptr, PCM_ROUND, nullptr);
        bytes expected;
        for (mad_fixed_t sample : left) {
            bytes one = pack(layout, rounded(sample, layout.bits));
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(mono.data, expected);
        EXPECT_EQ(mono.returned, left.size() * size);
        EXPECT_TRUE(mono.guard_intact);

        encoded stereo = run(layout.encoder, size, left, &right, PCM_ROUND, nullptr);
        expected.clear();
        for (std::size_t i = 0; i < left.size(); ++i) {
            for (mad_fixed_t sample : {left[i], right[i]}) {
                bytes one = pack(layout, rounded(sample, layout.bits));
                expected.insert(expected.end(), one.begin(), one.end());
            }
        }
        EXPECT_EQ(stereo.data, expected);
        EXPECT_EQ(stereo.returned, 2 * left.size() * size);
        EXPECT_TRUE(stereo.guard_intact);

        for (int mode : {2, -1}) {
            clip_stats stats{};
            encoded none = run(layout.encoder, size, left, &right, mode, &stats);
            EXPECT_EQ(none.returned, 0u);
            EXPECT_EQ(none.data, bytes(none.data.size(), GUARD));
            EXPECT_TRUE(none.guard_intact);
            EXPECT_EQ(stats.peak_level, 0);
        }
        // The dither path writes the same room.
        encoded dithered = run(layout.encoder, size, left, &right, PCM_DITHER, nullptr);
        EXPECT_EQ(dithered.returned, 2 * left.size() * size);
        EXPECT_TRUE(dithered.guard_intact);
    }
    EXPECT_EQ(pcm_sample_bytes(pcm_mulaw), 1u);
    EXPECT_EQ(pcm_sample_bytes(nullptr), 0u);
}

namespace {

// The dither arithmetic written out plainly (full-scale clamp in place of the peak test,
// which is the same for a level that never exceeds full scale).
struct dither_model {
    int64_t e0, e1, e2;
    uint32_t random;
};

int32_t model_dither(dither_model &m, int64_t sample, int bits)
{
    const int shift = 29 - bits;
    const int64_t mask = (int64_t{1} << shift) - 1;
    int64_t s = sample + m.e0 - m.e1 + m.e2;
    m.e2 = m.e1;
    m.e1 = m.e0 / 2;
    int64_t v = s + (int64_t{1} << (28 - bits));
    uint32_t next = m.random * 0x0019660Du + 0x3C6EF35Fu;
    v += static_cast<int64_t>(next & mask) - static_cast<int64_t>(m.random & mask);
    m.random = next;
    if (v > SAMPLE_MAX) {
        v = SAMPLE_MAX;
        s = std::min(s, SAMPLE_MAX);
    } else if (v < SAMPLE_MIN) {
        v = SAMPLE_MIN;
        s = std::max(s, SAMPLE_MIN);
    }
    v -= v & mask;
    m.e0 = s - v;
    return static_cast<int32_t>(v >> shift);
}

// Three samples far past full scale leave a channel's error terms known (each clipped sample
// leaves e0 = the dropped bits of full scale); only its generator stays unknown.
dither_model after_clipping(int bits)
{
    int64_t mask = (int64_t{1} << (29 - bits)) - 1;
    return {mask, mask / 2, mask / 2, 0};
}

// The generator's state modulo 2^(29 - bits), the only bits the noise uses, found by trying
// every value against what the encoder made of probe after after_clipping().
std::vector<dither_model> matching_models(int bits, const samples &probe, const std::vector<int32_t> &made)
{
    std::vector<dither_model> found;
    const uint32_t values = uint32_t{1} << (29 - bits);
    for (uint32_t random = 0; random < values; ++random) {
        dither_model m = after_clipping(bits);
        m.random = random;
        std::size_t i = 0;
        while (i < probe.size() && model_dither(m, probe[i], bits) == made[i])
            ++i;
        if (i == probe.size())
            found.push_back(m);
    }
    return found;
}

std::vector<int32_t> model_run(dither_model &m, const samples &input, int bits)
{
    std::vector<int32_t> out;
    for (mad_fixed_t sample : input)
        out.push_back(model_dither(m, sample, bits));
    return out;
}

}   // namespace

// The dither path sample for sample against the model, over a signal with clipped stretches.
// The channels keep separate states: a mono call moves only the left one, so afterwards the
// right channel goes on exactly where its model left it.
TEST(Pcm, DitherFollowsTheModelPerChannel)
{
    const pcm_encoder encoders[] = {pcm_signed16le, pcm_signed24be, pcm_signed32le, pcm_unsigned8};
    for (pcm_encoder encoder : encoders) {
        const layout_row &layout = layout_of(encoder);
        SCOPED_TRACE(layout.name);
        const unsigned int size = layout.order.size();
        const int64_t step = int64_t{1} << (29 - layout.bits);

        const samples over = constant(3, FAR_OVER);
        run(encoder, size, over, &over, PCM_DITHER, nullptr);
        const samples probe_left = noise_samples(64, 6 * step, 1);
        const samples probe_right = noise_samples(64, 6 * step, 2);
        encoded probe = run(encoder, size, probe_left, &probe_right, PCM_DITHER, nullptr);
        std::vector<dither_model> left = matching_models(layout.bits, probe_left, channel(layout, probe.data, 2, 0));
        std::vector<dither_model> right =
            matching_models(layout.bits, probe_right, channel(layout, probe.data, 2, 1));
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(right.size(), 1u);

        const samples mono_input = join(sine(300, 0.9 * SAMPLE_MAX, 37.5), constant(5, -0x18000000));
        encoded mono = run(encoder, size, mono_input, nullptr, PCM_DITHER, nullptr);
        EXPECT_EQ(channel(layout, mono.data, 1, 0), model_run(left[0], mono_input, layout.bits));

        const samples loud_left = join(noise_samples(200, 0x16000000, 3), sine(200, 40 * step, 50));
        const samples loud_right = join(sine(200, 1.2 * SAMPLE_MAX, 61.0), noise_samples(200, 3 * step, 4));
        encoded stereo = run(encoder, size, loud_left, &loud_right, PCM_DITHER, nullptr);
        EXPECT_EQ(channel(layout, stereo.data, 2, 0), model_run(left[0], loud_left, layout.bits));
        EXPECT_EQ(channel(layout, stereo.data, 2, 1), model_run(right[0], loud_right, layout.bits));
    }
}

// Long calls under a settled level, as a player makes them: the encoders dither runs of frames
// that stay well inside the level without the clipping test, and fall back to the sample-by-
// sample path for a run that comes near it and for the short run at the end. Both paths must
// follow the model, across call lengths that are no multiple of a run, with error terms
// carried in from another depth (the linear encoders share their states), and into a
// stretch that clips in the middle of a call.
TEST(Pcm, DitherInRunsFollowsTheModel)
{
    struct row {
        const char *name;
        pcm_encoder encoder;
        pcm_encoder before;   // dithers a loud stretch first, leaving its own depth's errors; no
                              // deeper than encoder, as the probe finds only its noise bits
    };
    const row rows[] = {
        {"16 bits after 8", pcm_signed16le, pcm_signed8},
        {"16 bits big-endian", pcm_signed16be, pcm_signed16be},
        {"24 bits after 8", pcm_signed24le, pcm_unsigned8},
        {"32 bits", pcm_signed32be, pcm_signed32be},
        {"8 bits", pcm_unsigned8, pcm_signed8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const layout_row &layout = layout_of(r.encoder);
        const layout_row &before = layout_of(r.before);
        const unsigned int size = layout.order.size();
        const int64_t step = int64_t{1} << (29 - before.bits);

        const samples over = constant(3, FAR_OVER);
        run(r.before, before.order.size(), over, &over, PCM_DITHER, nullptr);
        const samples probe_left = noise_samples(64, 6 * step, 5);
        const samples probe_right = noise_samples(64, 6 * step, 6);
        encoded probe = run(r.before, before.order.size(), probe_left, &probe_right, PCM_DITHER, nullptr);
        std::vector<dither_model> left = matching_models(before.bits, probe_left, channel(before, probe.data, 2, 0));
        std::vector<dither_model> right = matching_models(before.bits, probe_right, channel(before, probe.data, 2, 1));
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(right.size(), 1u);
        const samples loud = sine(40, 0.999 * SAMPLE_MAX, 13.0);
        run(r.before, before.order.size(), loud, &loud, PCM_DITHER, nullptr);
        model_run(left[0], loud, before.bits);
        model_run(right[0], loud, before.bits);

        clip_stats stats{};
        stats.peak_level = 0x0E000000;   // a level settled by earlier calls
        const samples quiet_left = join(sine(700, 0.5 * SAMPLE_MAX, 91.3), noise_samples(333, 0x0C000000, 7));
        const samples quiet_right = join(noise_samples(700, 0x06000000, 8), sine(333, 0.4 * SAMPLE_MAX, 17.9));
        encoded stereo = run(r.encoder, size, quiet_left, &quiet_right, PCM_DITHER, &stats);
        EXPECT_EQ(channel(layout, stereo.data, 2, 0), model_run(left[0], quiet_left, layout.bits));
        EXPECT_EQ(channel(layout, stereo.data, 2, 1), model_run(right[0], quiet_right, layout.bits));

        const samples mono_input = join(join(sine(400, 0.6 * SAMPLE_MAX, 55.5), sine(150, 1.3 * SAMPLE_MAX, 40.0)),
                                        noise_samples(251, 0x08000000, 9));
        encoded mono = run(r.encoder, size, mono_input, nullptr, PCM_DITHER, &stats);
        EXPECT_EQ(channel(layout, mono.data, 1, 0), model_run(left[0], mono_input, layout.bits));
        EXPECT_GT(stats.clipped_count, 0u);

        // Two steps under full scale, with the level at full scale: noise and error terms carry
        // some values past it, so no run of these may skip the clipping test.
        const int64_t own_step = int64_t{1} << (29 - layout.bits);
        const samples edge = constant(200, static_cast<mad_fixed_t>(SAMPLE_MAX - 2 * own_step));
        stats = {};
        stats.peak_level = SAMPLE_MAX;
        encoded edge_out = run(r.encoder, size, edge, &edge, PCM_DITHER, &stats);
        EXPECT_EQ(channel(layout, edge_out.data, 2, 0), model_run(left[0], edge, layout.bits));
        EXPECT_EQ(channel(layout, edge_out.data, 2, 1), model_run(right[0], edge, layout.bits));
        EXPECT_GT(stats.clipped_count, 0u);
    }
}

// Bounds of the dither path, in steps of the output. With e the error of a sample
// (|e| < 1.5 steps: half a step of rounding plus at most one of noise), the shaped target
// s moves off the input by e0 - e1 + e2, under 1.5 + 0.75 + 0.75 = 3 steps, so an output lies
// under 4.5 steps from the input and at most 4 from the rounded output. Summed over a run,
// the feedback terms cancel pairwise and leave only the end terms: the total of
// (output - input) stays under 4.5 steps however long the run, where rounding drifts.
TEST(Pcm, DitherNoiseAndLongRunError)
{
    struct row {
        const char *name;
        samples left;
        samples right;   // empty: mono
    };
    const int64_t step = 0x2000;   // 16-bit output
    const row rows[] = {
        {"silence", constant(20000, 0), {}},
        {"a third of a step", constant(20000, step / 3), {}},
        {"minus 0.7 steps against 0.3 steps", constant(20000, -7 * step / 10), constant(20000, 3 * step / 10)},
        {"slow ramp", [] {
             samples ramp;
             for (int i = 0; i < 20000; ++i)
                 ramp.push_back(-0x01000000 + i * 0x0D1B);
             return ramp;
         }(),
         {}},
        {"sine near full scale", sine(20000, 0.99 * SAMPLE_MAX, 100.3), sine(20000, 0.5 * SAMPLE_MAX, 33.1)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const samples *right = r.right.empty() ? nullptr : &r.right;
        const int channels = right != nullptr ? 2 : 1;
        // Errors left by other depths are larger; three samples at this depth replace them.
        const samples settle = constant(3, 0);
        run(pcm_signed16le, 2, settle, &settle, PCM_DITHER, nullptr);
        clip_stats stats{};
        encoded out = run(pcm_signed16le, 2, r.left, right, PCM_DITHER, &stats);
        EXPECT_EQ(stats.clipped_count, 0u);
        for (int which = 0; which < channels; ++which) {
            const samples &input = which == 0 ? r.left : r.right;
            std::vector<int32_t> made = channel(layouts[2], out.data, channels, which);
            int64_t total = 0;
            int32_t widest = 0;
            for (std::size_t i = 0; i < input.size(); ++i) {
                total += made[i] * step - input[i];
                widest = std::max(widest, std::abs(made[i] - rounded(input[i], 16)));
            }
            EXPECT_LE(widest, 4);
            EXPECT_LT(std::abs(total), 9 * step / 2);
            // Noise is there: the output of a constant input does not stand still.
            EXPECT_NE(std::count(made.begin(), made.end(), made[0]), static_cast<long>(made.size()));
        }
    }
}

// After a stretch far past full scale the fed-back error is that of full scale, so the
// silence that follows is within the noise bound of 4 steps instead of echoing the overload.
TEST(Pcm, DitherClippingHoldsTheError)
{
    const samples loud = join(constant(50, FAR_OVER), constant(50, INT32_MIN));
    const samples quiet = constant(50, 0);
    for (const layout_row &layout : layouts) {
        SCOPED_TRACE(layout.name);
        clip_stats stats{};
        run(layout.encoder, layout.order.size(), loud, nullptr, PCM_DITHER, &stats);
        EXPECT_EQ(stats.clipped_count, 100u);
        encoded out = run(layout.encoder, layout.order.size(), quiet, nullptr, PCM_DITHER, &stats);
        for (int32_t q : channel(layout, out.data, 1, 0))
            EXPECT_LE(std::abs(q), 4);
    }
}

namespace {

// G.711 µ-law of a 14-bit linear value in the standard's table form: clip the magnitude at
// 8159, add the bias 33, find the segment whose end is not below it, take four mantissa bits
// under the segment's leading one, invert (a positive sample keeps the sign bit set).
unsigned char reference_mulaw(int value)
{
    static const int segment_end[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int mask = value < 0 ? 0x7F : 0xFF;
    int magnitude = std::min(std::abs(value), 8159) + 33;
    int segment = 0;
    while (segment < 8 && magnitude > segment_end[segment])
        ++segment;
    if (segment == 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((segment << 4) | ((magnitude >> (segment + 1)) & 0xF)) ^ mask);
}

// Position of a code among the 255 levels, counted from zero (both zero codes are 0).
int mulaw_index(unsigned char code)
{
    int u = code ^ 0xFF;
    return (u & 0x80) ? -(u & 0x7F) : (u & 0x7F);
}

// The linear level a code stands for, at 28 fraction bits (the G.711 decoder).
int64_t mulaw_level(unsigned char code)
{
    int index = mulaw_index(code);
    int magnitude = std::abs(index);
    int64_t level = ((int64_t{2 * (magnitude & 0xF) + 33} << (magnitude >> 4)) - 33) << 15;
    return index < 0 ? -level : level;
}

bytes mulaw(const samples &input, int mode, clip_stats *stats = nullptr)
{
    return run(pcm_mulaw, 1, input, nullptr, mode, stats).data;
}

}   // namespace

TEST(Pcm, MulawPoints)
{
    struct row {
        const char *name;
        mad_fixed_t sample;
        unsigned char expected;
        unsigned long clipped;
    };
    const row rows[] = {
        {"silence", 0, 0xFF, 0},
        {"positive full scale", 0x0FFFFFFF, 0x80, 0},
        {"negative full scale", -0x10000000, 0x00, 0},
        {"past positive full scale", 0x18000000, 0x80, 1},
        {"past negative full scale", INT32_MIN, 0x00, 1},
        {"first level", 0x10000, 0xFE, 0},
        {"top of segment 0", 0x1E << 15, 0xF0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        clip_stats stats{};
        EXPECT_EQ(mulaw({r.sample}, PCM_ROUND, &stats), bytes{r.expected});
        EXPECT_EQ(stats.clipped_count, r.clipped);
    }
}

// The round path against the table-form encoder over every 14-bit value. On the 14-bit grid
// the two agree exactly; between grid points the reference sees the value floored to the grid
// first, which for a negative sample is one input step larger in magnitude, so the codes may
// be one level apart.
TEST(Pcm, MulawMatchesTheTableForm)
{
    struct row {
        const char *name;
        mad_fixed_t offset;   // added to every grid point
        int tolerance;        // levels
    };
    const row rows[] = {
        {"on the 14-bit grid", 0, 0},
        {"between grid points", 0x4321, 1},
        {"just under the next grid point", 0x7FFF, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        samples input;
        for (int value = -8192; value < 8192; ++value)
            input.push_back(static_cast<mad_fixed_t>(value * 0x8000 + r.offset));
        bytes made = mulaw(input, PCM_ROUND);
        int worst = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            int reference = mulaw_index(reference_mulaw(input[i] >> 15));
            worst = std::max(worst, std::abs(mulaw_index(made[i]) - reference));
        }
        EXPECT_LE(worst, r.tolerance);
    }
}

// The dither path works on the µ-law scale, where each code is one unit: the same bounds as
// for linear output hold in codes. Its output lies at most 4 codes from the rounded one (the
// shaped position moves under 3 codes, the error of a code is under 1.5), also where a loud
// sine crosses zero. Near silence the scale is linear (one code = 0x10000), so there the
// decoded output's total error over a run keeps under 4.5 codes where rounding drifts.
TEST(Pcm, MulawDither)
{
    struct row {
        const char *name;
        samples input;
        bool near_silence;   // within segment 0, whose codes are 0x10000 apart
    };
    const int64_t fine = 0x10000;
    const row rows[] = {
        {"silence", constant(20000, 0), true},
        {"a third of the smallest step", constant(20000, fine / 3), true},
        {"minus 2.6 smallest steps", constant(20000, -26 * fine / 10), true},
        {"quiet sine", sine(20000, 20 * fine, 80.7), false},
        {"loud sine", sine(20000, 0.95 * SAMPLE_MAX, 80.7), false},
        {"full-scale square", join(constant(10000, 0x0FFFFFFF), constant(10000, -0x10000000)), false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        mulaw(constant(3, 0), PCM_DITHER);   // settle errors left by other inputs
        bytes dithered = mulaw(r.input, PCM_DITHER);
        bytes rounded_codes = mulaw(r.input, PCM_ROUND);
        int worst = 0;
        int64_t total = 0;
        for (std::size_t i = 0; i < r.input.size(); ++i) {
            worst = std::max(worst, std::abs(mulaw_index(dithered[i]) - mulaw_index(rounded_codes[i])));
            total += mulaw_level(dithered[i]) - r.input[i];
        }
        EXPECT_LE(worst, 4);
        if (r.near_silence) {
            EXPECT_LT(std::abs(total), 9 * fine / 2);
            EXPECT_NE(dithered, rounded_codes);
        }
    }
}
