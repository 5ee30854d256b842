// tests/engine/playback_test.cpp
// Playback on a real sound server: what its null sink heard, recorded from its monitor,
// against the same file converted by the engine. The stream is 48 kHz stereo like the sink,
// so nothing is resampled and the two agree sample for sample.
#include <chrono>
#include <optional>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/sound_monitor.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr long RATE = 48000;
constexpr long CHANNELS = 2;
const char *const FIXTURE = "l3_cbr160_48k_stereo.mp3";   // 210 frames, 5.04 s, 480 bytes a frame

long samples_at(double seconds) { return static_cast<long>(seconds * RATE) * CHANNELS; }

struct playback_fixture : testing::Test {
    scratch_dir dir;
    std::vector<int32_t> converted;   // the fixture as the engine converts it, rounded

    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
        std::string conversion = fixture_conversion(FIXTURE);
        ASSERT_FALSE(conversion.empty()) << "the engine could not convert " << FIXTURE;
        converted = wav_samples(wav_read(conversion));
        ASSERT_EQ(converted.size(), 210u * 1152 * 2);
        engine_call("setwaveoutdevice", intptr_t{-1});
    }

    // Where the converted stream stands in the recording (the recording index of its sample
    // 0), found by 20 ms of it from `at` on; by default 100 ms in, since the recording may miss
    // the first 20 ms of a new stream. None when that stretch was not heard.
    std::optional<long> align(const std::vector<int32_t> &heard, long at = samples_at(0.1))
    {
        std::vector<int32_t> needle(converted.begin() + at, converted.begin() + at + samples_at(0.02));
        long found = find_segment(heard, needle, 0, static_cast<long>(heard.size()), CHANNELS, 0);
        if (found < 0)
            return std::nullopt;
        return found - at;
    }
};

// What the recording holds of the converted stream: its samples in order, with stretches of
// silence where the stream stopped (gaps) and, rarely, stretches the recorder itself lost on a
// busy machine (skips: the recording jumps a little ahead in the stream). After a pause the
// stream may also go on from a little before where the recording stopped (replays): a paused
// stream is taken back from the sink at once, and the sink's monitor has already recorded
// the part that the sink had mixed ahead and that the loudspeaker never played.
struct heard_stream {
    std::vector<long> gaps;   // lengths of recorded silence inside the stream
    long skipped = 0;         // stream samples the recording lost
    long replayed = 0;        // stream samples recorded twice, around a gap
};

// Where the recording, from recorded sample i on, takes up the stream again: the stream
// sample nearest to p, from `behind` samples before it to `ahead` after it, from which 64
// recorded samples agree; -1 when there is none.
long taken_up_at(const std::vector<int32_t> &heard, const std::vector<int32_t> &converted, long i, long p, long behind,
                 long ahead)
{
    const long window = 64;
    if (i + window > static_cast<long>(heard.size()))
        return -1;
    auto agrees = [&](long q) {
        return q >= 0 && q + window <= static_cast<long>(converted.size()) &&
               std::equal(heard.begin() + i, heard.begin() + i + window, converted.begin() + q);
    };
    for (long distance = 0; distance <= std::max(behind, ahead); ++distance) {
        if (distance <= behind && agrees(p - distance))
            return p - distance;
        if (distance > 0 && distance <= ahead && agrees(p + distance))
            return p + distance;
    }
    return -1;
}

// Walks the recording against the converted stream from sample `from` (recorded at
// at + from). A recorded sample that is neither the next one of the stream, nor silence, nor
// the stream taken up again just ahead (or, after a gap, a little before) fails the test.
heard_stream walk_recording(const std::vector<int32_t> &heard, const std::vector<int32_t> &converted, long at, long from)
{
    heard_stream result;
    long i = at + from, p = from;
    auto size = static_cast<long>(converted.size());
    while (p < size && i < static_cast<long>(heard.size())) {
        if (heard[i] == converted[p]) {
            ++i, ++p;
            continue;
        }
        long gap = 0;
        while (i + gap < static_cast<long>(heard.size()) && heard[i + gap] == 0)
            ++gap;
        // Recorded silence: the stream stopped, maybe on samples that were themselves zero,
        // and goes on from about where it stopped. No silence: the recorder lost a stretch.
        long behind = gap > 0 ? samples_at(0.1) : 0;
        long resumed = taken_up_at(heard, converted, i + gap, p, behind, samples_at(0.05));
        if (resumed < 0) {
            ADD_FAILURE() << "recorded sample " << i + gap << " does not go on with the stream near sample " << p;
            return result;
        }
        if (resumed > p)
            result.skipped += resumed - p;
        if (gap > 0)
            result.gaps.push_back(gap);
        // Zero samples of the stream itself, recorded as part of the silence, are not replays.
        long zeros = 0;
        while (zeros < p - resumed && converted[p - 1 - zeros] == 0)
            ++zeros;
        result.replayed += std::max(0L, p - resumed - zeros);
        i += gap;
        p = resumed;
    }
    EXPECT_EQ(p, size) << "the end of the stream was not heard";
    return result;
}

