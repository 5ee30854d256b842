// tests/engine/hostile_playback_test.cpp
// Hostile input played on the tests' sound server: every run ends by itself (input that never
// ends, on a close request) with no more than its reports, and a file deleted or truncated
// while it plays ends as its remaining bytes allow.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/engine/hostile_inputs.h"
#include "tests/support/engine_library.h"
#include "tests/support/run_holder.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

struct hostile_playback : testing::Test {
    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
        engine_call("setwaveoutdevice", intptr_t{-1});
    }
};

}   // namespace

TEST_F(hostile_playback, EveryFileEndsByItself)
{
    scratch_dir dir;
    for (const hostile_file &file : hostile_files(dir)) {
        SCOPED_TRACE(file.name);
        testing::internal::CaptureStderr();
        bool started = engine_start({file.path, "-d"}) == 1;
        // The longest row holds about a second of audio; each change of format (fake frames)
        // drains the device and opens it anew, which adds some.
        bool ended = engine_wait_idle(20s);
        std::string diagnostics = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        ASSERT_TRUE(ended) << "the run did not end";
        long frames = frames_decoded(diagnostics);
        EXPECT_GE(frames, file.min_frames) << diagnostics;
        EXPECT_LE(frames, file.max_frames) << diagnostics;
        EXPECT_TRUE(one_report_per_frame(diagnostics)) << diagnostics;
        if (file.max_problems >= 0) {
            EXPECT_LE(count_problems(diagnostics), file.max_problems) << diagnostics;
        }
        if (!file.problem.empty()) {
            EXPECT_EQ(count_lines_starting(diagnostics, file.problem), 1) << diagnostics;
        }
    }
}

// As for a conversion: a close request ends the run within a wait for input or a read, plus
// the device's close (about 130 ms), allowing for a loaded sanitizer build.
TEST_F(hostile_playback, PipesAndDevicesEndOnAClose)
{
    for (const endless_input &input : endless_inputs()) {
        SCOPED_TRACE(input.name);
        close_endless_run(input, {"-d"});
    }
}

// The engine reads 40000 bytes at a time: the file is changed once the first read is done
// (posicao shows it), while the device still plays what that read brought. A deleted file
// stays open and plays to its end; a truncated one ends with its last whole frame.
TEST_F(hostile_playback, FileChangedWhilePlaying)
{
    // 100 frames of 480 bytes at 48 kHz: 2.4 s, 48000 bytes.
    const auto stream = fixture_frames("l3_cbr160_48k_stereo.mp3", 0, 100);
    ASSERT_EQ(stream.size(), 48000u);
    struct row {
        const char *name;
        bool remove;
        off_t keep;     // bytes left by the truncation
        long frames;    // frames played
    };
    const row rows[] = {
        {"deleted", true, 0, 100},
        {"truncated mid-frame", false, 44000, 91},   // 91 whole frames of 480 bytes, then 320
    };
    scratch_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file("changing.mp3");
        write_file(path, stream);
        testing::internal::CaptureStderr();
        auto started = clock_type::now();
        bool running = engine_start({path, "-d"}) == 1;
        while (running && engine_call("posicao") != 40000 && clock_type::now() - started < 5s)
            std::this_thread::sleep_for(1ms);
        bool first_read = engine_call("posicao") == 40000;
        int changed = r.remove ? unlink(path.c_str()) : truncate(path.c_str(), r.keep);
        bool ended = engine_wait_idle(20s);
        auto lasted = clock_type::now() - started;
        std::string diagnostics = testing::internal::GetCapturedStderr();

        ASSERT_TRUE(running);
        ASSERT_TRUE(first_read);
        ASSERT_EQ(changed, 0);
        ASSERT_TRUE(ended);
        EXPECT_EQ(count_problems(diagnostics), 0) << diagnostics;
        EXPECT_EQ(frames_decoded(diagnostics), r.frames) << diagnostics;
        // Played in real time to the last of those frames (24 ms each), less the 20 ms the
        // device may already have taken before the clock started.
        EXPECT_GT(lasted, std::chrono::milliseconds(r.frames * 24 - 100));
    }
}
