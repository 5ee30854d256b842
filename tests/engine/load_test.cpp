// tests/engine/load_test.cpp
// Many runs in a row through interface1 on the null output: every run's thread, file and
// allocations must go with the run. The process's descriptors and threads are counted
// before and after; the sanitized build checks the allocations at exit (LeakSanitizer).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/process_counts.h"
#include "tests/support/run_holder.h"

namespace {

using namespace std::chrono_literals;

// Two small files of different sizes: each is read whole at once, so "posicao" reading a
// file's size tells that the current run (not the one before) has read it.
struct sized_file {
    const char *name;
    int32_t bytes;
};
const sized_file alternating[] = {{"l3_mpeg2_22k_mono.mp3", 16509}, {"l3_mpeg2_24k_joint.mp3", 16512}};

// One start and close: the run gets its start mode (0 plays, 1 opens paused), then the test
// does `between` and closes it, and the run must end.
struct cycle_row {
    const char *name;
    int cycles;
    int32_t control;
    void (*between)(const sized_file &file);
};

void PrintTo(const cycle_row &row, std::ostream *out)
{
    *out << row.name;
}

bool wait_for_position(int32_t position)
{
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (engine_call("posicao") != position) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

void run_cycle(const cycle_row &row, const sized_file &file)
{
    // -q: a thousand banners would bury a failure's message.
    ASSERT_EQ(engine_start({fixture_path(file.name), "--tty-control", "-q", "-onull:"}, row.control), 1);
    row.between(file);
    engine_call("bclose");
    // A paused run sees the close within its 100 ms sleep; the rest is room for a busy
    // machine and a sanitizer's slowness.
    ASSERT_TRUE(engine_wait_idle(3s)) << "the run did not end after its close";
}

struct StartAndClose : testing::TestWithParam<cycle_row> {
    void TearDown() override { engine_call("setcontrolplayer", intptr_t{0}); }
};

}   // namespace

TEST_P(StartAndClose, CyclesLeaveNoDescriptorsOrThreads)
{
    const cycle_row &row = GetParam();
    ASSERT_TRUE(engine_wait_idle());
    run_cycle(row, alternating[1]);   // whatever is made once per process is made now
    const process_counts before = count_process();
    for (int cycle = 0; cycle < row.cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        run_cycle(row, alternating[cycle % 2]);
        if (HasFatalFailure())
            return;
    }
    const process_counts after = settle_to(before);
    EXPECT_LE(after.descriptors, before.descriptors);
    EXPECT_LE(after.threads, before.threads);
}

// Closed at once, the close lands anywhere from before the thread starts to the first
// frames. Opened paused, the run holds at its first frame, where a close must still reach it.
// A paused close waits up to the run's 100 ms sleep, hence fewer of those.
INSTANTIATE_TEST_SUITE_P(
    Runs, StartAndClose,
    testing::Values(cycle_row{"closed_at_once", 1000, 0, [](const sized_file &) {}},
                    cycle_row{"opened_paused_then_closed", 30, 1,
                              [](const sized_file &file) {
                                  ASSERT_TRUE(wait_for_position(file.bytes)) << "the run did not read its file";
                                  // Its first frame is decoded within a few ms of the read:
                                  // the close finds it holding (on a slow machine, about to).
                                  std::this_thread::sleep_for(20ms);
                              }}),
    [](const testing::TestParamInfo<cycle_row> &info) { return std::string(info.param.name); });

// One run that plays a file to its end and finishes normally. It is held on a pipe after the
// file, to check that the whole file was decoded.
void play_whole(const std::string &file, int32_t seconds, int32_t bytes)
{
    run_holder hold;
    ASSERT_EQ(engine_start({file, "-q", "-onull:", hold.fifo}), 1);
    ASSERT_TRUE(hold.wait_until_held());
    EXPECT_EQ(engine_call("seconds"), seconds);
    EXPECT_EQ(engine_call("posicao"), bytes);
    hold.release();
    ASSERT_TRUE(engine_wait_idle(3s));
}

// The sanitized build's leak check at exit covers every allocation of every run.
TEST(CompletePlays, HundredRunsLeaveNothingBehind)
{
    const std::string file = fixture_path("l3_mpeg25_8k_mono.mp3");   // 44 frames, 3 s, 6336 bytes
    ASSERT_TRUE(engine_wait_idle());
    play_whole(file, 3, 6336);   // what is made once per process (a sanitizer's own thread)
    const process_counts before = count_process();
    for (int play = 0; play < 100; ++play) {
        SCOPED_TRACE(play);
        play_whole(file, 3, 6336);
        if (HasFatalFailure())
            return;
    }
    const process_counts after = settle_to(before);
    EXPECT_LE(after.descriptors, before.descriptors);
    EXPECT_LE(after.threads, before.threads);
}
