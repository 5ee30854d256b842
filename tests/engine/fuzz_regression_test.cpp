// tests/engine/fuzz_regression_test.cpp
// Inputs with which the fuzz targets (fuzz/) brought the engine down, run through the library
// as a host runs them. Each run must end by itself, bstatus back to 0, with a complete file.
// The faults were undefined behaviour: the sanitized build is the one that would abort.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/wav_file.h"

namespace {

struct hostile_case {
    const char *name;
    const char *file;                  // in tests/fixtures/hostile
    std::vector<std::string> options;  // after the output option
    // Frames of a good stream put before the file. The engine takes a stream for MPEG audio
    // only where two of its frames agree, and a file of damaged frames alone may have no
    // such pair; after good frames its damaged ones are decoded as they come.
    int good_frames_before;
};

const hostile_case hostile_cases[] = {
    // Damaged frames change the sample rate mid-stream, so the conversion resamples, and
    // their samples lie further apart than 32 bits can hold.
    {"ResamplesSamplesFarApart", "resample_far_apart.mp3", {"--downsample"}, 2},
};

// The case's input: its good frames (from a 44.1 kHz fixture), then the file.
std::string input_of(const hostile_case &c, const scratch_dir &scratch)
{
    const std::string file = fixture_path(std::string("hostile/") + c.file);
    if (c.good_frames_before == 0)
        return file;
    const std::vector<unsigned char> good = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    std::size_t end = 0;
    for (int i = 0; i < c.good_frames_before; ++i)
        end += mpeg_frame_length(good, end);
    std::vector<unsigned char> bytes(good.begin(), good.begin() + static_cast<long>(end));
    const std::vector<unsigned char> damaged = read_file(file);
    bytes.insert(bytes.end(), damaged.begin(), damaged.end());
    write_file(scratch.file("input.mp3"), bytes);
    return scratch.file("input.mp3");
}

class FuzzRegression : public testing::TestWithParam<hostile_case> {};

}   // namespace

TEST_P(FuzzRegression, ConversionEndsWithACompleteFile)
{
    const hostile_case &c = GetParam();
    scratch_dir scratch;
    std::string output = scratch.file("out.wav");
    std::vector<std::string> strings = {input_of(c, scratch), "-owav:" + output};
    strings.insert(strings.end(), c.options.begin(), c.options.end());

    // The run's diagnostics are left on standard error, where a sanitizer's report goes too.
    ASSERT_EQ(engine_start(strings), 1);
    ASSERT_TRUE(engine_wait_idle(std::chrono::seconds(30))) << "the run did not end";
    EXPECT_EQ(engine_call("bstatus"), 0);

    wav_file wav = wav_read(output);
    ASSERT_TRUE(wav.valid);
    expect_consistent_sizes(wav);
    EXPECT_GT(wav.data_length, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, FuzzRegression, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });
