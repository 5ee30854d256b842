// tests/bridge/engine_client_test.cpp
// The engine client over the built engine, loaded with dlopen as doviv3-run loads it: a run's
// words reach the engine's command line in their slots, the run's outcome and number come back,
// and stop-and-wait ends a run that is held.
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/engine_client.h"
#include "tests/support/engine_library.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

const engine_link &client()
{
    static interface1_entry entry = engine_entry();
    static const engine_link link = entry_engine_link(entry);
    return link;
}

struct conversion_row {
    const char *name;
    const char *input;          // a fixture, or (when copy is set) a name in the test's folder
    bool copy;                  // the fixture l3_mpeg2_22k_mono.mp3 is copied to input first
    const char *options;        // one more word after the output; "" none
    int32_t outcome;            // "runoutcome" once the run has ended
    bool output_written;
};

void PrintTo(const conversion_row &row, std::ostream *out) { *out << row.name; }

class ClientConversion : public ::testing::TestWithParam<conversion_row> {};

TEST_P(ClientConversion, EndsWithItsOutcome)
{
    const conversion_row &row = GetParam();
    scratch_dir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);   // a relative name is the test folder's
    std::string input = row.input;
    if (row.copy)
        std::filesystem::copy_file(fixture_path("l3_mpeg2_22k_mono.mp3"), input);
    else if (input.find('/') == std::string::npos && !input.empty())
        input = fixture_path(input);
    const std::string output = folder.file("out.wav");
    run_words words{input, {"-owav:" + output}};
    if (*row.options != '\0')
        words.more.push_back(row.options);

    ASSERT_TRUE(engine_stop_and_wait(client(), 10s, 5ms));
    engine_set_start_mode(client(), CONTROL_RUN);
    const int32_t run = engine_start_run(client(), words);
    ASSERT_GT(run, 0) << "the run is started and numbered";
    EXPECT_TRUE(engine_wait_idle(client(), 20s, [] {
        usleep(2000);
        return true;
    }));
    EXPECT_EQ(engine_run_outcome(client(), run), row.outcome);
    EXPECT_EQ(std::filesystem::exists(output) && !wav_read(output).data.empty(), row.output_written);
    std::filesystem::current_path(before);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClientConversion, ::testing::Values(
    conversion_row{"fixture_converts", "l3_mpeg2_22k_mono.mp3", false, "", RUN_PLAYED, true},
    conversion_row{"option_in_its_slot", "l3_mpeg2_22k_mono.mp3", false, "-d", RUN_PLAYED, true},
    // Taken for options if it went as it is.
    conversion_row{"relative_name_with_a_dash", "-first.mp3", true, "", RUN_PLAYED, true},
    conversion_row{"missing_input", "/nonexistent/none.mp3", false, "", RUN_NO_AUDIO, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A run held paused at its first frame is ended by stop-and-wait, and counts as closed.
TEST(EngineClient, StopAndWaitEndsAHeldRun)
{
    ASSERT_TRUE(engine_stop_and_wait(client(), 10s, 5ms));
    engine_set_start_mode(client(), CONTROL_PAUSE);
    const int32_t run = engine_start_run(client(), {fixture_path("l3_cbr128_44k_stereo.mp3"), {"-onull:", "--tty-control"}});
    ASSERT_GT(run, 0);
    EXPECT_EQ(engine_run_outcome(client(), run), RUN_STILL_ACTIVE);
    EXPECT_TRUE(engine_stop_and_wait(client(), 10s, 5ms));
    EXPECT_EQ(engine_query(client(), "bstatus"), 0);
    EXPECT_EQ(engine_run_outcome(client(), run), RUN_PLAYED);
    EXPECT_EQ(engine_time_text(client(), "gettimeplay").size(), 8u);
}

}   // namespace

// The volume and the mute as the client sets and reads them: what the engine kept, a volume
// clamped to 0..100.
TEST(EngineClient, VolumeAndMuteAreWhatTheEngineKept)
{
    struct row {
        const char *name;
        int32_t asked, kept;
        bool muted;
    };
    const row rows[] = {{"half", 50, 50, false}, {"above full", 120, 100, true}, {"below silence", -1, 0, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(engine_set_volume(client(), r.asked), r.kept);
        EXPECT_EQ(engine_volume(client()), r.kept);
        EXPECT_EQ(engine_set_mute(client(), r.muted), r.muted);
        EXPECT_EQ(engine_muted(client()), r.muted);
    }
    engine_set_volume(client(), VOLUME_FULL);
}
