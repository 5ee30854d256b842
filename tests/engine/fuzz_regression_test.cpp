// tests/engine/fuzz_regression_test.cpp
// Inputs with which the fuzz targets (fuzz/) brought the engine down, run through the library
// as a host runs them. Each run must end by itself, bstatus back to 0, with a complete file.
// The faults were undefined behaviour: the sanitized build is the one that would abort.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/wav_file.h"

namespace {

struct hostile_case {
    const char *name;
    const char *file;                  // in tests/fixtures/hostile
    std::vector<std::string> options;  // after the output option
};

const hostile_case hostile_cases[] = {
    // Damaged frames change the sample rate mid-stream, so the conversion resamples, and
    // their samples lie further apart than 32 bits can hold.
    {"ResamplesSamplesFarApart", "resample_far_apart.mp3", {"--downsample"}},
};

class FuzzRegression : public testing::TestWithParam<hostile_case> {};

}   // namespace

TEST_P(FuzzRegression, ConversionEndsWithACompleteFile)
{
    const hostile_case &c = GetParam();
    scratch_dir scratch;
    std::string output = scratch.file("out.wav");
    std::vector<std::string> strings = {fixture_path(std::string("hostile/") + c.file), "-owav:" + output};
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
