// tests/engine/device_load_test.cpp
// Runs started and closed in a row on the audio device of the tests' sound server: each
// run opens the device and closes it again, and the process must hold no more descriptors
// or threads afterwards than before. Fewer cycles than on the null output: a device's open
// and close take over 100 ms each. Then bursts of transport requests while the device plays,
// and a process that exits while a run plays.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/process_counts.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

// Two files of different rates: "samplerate" reading a file's rate tells that the current
// run has opened the device for it and queued its first frame.
struct rated_file {
    const char *name;
    int32_t samplerate;
};
const rated_file alternating[] = {{"l3_cbr160_48k_stereo.mp3", 48000}, {"l3_mpeg2_22k_mono.mp3", 22050}};

bool wait_for_rate(int32_t samplerate)
{
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (engine_call("samplerate") != samplerate) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void play_and_close(const rated_file &file)
{
    ASSERT_EQ(engine_start({fixture_path(file.name), "-q"}), 1);
    ASSERT_TRUE(wait_for_rate(file.samplerate)) << "the run did not start playing";
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle(3s)) << "the run did not end after its close";
}

}   // namespace

TEST(DeviceLoad, StartAndCloseCyclesLeaveNoDescriptorsOrThreads)
{
    if (!sound_server_available())
        GTEST_SKIP() << "no test sound server (the test script starts one)";
    engine_call("setwaveoutdevice", intptr_t{-1});
    // The audio system is started on the first open and stays: count after it.
    play_and_close(alternating[1]);
    const process_counts before = count_process();
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        play_and_close(alternating[cycle % 2]);
        if (HasFatalFailure())
            return;
    }
    const process_counts after = settle_to(before);
    EXPECT_LE(after.descriptors, before.descriptors);
    EXPECT_LE(after.threads, before.threads);
}

// Pause, resume and seek requests in quick succession while the device plays, then a file
// played to its end: the device's thread hands buffers back while the run queues, pauses,
// discards and flushes them. The run follows each request and ends as asked. (What is heard
// is checked by playback_test; this one is for the threads, and runs under ThreadSanitizer.)
TEST(DeviceLoad, TransportBurstsThenAPlayToTheEnd)
{
    if (!sound_server_available())
        GTEST_SKIP() << "no test sound server (the test script starts one)";
    engine_call("setwaveoutdevice", intptr_t{-1});
    play_and_close(alternating[1]);
    const process_counts before = count_process();

    ASSERT_EQ(engine_start({fixture_path(alternating[0].name), "-q"}), 1);
    ASSERT_TRUE(wait_for_rate(alternating[0].samplerate));
    for (int burst = 0; burst < 20; ++burst) {
        engine_call("pause");
        std::this_thread::sleep_for(30ms);
        if (burst % 4 == 3)
            engine_call("seekfile", 20000 + burst * 2000);   // bytes; the file has 100800
        engine_call("bresume");
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(engine_call("bstatus"), 1) << "the run ended during the requests";
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle(3s)) << "the run did not end after its close";

    // 2.06 s of audio: the run ends once the device has played it all, so not much sooner. A
    // seek still pending (asked after the last read) would apply to this run: none is.
    engine_call("seekfile", intptr_t{0});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(engine_start({fixture_path(alternating[1].name), "-q"}), 1);
    ASSERT_TRUE(engine_wait_idle(10s)) << "the run did not end at the end of its file";
    EXPECT_GT(std::chrono::steady_clock::now() - started, 1500ms);

    const process_counts after = settle_to(before);
    EXPECT_LE(after.descriptors, before.descriptors);
    EXPECT_LE(after.threads, before.threads);
}

// At exit the library stops a run that is still playing and joins its thread before any of
// its own state is torn down: the run waits on the audio output's event until the device
// hands its buffers back, so that event must outlive the run.
TEST(DeviceLoad, ExitWhileARunPlaysEndsTheRunFirst)
{
    if (!sound_server_available())
        GTEST_SKIP() << "no test sound server (the test script starts one)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process: no threads of ours in it
    EXPECT_EXIT(
        {
            engine_call("setwaveoutdevice", intptr_t{-1});
            if (engine_start({fixture_path(alternating[0].name), "-q"}) != 1 ||
                !wait_for_rate(alternating[0].samplerate))
                std::exit(3);
            std::this_thread::sleep_for(1500ms);   // buffers queued, the run waiting for them
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