std::string describe(const heard_stream &walked)
{
    std::string text = "gaps (samples):";
    for (long gap : walked.gaps)
        text.append(" ").append(std::to_string(gap));
    return text + "; skipped " + std::to_string(walked.skipped) + "; replayed " + std::to_string(walked.replayed);
}

bool is_silent(const std::vector<int32_t> &samples, long from, long to)
{
    for (long i = std::max(0L, from); i < to && i < static_cast<long>(samples.size()); ++i) {
        if (samples[i] != 0)
            return false;
    }
    return true;
}

}   // namespace

// Processes that keep the processor busy for their lifetime, one per core of this machine:
// the playback then competes for it as on a loaded desktop.
struct busy_processes {
    std::vector<pid_t> pids;

    explicit busy_processes(int count)
    {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                for (;;)
                    asm volatile("" ::: "memory");   // a loop the compiler keeps
            }
            pids.push_back(pid);
        }
    }
    ~busy_processes()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Played whole, on a quiet machine and beside a busy process on each core. Not the busy round
// on SDL's backend: SDL's own thread hands the sound server a single period at a time, so
// starving that thread is heard whatever the engine has queued (the engine's queue was seen
// full through such dropouts), which says nothing of the code.
TEST_F(playback_fixture, FilePlayedToItsEndIsHeardWhole)
{
    const char *backend = std::getenv("DOVIV3_AUDIO");
    const bool on_sdl = backend != nullptr && std::strcmp(backend, "sdl") == 0;
    for (int busy : {0, 2}) {
        if (busy != 0 && on_sdl)
            continue;
        SCOPED_TRACE(std::to_string(busy) + " busy processes");
        busy_processes load(busy);
        monitor_recording recording(dir.file("heard.wav"));
        auto started = clock_type::now();
        ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
        ASSERT_TRUE(engine_wait_idle(20s));
        auto lasted = clock_type::now() - started;
        std::this_thread::sleep_for(300ms);
        auto heard = recording.stop();

        auto aligned = align(heard);
        ASSERT_TRUE(aligned) << "the stream was not heard";
        long at = *aligned;
        // Everything from 100 ms in to the last sample of the last frame, then silence: no
        // gap where the device ran dry.
        long from = samples_at(0.1);
        heard_stream walked = walk_recording(heard, converted, at, from);
        EXPECT_TRUE(walked.gaps.empty()) << describe(walked);
        EXPECT_LE(walked.skipped, samples_at(0.1)) << "more lost than a busy recorder loses";
        EXPECT_TRUE(is_silent(heard, at + static_cast<long>(converted.size()), static_cast<long>(heard.size())));
        // The run ends once the last audio has been played: it lasts the file's 5.04 s, plus
        // the device's start and close.
        EXPECT_GT(lasted, 5000ms);
        EXPECT_LT(lasted, 6000ms);
    }
}

TEST_F(playback_fixture, PauseSilencesAndResumeGoesOnWhereItStopped)
{
    monitor_recording recording(dir.file("heard.wav"));
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    std::this_thread::sleep_for(1500ms);
    engine_call("pause");
    std::this_thread::sleep_for(300ms);
    engine_call("pause");   // a repeated request changes nothing
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(engine_call("bstatus"), 1);
    engine_call("bresume");
    ASSERT_TRUE(engine_wait_idle(20s));
    std::this_thread::sleep_for(300ms);
    auto heard = recording.stop();

    auto aligned = align(heard);
    ASSERT_TRUE(aligned);
    // Every sample of the file is heard once, in order (but for what a busy recorder may
    // lose); the only silence inside it is the pause, which lasted a second.
    heard_stream walked = walk_recording(heard, converted, *aligned, samples_at(0.1));
    ASSERT_EQ(walked.gaps.size(), 1u) << describe(walked);
    EXPECT_GT(walked.gaps[0], samples_at(0.8));
    EXPECT_LT(walked.gaps[0], samples_at(1.2));
    EXPECT_LE(walked.skipped, samples_at(0.1)) << "more lost than a busy recorder loses";
    // At most what the sink mixes ahead, which the pause took back from it.
    EXPECT_LE(walked.replayed, samples_at(0.05)) << describe(walked);
    std::printf("%s\n", describe(walked).c_str());
}

TEST_F(playback_fixture, CloseStopsTheSoundPromptlyAlsoWhilePaused)
{
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        monitor_recording recording(dir.file("heard.wav"));
        auto started = clock_type::now();
        ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
        std::this_thread::sleep_for(1s);
        if (paused) {
            engine_call("pause");
            std::this_thread::sleep_for(500ms);
        }
        auto asked = clock_type::now();
        engine_call("bclose");
        ASSERT_TRUE(engine_wait_idle(5s));
        auto took = clock_type::now() - asked;
        std::this_thread::sleep_for(500ms);
        auto heard = recording.stop();
        engine_call("setcontrolplayer", intptr_t{0});

        // 100 ms for the poll, the device's close (about 130 ms here), and slack for a busy machine.
        EXPECT_LT(took, 400ms);
        auto aligned = align(heard);
        ASSERT_TRUE(aligned);
        long at = *aligned;
        long played = samples_at(std::chrono::duration<double>(asked - started).count());
        // Nothing of the file is heard later than the device latency after the close.
        EXPECT_TRUE(is_silent(heard, at + played + samples_at(0.15), static_cast<long>(heard.size())));
    }
}

