// tests/engine/queue_test.cpp
// Files queued into a running run ("queuefile"), as the test sound server hears them: two
// pieces cut from one sweep, encoded with lame, are heard as the sweep itself (the pieces'
// gapless conversions end to end); a join of two rates plays both pieces whole; a queued file
// that holds no audio is told and skipped. Runs play with -d (no dither) and -g (gapless), so
// the recording agrees with the conversions sample for sample.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/shared/engine_constants.h"
#include "engine/shared/play_queue.h"
#include "tests/support/engine_library.h"
#include "tests/support/joined_pieces.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

constexpr long RATE = 48000;   // the test sink's
constexpr long CHANNELS = 2;

struct queue_fixture : testing::Test {
    scratch_dir dir;

    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
        engine_call("setwaveoutdevice", intptr_t{-1});
    }

    joined_pieces pieces(const std::string &name, long first_rate, long second_rate)
    {
        // Lengths unlike each other, so that the length answered tells which piece it is.
        joined_pieces made = make_joined_pieces(name, 1200, 700, first_rate, second_rate);
        if (made.first.empty())
            ADD_FAILURE() << "sox, lame or the engine's conversion failed";
        return made;
    }

    // Plays first and queues the others at once; answers what the server heard and the
    // numbers the queue gave them.
    std::vector<int32_t> play_queued(const std::string &first, const std::vector<std::string> &queued,
                                     std::vector<int32_t> &numbers)
    {
        monitor_recording recording(dir.file("heard.wav"));
        EXPECT_EQ(engine_start({first, "-g", "-d"}), 1);
        for (const std::string &file : queued)
            numbers.push_back(engine_call_text("queuefile", file.c_str()));
        EXPECT_TRUE(engine_wait_idle(20s));
        EXPECT_TRUE(recording.catch_up(200ms));   // the last samples, on their way to the monitor
        return recording.stop();
    }
};

// What an answer was at a moment of the run.
struct sample_point {
    int32_t position_ms;
    int32_t length_ms;
};

}   // namespace

