// tests/engine/output_pipe_test.cpp
// The file writers' pipe (engine/output/output_pipe.h) against the same file writer called
// directly on this thread: the same plays make the same file, the same clipping figures and
// the same dither state; a destination that fails is answered with the same errno, and what
// the pipe answered 0 for and gives back is what the writer alone would have refused.
#include "engine/output/output_pipe.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/output/writers.h"
#include "tests/support/engine_library.h"

namespace {

// One play of a sequence: samples per channel, and how the channels are given.
enum play_channels { LEFT_ONLY, LEFT_TWICE, BOTH };

struct play_step {
    unsigned int count;
    play_channels channels;
    double level;   // amplitude, 1 full scale; above 1 clips
};

struct pipe_row {
    const char *name;
    output_module writer;
    unsigned int channels;   // as configured
    unsigned int bits;
    int mode;                // 0 round, 1 dither
    std::vector<play_step> plays;
};

// Frames of every size a run sends: 1152 (MPEG-1 layers II and III), 576 (MPEG-2), 384
// (layer I), pieces of a resampled frame, and plays larger than a slot of the pipe (the
// lead-in's silence, samples a gapless end held back), which go past the ring.
const std::vector<play_step> mixed_plays = {
    {1152, BOTH, 0.5},  {1152, BOTH, 0.9},   {576, BOTH, 0.5},   {384, BOTH, 0.3},  {3456, BOTH, 0.5},
    {1152, BOTH, 1.4},  {1058, BOTH, 0.5},   {4096, BOTH, 0.7},  {1, BOTH, 0.5},    {1152, BOTH, 0.5},
    {1152, BOTH, 0.5},  {1152, BOTH, 0.5},   {1152, BOTH, 0.5},  {1152, BOTH, 0.5}, {1152, BOTH, 0.5},
    {1152, BOTH, 0.5},  {1152, BOTH, 0.5},   {1152, BOTH, 0.5},  {1152, BOTH, 0.5}, {1152, BOTH, 0.5},
    {1152, BOTH, 1.2},  {1152, BOTH, 0.5},   {700, BOTH, 0.5},   {1152, BOTH, 0.5}, {1152, BOTH, 0.5},
};

std::vector<play_step> with_channels(play_channels channels)
{
    std::vector<play_step> plays = mixed_plays;
    for (play_step &play : plays)
        play.channels = channels;
    return plays;
}

const pipe_row rows[] = {
    {"wav_16_dither_stereo", wav_output, 2, 16, 1, mixed_plays},
    {"wav_16_round_stereo_past_the_ring", wav_output, 2, 16, 0, mixed_plays},
    {"wav_24_dither_mono_stream_to_stereo", wav_output, 2, 24, 1, with_channels(LEFT_TWICE)},
    {"wav_8_dither_mono", wav_output, 1, 8, 1, with_channels(LEFT_ONLY)},
    {"aiff_32_dither_stereo", aiff_output, 2, 32, 1, mixed_plays},
    {"aiff_16_dither_one_channel_to_stereo", aiff_output, 2, 16, 1, with_channels(LEFT_ONLY)},
    {"raw_24_dither_stereo_to_mono", raw_output, 1, 24, 1, mixed_plays},
    {"au_mulaw_dither", snd_output, 2, 8, 1, mixed_plays},
    {"cd_audio_dither", cdda_output, 2, 16, 1, mixed_plays},
};

void PrintTo(const pipe_row &row, std::ostream *out) { *out << row.name; }

// A signal that is not the same from one play to the next: two tones and a little noise.
std::vector<mad_fixed_t> channel_samples(unsigned int count, double level, unsigned int seed)
{
    std::vector<mad_fixed_t> out(count);
    uint32_t noise = seed * 2654435761u + 1;
    for (unsigned int i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = (seed * 5000.0 + i) / 44100.0;
        const double value = level * (0.6 * std::sin(2 * M_PI * 440 * t) + 0.35 * std::sin(2 * M_PI * 1234 * t)) +
                             (static_cast<int32_t>(noise) / 2147483648.0) * 0.02;
        out[i] = static_cast<mad_fixed_t>(std::lround(value * MAD_F_ONE));
    }
    return out;
}

// What one run of plays left: the answers, the clipping figures, the dither state, and for a
// failing destination the errno and the samples given back.
struct run_result {
    std::vector<int> answers;
    clip_stats stats{};
    pcm_dither dither{};
    int first_failure = -1;            // index of the first play answered -1
    int failure_errno = 0;
    unsigned long long withdrawn = 0;  // output_withdrawn of that answer
    int finish = 0;
    int finish_errno = 0;
};

// Plays a run sends: about twelve seconds at 44.1 kHz, the row's plays over and over.
constexpr std::size_t PLAY_COUNT = 400;

// Sends the row's plays to module, writing path, the way the player sends them: stopping at
// the first play answered -1, then finishing.
run_result run_plays(output_module module, const pipe_row &row, const std::string &path)
{
    run_result result;
    output_request init = output_request_make(OUTPUT_INIT);
    init.init.path = path.c_str();
    EXPECT_EQ(module(init), 0);
    output_request config = output_request_make(OUTPUT_CONFIG);
    config.config = {row.channels, 44100, row.bits};
    EXPECT_EQ(module(config), 0);
    for (std::size_t index = 0; index < PLAY_COUNT; ++index) {
        const play_step &step = row.plays[index % row.plays.size()];
        const auto seed = static_cast<unsigned int>(index);
        std::vector<mad_fixed_t> left = channel_samples(step.count, step.level, seed);
        std::vector<mad_fixed_t> right = channel_samples(step.count, step.level * 0.8, seed + 7777);
        output_request play = output_request_make(OUTPUT_PLAY);
        play.play.sample_count = step.count;
        play.play.samples[0] = left.data();
        play.play.samples[1] = step.channels == BOTH ? right.data() : step.channels == LEFT_TWICE ? left.data() : nullptr;
        play.play.mode = row.mode;
        play.play.stats = &result.stats;
        play.play.dither = &result.dither;
        output_withdrawn = 0;
        const int answer = module(play);
        result.answers.push_back(answer);
        // The samples are the caller's again at once: a pipe that kept pointers would now
        // write this.
        std::fill(left.begin(), left.end(), 0x7FFFFFF);
        std::fill(right.begin(), right.end(), -0x7FFFFFF);
        if (answer == -1) {
            result.first_failure = static_cast<int>(index);
            result.failure_errno = output_write_errno;
            result.withdrawn = output_withdrawn;
            break;
        }
        // Between files the player drains: the figures are its own then.
        if (index % 97 == 96) {
            output_request drain = output_request_make(OUTPUT_DRAIN);
            EXPECT_EQ(module(drain), 0);
        }
    }
    output_request finish = output_request_make(OUTPUT_FINISH);
    result.finish = module(finish);
    result.finish_errno = output_write_errno;
    return result;
}

class OutputPipe : public testing::TestWithParam<pipe_row> {};

TEST_P(OutputPipe, WritesWhatTheWriterAloneWrites)
{
    const pipe_row &row = GetParam();
    scratch_dir dir;
    const run_result alone = run_plays(row.writer, row, dir.file("alone"));
    const output_module piped = output_pipe_over(row.writer);
    ASSERT_EQ(piped, output_pipe);
    const run_result through = run_plays(piped, row, dir.file("piped"));

    EXPECT_EQ(through.answers, alone.answers);
    EXPECT_EQ(through.finish, 0);
    EXPECT_EQ(alone.finish, 0);
    const std::vector<unsigned char> expected = read_file(dir.file("alone"));
    EXPECT_GT(expected.size(), 400000u);
    EXPECT_TRUE(read_file(dir.file("piped")) == expected);
    EXPECT_EQ(through.stats.clipped_count, alone.stats.clipped_count);
    EXPECT_GT(alone.stats.clipped_count, 0u);
    EXPECT_EQ(through.stats.peak_clip, alone.stats.peak_clip);
    EXPECT_EQ(through.stats.peak_level, alone.stats.peak_level);
    EXPECT_EQ(std::memcmp(&through.dither, &alone.dither, sizeof alone.dither), 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, OutputPipe, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<pipe_row> &info) { return std::string(info.param.name); });

// A full device fails the writer at a flush of its buffer. Alone, the writer answers -1 to the
// play that reached it; the pipe has answered 0 to a few more by the time its thread meets
// the failure, answers -1 with the same errno to the next play, and gives back exactly the
// samples of the plays the writer alone did not take. The finish fails with the same errno.
TEST(OutputPipe, FullDeviceFailsWithTheWritersErrnoAndGivesBackWhatItDidNotWrite)
{
    const pipe_row row{"wav_16_dither_stereo", wav_output, 2, 16, 1, {{1152, BOTH, 0.5}}};
    const run_result alone = run_plays(row.writer, row, "/dev/full");
    const run_result through = run_plays(output_pipe_over(row.writer), row, "/dev/full");

    ASSERT_GT(alone.first_failure, 0);
    EXPECT_EQ(alone.failure_errno, ENOSPC);
    EXPECT_EQ(alone.withdrawn, 0u);
    ASSERT_GE(through.first_failure, alone.first_failure);
    EXPECT_EQ(through.failure_errno, ENOSPC);
    EXPECT_EQ(through.withdrawn, static_cast<unsigned long long>(through.first_failure - alone.first_failure) * 1152);
    EXPECT_EQ(alone.finish, -1);
    EXPECT_EQ(through.finish, -1);
    EXPECT_EQ(through.finish_errno, ENOSPC);
}

}   // namespace