TEST_F(playback_fixture, SeekLandsWhereAsked)
{
    struct row {
        const char *name;
        const char *command;
        intptr_t value;
        long frame;   // first frame of the stream at the target
    };
    const row rows[] = {
        {"by byte", "seekfile", 175 * 480, 175},
        {"by percent", "setpospor", 70, 147},   // 70 % of 100800 bytes = byte 70560
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        monitor_recording recording(dir.file("heard.wav"));
        ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
        std::this_thread::sleep_for(500ms);
        engine_call(r.command, r.value);
        ASSERT_TRUE(engine_wait_idle(20s));
        std::this_thread::sleep_for(300ms);
        auto heard = recording.stop();

        ASSERT_TRUE(align(heard));
        // libmad regains its footing within a few frames of the target (the bit reservoir
        // and the overlap of the frames before it are missing); from there on the rest of the
        // file is heard whole. The stretch between the end of the first input read and the
        // target is never heard.
        std::optional<long> landed;
        long frame = r.frame;
        for (; frame < r.frame + 8 && !landed; ++frame)
            landed = align(heard, frame * 1152 * CHANNELS);
        ASSERT_TRUE(landed) << "nothing from frame " << r.frame << " on was heard";
        long from = (frame - 1) * 1152 * CHANNELS;
        heard_stream walked = walk_recording(heard, converted, *landed, from);
        EXPECT_TRUE(walked.gaps.empty());
        EXPECT_LE(walked.skipped, samples_at(0.1));
        EXPECT_FALSE(align(heard, (r.frame - 20) * 1152 * CHANNELS));
    }
}

TEST_F(playback_fixture, SeekPastTheEndEndsTheFileNormally)
{
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    std::this_thread::sleep_for(300ms);
    engine_call("seekfile", intptr_t{10000000});
    auto asked = clock_type::now();
    ASSERT_TRUE(engine_wait_idle(20s));
    // The seek drops what the device holds, and the end comes at once (on SDL, which cannot
    // take back what it handed on, after its last periods and the device's close).
    EXPECT_LT(clock_type::now() - asked, 1000ms);
}

TEST_F(playback_fixture, PositionQueriesTrackThePlayback)
{
    ASSERT_EQ(engine_start({fixture_path(FIXTURE)}), 1);
    auto started = clock_type::now();
    std::this_thread::sleep_for(2500ms);
    double elapsed = std::chrono::duration<double>(clock_type::now() - started).count();
    EXPECT_EQ(engine_call("getlenmp3"), 100800 / 20);   // bytes over bytes per ms at 160 kbit/s
    EXPECT_EQ(engine_call("getlengs"), 5);
    char text[16] = {};
    engine_call("getlenstring", reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "00:00:05");
    // What is heard, which began a little after the start (transport_test holds it to 150 ms).
    int32_t seconds = engine_call("seconds");
    EXPECT_GE(seconds, static_cast<int32_t>(elapsed) - 1);
    EXPECT_LE(seconds, static_cast<int32_t>(elapsed));
    EXPECT_EQ(engine_call("getsecpor"), static_cast<int32_t>(100.0 / 5 * seconds));
    engine_call("gettimeplay", reinterpret_cast<intptr_t>(text));
    EXPECT_EQ(text, "00:00:0" + std::to_string(engine_call("seconds")));
    EXPECT_EQ(engine_call("samplerate"), 48000);
    EXPECT_EQ(engine_call("bitrate"), 160);
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle());
    engine_call("setcontrolplayer", intptr_t{0});
}

TEST_F(playback_fixture, DevicesComeFromTheSoundServer)
{
    int32_t count = 0;
    char name[256];
    bool found_sink = false;
    for (int32_t index = 0; index < 16; ++index) {
        std::fill(std::begin(name), std::end(name), '\0');
        engine_call("getnamedevice1", intptr_t{index});
        EXPECT_EQ(engine_call("getnamedevice2", reinterpret_cast<intptr_t>(name)), 1);
        EXPECT_LT(std::strlen(name), 32u);
        if (name[0] != '\0')
            ++count;
        found_sink |= std::string(name).find("doviv3-test-sink") != std::string::npos;
    }
    EXPECT_GE(count, 1);
    EXPECT_TRUE(found_sink);
}

TEST_F(playback_fixture, MissingDeviceEndsTheRunSilently)
{
    monitor_recording recording(dir.file("heard.wav"));
    engine_call("setwaveoutdevice", intptr_t{57});
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-q"}), 1);
    EXPECT_TRUE(engine_wait_idle(2s));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    engine_call("setwaveoutdevice", intptr_t{-1});
    auto heard = recording.stop();
    EXPECT_NE(diagnostics.find("output: no such audio device\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(first_sound(heard, 0), -1);
}