// The second piece follows the first from the sample after its last: neither silence nor a
// repeated sample at the join. The position and the length answer the first piece until the
// second is heard, then the second from 0.
TEST_F(queue_fixture, PiecesOfOneSweepAreHeardAsTheSweep)
{
    const joined_pieces made = pieces("engine_sweep", RATE, RATE);
    ASSERT_FALSE(made.first.empty());
    monitor_recording recording(dir.file("heard.wav"));
    ASSERT_EQ(engine_start({made.first, "-g", "-d"}), 1);
    const int32_t number = engine_call_text("queuefile", made.second.c_str());
    EXPECT_EQ(number, 1);
    std::vector<sample_point> answers;
    while (engine_call("bstatus") != 0) {
        answers.push_back({engine_call("getposms"), engine_call("getlenms")});
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(recording.catch_up(200ms));
    const std::vector<int32_t> heard = recording.stop();
    EXPECT_EQ(first_departure(heard, made.joined(), 0), -1) << "of " << made.joined().size() << " samples";
    EXPECT_EQ(engine_call("queueresult", 1), QUEUE_HEARD);

    // The length answered switches once, from the first piece's to the second's; the
    // position before it had reached the first piece's end, and after it starts again.
    const int32_t first_ms = static_cast<int32_t>(made.first_pcm.size() / CHANNELS * 1000 / RATE);
    const int32_t second_ms = static_cast<int32_t>(made.second_pcm.size() / CHANNELS * 1000 / RATE);
    std::size_t switched = 0;
    for (std::size_t i = 1; i < answers.size(); ++i) {
        if (answers[i].length_ms != answers[i - 1].length_ms && answers[i - 1].length_ms != 0) {
            EXPECT_EQ(switched, 0u) << "the length changed more than once";
            switched = i;
        }
    }
    ASSERT_NE(switched, 0u) << "the length never changed to the second piece's";
    // Lengths from lame's frame count, which holds its delay and padding too: up to three
    // frames (72 ms) more than the samples kept.
    EXPECT_GE(answers[switched - 1].length_ms, first_ms);
    EXPECT_LE(answers[switched - 1].length_ms, first_ms + 75);
    EXPECT_GE(answers[switched].length_ms, second_ms);
    EXPECT_LE(answers[switched].length_ms, second_ms + 75);
    // 5 ms between asks, and the output's own steps (40 ms) besides.
    EXPECT_GE(answers[switched - 1].position_ms, first_ms - 100) << "switched before the first piece was heard out";
    EXPECT_LE(answers[switched].position_ms, 100);
}

// From 44.1 kHz into 48 kHz the device is opened again between the pieces: the second is
// heard whole, sample for sample, after the first's sound has lasted its whole length (the
// server resamples it, so its samples are not compared).
TEST_F(queue_fixture, JoinOfTwoRatesPlaysBothWhole)
{
    const joined_pieces made = pieces("engine_two_rates", 44100, RATE);
    ASSERT_FALSE(made.first.empty());
    std::vector<int32_t> numbers;
    const std::vector<int32_t> heard = play_queued(made.first, {made.second}, numbers);
    EXPECT_EQ(first_departure(heard, made.second_pcm, 0), -1);
    // Where the second piece starts in the recording, and the first's sound before it.
    const long from = RATE / 10 * CHANNELS;
    const std::vector<int32_t> needle(made.second_pcm.begin() + from, made.second_pcm.begin() + from + RATE / 50 * CHANNELS);
    const long second_at = find_segment(heard, needle, 0, static_cast<long>(heard.size()), CHANNELS, 0) - from;
    const long first_at = first_sound(heard);
    ASSERT_GE(first_at, 0);
    ASSERT_GT(second_at, first_at);
    const double first_seconds = static_cast<double>(made.first_pcm.size()) / CHANNELS / 44100;
    const double between = static_cast<double>(second_at - first_at) / CHANNELS / RATE;
    // The recording may miss the first 20 ms of a stream; the gap of the device's opening is
    // what README.md gives.
    EXPECT_GE(between, first_seconds - 0.025);
    EXPECT_LE(between, first_seconds + 0.25) << "the gap between the two rates";
    std::printf("first piece %.3f s, its sound to the second piece %.3f s: a gap of %.0f ms\n", first_seconds,
                between, (between - first_seconds) * 1000);
}

// A queued file that is no MPEG audio is told (its result) and skipped: the next is joined
// to the first as if it had not been there.
TEST_F(queue_fixture, QueuedFileWithoutAudioIsSkipped)
{
    const joined_pieces made = pieces("engine_skip", RATE, RATE);
    ASSERT_FALSE(made.first.empty());
    const std::string not_audio = not_mpeg_piece("engine_skip");
    ASSERT_FALSE(not_audio.empty());
    std::vector<int32_t> numbers;
    const std::vector<int32_t> heard =
        play_queued(made.first, {not_audio, dir.file("missing.mp3"), made.second}, numbers);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(first_departure(heard, made.joined(), 0), -1);
    EXPECT_EQ(engine_call("queueresult", 0), QUEUE_HEARD);
    EXPECT_EQ(engine_call("queueresult", 1), QUEUE_NO_AUDIO);
    EXPECT_EQ(engine_call("queueresult", 2), QUEUE_NOT_OPENED);
    EXPECT_EQ(engine_call("queueresult", 3), QUEUE_HEARD);
    EXPECT_EQ(engine_call("bresult"), RUN_PLAYED);
}

// A close ends the run with the files still queued: they are not played, and the queue
// takes no more.
TEST_F(queue_fixture, CloseEmptiesTheQueue)
{
    const joined_pieces made = pieces("engine_sweep", RATE, RATE);
    ASSERT_FALSE(made.first.empty());
    ASSERT_EQ(engine_start({made.first, "-g", "-d"}), 1);
    ASSERT_EQ(engine_call_text("queuefile", made.second.c_str()), 1);
    ASSERT_TRUE(engine_wait_for("getposms", 200));
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle());
    EXPECT_EQ(engine_call("queueresult", 1), QUEUE_WAITING);
    EXPECT_EQ(engine_call_text("queuefile", made.second.c_str()), 0) << "no run is active";
}

// A pause asked at the end of the first piece, around the join, holds the position in the
// first piece with its length; after the resume the second piece is heard whole.
TEST_F(queue_fixture, PauseAtTheJoinHoldsAndResumes)
{
    const joined_pieces made = pieces("engine_sweep", RATE, RATE);
    ASSERT_FALSE(made.first.empty());
    const int32_t first_ms = static_cast<int32_t>(made.first_pcm.size() / CHANNELS * 1000 / RATE);
    monitor_recording recording(dir.file("heard.wav"));
    ASSERT_EQ(engine_start({made.first, "-g", "-d"}), 1);
    ASSERT_EQ(engine_call_text("queuefile", made.second.c_str()), 1);
    const int32_t first_length = [] {
        EXPECT_TRUE(engine_wait_for("getlenms", 1));
        return engine_call("getlenms");
    }();
    ASSERT_TRUE(engine_wait_for("getposms", first_ms - 150));
    engine_call("pause");
    ASSERT_TRUE(engine_wait_for("bpaused", 1));
    // The pause reaches the device at the next frame: from then on the position stands.
    int32_t held = engine_call("getposms");
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        std::this_thread::sleep_for(100ms);
        const int32_t now = engine_call("getposms");
        if (now == held || std::chrono::steady_clock::now() > deadline)
            break;
        held = now;
    }
    std::this_thread::sleep_for(400ms);   // watched standing still this long
    EXPECT_EQ(engine_call("getposms"), held) << "the position moved while paused";
    EXPECT_EQ(engine_call("getlenms"), first_length) << "paused in the first piece, the length is its own";
    EXPECT_GE(held, first_ms - 150);
    engine_call("bresume");
    ASSERT_TRUE(engine_wait_idle(10s));
    const std::vector<int32_t> heard = recording.stop();
    EXPECT_EQ(first_departure(heard, made.second_pcm, 0), -1) << "the second piece was not heard whole";
    EXPECT_EQ(engine_call("queueresult", 1), QUEUE_HEARD);
}
