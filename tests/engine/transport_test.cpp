// tests/engine/transport_test.cpp
// The transport as the ear meets it, on the test sound server: the sink's monitor recorded
// into this process with every sample placed on the steady clock (tests/support/monitor_clock.h),
// against the same file as the engine converts it. The stream is 48 kHz stereo like the sink
// and played with -d, so the two agree sample for sample; where the recording leaves the
// stream's own order, a seek was heard. The targets: a seek is heard within 150 ms, a seek
// while paused hears none of the old position, a burst of seeks ends at its last target with
// at most one position heard in between, and the position queries stay within 150 ms of what
// is heard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/monitor_clock.h"
#include "tests/support/sound_monitor.h"
#include "tests/support/sweep_files.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

const char *const FIXTURE = "l3_cbr160_48k_stereo.mp3";   // 210 frames of 1152, 480 bytes each, no tags
constexpr long FRAME = 1152;                                // samples per channel of one MPEG frame
constexpr long WINDOW = MONITOR_RATE / 50;                  // 20 ms: enough to tell where a stretch is
// How long from a command to what it asks being heard.
constexpr double HEARD_WITHIN = 0.150;
// libmad regains its footing within a few frames of a seek target: the bit reservoir and the
// overlap of the frames before it are missing, so the first frames are dropped or differ.
constexpr long LANDING_FRAMES = 8;

void rest(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Where the recording stands against the stream: from recorded frame `recorded` on, the
// stream is heard from its frame `stream`.
struct segment {
    long recorded;
    long stream;
    bool jump;   // not just the stream taken up again near where it was
};

// The segments that jump, heard after recorded frame `recorded`.
std::vector<segment> jumps_after(const std::vector<segment> &heard, long recorded);

struct transport_fixture : testing::Test {
    scratch_dir dir;
    std::vector<int32_t> stream;   // the fixture as the engine converts it, interleaved
    monitor_clock monitor;

    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
        std::string conversion = fixture_conversion(FIXTURE);
        ASSERT_FALSE(conversion.empty()) << "the engine could not convert " << FIXTURE;
        stream = wav_samples(wav_read(conversion));
        ASSERT_EQ(stream.size(), 210u * FRAME * 2);
        engine_call("setwaveoutdevice", intptr_t{-1});
        engine_call("setcontrolplayer", intptr_t{0});
        engine_call("seekfile", intptr_t{0});
        ASSERT_TRUE(monitor_start(monitor, std::getenv("DOVIV3_TEST_SINK"), 5));
    }

    void TearDown() override
    {
        monitor_stop(monitor);
        engine_call("bclose");
        engine_wait_idle();
        engine_call("setcontrolplayer", intptr_t{0});
    }

    long stream_frames() const { return static_cast<long>(stream.size() / 2); }

    // Another file in the fixture's place: the stream becomes that file as the engine
    // converts it.
    void hear_file(const std::string &path)
    {
        engine_start({path, "-owav:" + dir.file("other.wav"), "-d"});
        ASSERT_TRUE(engine_wait_idle(30s));
        stream = wav_samples(wav_read(dir.file("other.wav")));
        ASSERT_FALSE(stream.empty());
    }

    // Plays path, asks for a seek (command, value) one second in, closes the run a second
    // later and answers where the seek was heard in the stream (frames), or -1 when no single
    // jump was heard. The stream must be path's. answered: "seconds" right after the request.
    long heard_after_seek(const std::string &path, const char *command, intptr_t value, int32_t *answered = nullptr)
    {
        double started = steady_seconds();
        if (engine_start({path, "-d"}) != 1)
            return -1;
        rest(1.0);
        double asked = steady_seconds();
        engine_call(command, value);
        if (answered != nullptr)
            *answered = engine_call("seconds");
        rest(1.0);
        engine_call("bclose");
        if (!engine_wait_idle(10s))
            return -1;
        rest(0.2);
        std::lock_guard<std::mutex> hold(monitor.lock);
        std::vector<segment> jumps = jumps_after(heard_since(started), 0);
        if (jumps.size() != 1)
            return -1;
        EXPECT_LE(monitor_heard_at(monitor, jumps[0].recorded) - asked, HEARD_WITHIN) << command;
        return jumps[0].stream;
    }

    bool same(long recorded, long frame) const
    {
        return monitor.samples[2 * recorded] == stream[2 * frame] &&
               monitor.samples[2 * recorded + 1] == stream[2 * frame + 1];
    }

    // The stream frame from which 20 ms of the recording at `recorded` agree, searched from
    // `from` to `to`; none when they agree nowhere.
    std::optional<long> stream_at(long recorded, long from = 0, long to = -1) const
    {
        if (to < 0)
            to = stream_frames();
        if (recorded < 0 || recorded + WINDOW > monitor_frame_count(monitor))
            return std::nullopt;
        for (long frame = std::max(0L, from); frame <= to && frame + WINDOW <= stream_frames(); ++frame) {
            long k = 0;
            while (k < WINDOW && same(recorded + k, frame + k))
                ++k;
            if (k == WINDOW)
                return frame;
        }
        return std::nullopt;
    }

    // The stream's first frame (samples per channel) that is not silent.
    long first_sound() const
    {
        long frame = 0;
        while (frame < stream_frames() && stream[2 * frame] == 0 && stream[2 * frame + 1] == 0)
            ++frame;
        return frame;
    }

    long silent_from(long recorded) const
    {
        while (recorded < monitor_frame_count(monitor) && monitor_level(monitor, recorded) == 0)
            ++recorded;
        return recorded;
    }

    // Follows the recording from recorded frame `from`, where the stream is heard from its
    // frame `at`: each time it leaves the stream's order, the new place is found again from
    // two frames into the sound after any silence. Answers the segments heard, the first
    // one starting at `from`. A place up to 50 ms ahead is a stretch the recorder lost on a
    // busy machine; up to 100 ms behind, after silence, what a pause took back from the sink
    // after its monitor had recorded it: neither is a jump.
    std::vector<segment> follow(long from, long at) const
    {
        std::vector<segment> heard{{from, at, false}};
        long recorded = from, frame = at;
        while (recorded < monitor_frame_count(monitor) && frame < stream_frames()) {
            if (same(recorded, frame)) {
                ++recorded, ++frame;
                continue;
            }
            long sound = silent_from(recorded);
            std::optional<long> found = stream_at(sound + 2 * FRAME);
            if (!found)
                break;   // the stream is over, or the recorder lost a stretch
            long place = *found - 2 * FRAME;
            bool near = place >= frame - MONITOR_RATE / 10 && place <= frame + MONITOR_RATE / 20;
            heard.push_back({sound, place, !near});
            recorded = sound + 2 * FRAME;
            frame = *found;
        }
        return heard;
    }

    // The segments heard from the run's start on: the stream is found 100 ms in (the
    // recording may miss the first 20 ms of a new stream).
    std::vector<segment> heard_since(double started) const
    {
        long from = monitor_frame_at(monitor, started);
        long last = monitor_frame_count(monitor) - WINDOW;
        for (long recorded = from; recorded < last; recorded += 1) {
            if (monitor_level(monitor, recorded) == 0)
                continue;
            // The first sound of the run: its place in the stream is where it is found later.
            std::optional<long> found = stream_at(recorded + MONITOR_RATE / 10, 0, MONITOR_RATE / 5);
            if (found)
                return follow(recorded + MONITOR_RATE / 10, *found);
            return {};
        }
        return {};
    }
};

long byte_of_frame(long frame) { return frame * 480; }

std::vector<segment> jumps_after(const std::vector<segment> &heard, long recorded)
{
    std::vector<segment> jumps;
    for (const segment &s : heard) {
        if (s.jump && s.recorded > recorded)
            jumps.push_back(s);
    }
    return jumps;
}

// "hh:mm:ss" in seconds; -1 when it is not such a text.
int32_t seconds_of(const std::string &text)
{
    int hours, minutes, seconds;
    if (text.size() != 8 || std::sscanf(text.c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

}   // namespace

TEST_F(transport_fixture, SeekWhilePlayingIsHeardAtOnce)
{
    struct row {
        const char *name;
        const char *command;
        intptr_t value;
        long target;   // first stream frame at the target
    };
    const row rows[] = {
        {"by byte", "seekfile", byte_of_frame(175), 175},
        {"by percent", "setpospor", 70, 147},   // 70 % of 100800 bytes = byte 70560
    };
    for (const row &r : rows) {
        for (double moment : {0.8, 1.13, 1.46}) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(moment) + " s");
            double started = steady_seconds();
            ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
            rest(moment);
            double asked = steady_seconds();
            engine_call(r.command, r.value);
            ASSERT_TRUE(engine_wait_idle(10s));
            rest(0.2);
            std::lock_guard<std::mutex> hold(monitor.lock);
            std::vector<segment> jumps = jumps_after(heard_since(started), 0);
            ASSERT_EQ(jumps.size(), 1u) << "one seek heard";
            const segment *jump = &jumps.front();
            EXPECT_GE(jump->stream, r.target * FRAME);
            EXPECT_LE(jump->stream, (r.target + LANDING_FRAMES) * FRAME);
            double took = monitor_heard_at(monitor, jump->recorded) - asked;
            EXPECT_LE(took, HEARD_WITHIN);
            std::printf("%s at %.2f s: heard after %.0f ms\n", r.name, moment, 1000 * took);
        }
    }
}

TEST_F(transport_fixture, SeekWhilePausedHearsNoneOfTheOldPosition)
{
    double started = steady_seconds();
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    rest(1.0);
    engine_call("pause");
    rest(0.3);
    engine_call("setpospor", intptr_t{70});
    rest(0.3);
    double resumed = steady_seconds();
    engine_call("bresume");
    ASSERT_TRUE(engine_wait_idle(10s));
    rest(0.2);
    std::lock_guard<std::mutex> hold(monitor.lock);

    std::vector<segment> jumps = jumps_after(heard_since(started), 0);
    ASSERT_EQ(jumps.size(), 1u) << "one jump, at the resume";
    // The first sound after the pause is the new position: nothing of the old one before it.
    long first_sound = silent_from(monitor_frame_at(monitor, resumed) - MONITOR_RATE / 10);
    EXPECT_EQ(first_sound, jumps[0].recorded);
    EXPECT_GE(jumps[0].stream, 147 * FRAME);
    EXPECT_LE(jumps[0].stream, (147 + LANDING_FRAMES) * FRAME);
    EXPECT_LE(monitor_heard_at(monitor, jumps[0].recorded) - resumed, HEARD_WITHIN);
}

// Ten seeks within 300 ms, as a slider being dragged: the first is performed at once, the
// others end in one jump to the last of them.
TEST_F(transport_fixture, BurstOfSeeksEndsAtTheLastTarget)
{
    double started = steady_seconds();
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    rest(1.0);
    double first = steady_seconds();
    for (long step = 0; step < 10; ++step) {
        engine_call("seekfile", byte_of_frame(60 + 10 * step));
        rest(0.033);
    }
    ASSERT_TRUE(engine_wait_idle(10s));
    rest(0.2);
    std::lock_guard<std::mutex> hold(monitor.lock);

    std::vector<segment> jumps = jumps_after(heard_since(started), monitor_frame_at(monitor, first));
    ASSERT_GE(jumps.size(), 1u);
    EXPECT_LE(jumps.size(), 2u) << "more than one position heard on the way";
    EXPECT_GE(jumps.back().stream, 150 * FRAME);
    EXPECT_LE(jumps.back().stream, (150 + LANDING_FRAMES) * FRAME);
    EXPECT_LE(monitor_heard_at(monitor, jumps.front().recorded) - first, HEARD_WITHIN);
}

// seconds, gettimeplay and getsecpor, asked every 25 ms, against the position heard at that
// moment: within 150 ms of it, whole seconds being whole seconds; between a seek's request and
// its being heard, its target.
TEST_F(transport_fixture, PositionQueriesFollowTheEar)
{
    struct answer {
        double at;
        int32_t seconds, percent;
        std::string text;
    };
    for (bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "with a seek to 50 %" : "played through");
        double started = steady_seconds();
        ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
        std::vector<answer> answers;
        bool sought = false;
        double asked = 0;
        while (engine_call("bstatus") != 0) {
            if (seek && !sought && steady_seconds() - started > 1.5) {
                asked = steady_seconds();
                engine_call("setpospor", intptr_t{50});
                sought = true;
            }
            char text[16] = {};
            engine_call("gettimeplay", reinterpret_cast<intptr_t>(text));
            answers.push_back({steady_seconds(), engine_call("seconds"), engine_call("getsecpor"), text});
            rest(0.025);
        }
        rest(0.2);
        std::lock_guard<std::mutex> hold(monitor.lock);
        std::vector<segment> heard = heard_since(started);
        ASSERT_EQ(jumps_after(heard, 0).size(), seek ? 1u : 0u);

        // From the moment the seek is asked until it is heard, the answers are its target:
        // byte 50400, 2.52 s.
        const double jump_heard = seek ? monitor_heard_at(monitor, jumps_after(heard, 0).front().recorded) : 0;
        int checked = 0;
        for (const answer &a : answers) {
            if (seek && a.at >= asked && a.at < jump_heard) {
                EXPECT_EQ(a.seconds, 2);
                EXPECT_EQ(a.percent, 40);
                EXPECT_EQ(a.text, "00:00:02");
                continue;
            }
            long recorded = monitor_frame_at(monitor, a.at);
            auto in = std::find_if(heard.rbegin(), heard.rend(), [&](const segment &s) { return s.recorded <= recorded; });
            if (in == heard.rend() || monitor_level(monitor, recorded) == 0)
                continue;   // before the first sound, or in the silence of a seek
            double position = static_cast<double>(in->stream + recorded - in->recorded) / MONITOR_RATE;
            if (position >= 5.0)
                continue;   // the last frames: the run is about to end
            ++checked;
            SCOPED_TRACE("heard " + std::to_string(position) + " s");
            const auto earliest = static_cast<int32_t>(std::floor(position - HEARD_WITHIN));
            const auto latest = static_cast<int32_t>(std::floor(position + HEARD_WITHIN));
            EXPECT_GE(a.seconds, earliest);
            EXPECT_LE(a.seconds, latest);
            EXPECT_GE(a.percent, 20 * earliest);   // 100 % of 5 s: 20 % a second
            EXPECT_LE(a.percent, 20 * latest);
            EXPECT_GE(seconds_of(a.text), earliest) << a.text;
            EXPECT_LE(seconds_of(a.text), latest) << a.text;
        }
        EXPECT_GT(checked, 100);
    }
}

// During a burst of seeks the position answers the last target asked at once, then the
// position heard from there on.
TEST_F(transport_fixture, PositionAnswersTheLastTargetOfABurstAtOnce)
{
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    rest(1.0);
    double first = steady_seconds();
    engine_call("seekfile", byte_of_frame(20));    // 0.48 s, performed at once
    rest(0.1);
    engine_call("seekfile", byte_of_frame(84));    // 2.016 s, held for the burst's end
    rest(0.05);
    char text[16] = {};
    EXPECT_EQ(engine_call("seconds"), 2) << "the target, while the burst is held";
    engine_call("gettimeplay", reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "00:00:02");
    EXPECT_EQ(engine_call("getsecpor"), 40);   // 2 s of 5 s
    // The burst is performed half a second after its first seek; 1.8 s after the first,
    // about 1.1 s of the last target have been heard (3.1 s to 3.3 s of the stream).
    rest(first + 1.8 - steady_seconds());
    EXPECT_EQ(engine_call("seconds"), 3) << "the position heard after the burst";
}

// "bpaused" answers what the run does: paused from the request on, not after a resume, not
// once the run has ended.
TEST_F(transport_fixture, PausedQueryFollowsTheRun)
{
    EXPECT_EQ(engine_call("bpaused"), 0) << "no run";
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
    rest(0.5);
    EXPECT_EQ(engine_call("bpaused"), 0) << "playing";
    engine_call("pause");
    EXPECT_EQ(engine_call("bpaused"), 1) << "right after the pause";
    rest(0.3);
    EXPECT_EQ(engine_call("bpaused"), 1) << "held";
    EXPECT_EQ(engine_call("bstatus"), 1);
    engine_call("bresume");
    EXPECT_EQ(engine_call("bpaused"), 0) << "resumed";
    engine_call("pause");
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle(10s));
    EXPECT_EQ(engine_call("bpaused"), 0) << "closed";
}

// A file opened paused is described by its first frames, its position stands still, and
// nothing of it is heard until the resume, which is heard from its first sample. Every run
// starts with nothing played, so a second open holds as the first one after loading does.
TEST_F(transport_fixture, OpenedPausedIsDescribedAndSilentUntilResumed)
{
    constexpr intptr_t described = 1;
    constexpr int32_t frame_ms = FRAME * 1000 / MONITOR_RATE;
    for (int open : {1, 2}) {
        SCOPED_TRACE("open " + std::to_string(open));
        const double opened = steady_seconds();
        ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}, 1), 1);
        ASSERT_EQ(engine_call("runwait", intptr_t{engine_call("runid")}, 5000, described), 1);
        EXPECT_EQ(engine_call("bitrate"), 160);
        EXPECT_EQ(engine_call("samplerate"), 48000);
        EXPECT_EQ(engine_call("layer"), 2);
        const int32_t held_at = engine_call("getposms");
        EXPECT_LE(held_at, frame_ms) << "no more than the frame it holds at";
        rest(0.5);   // long enough for a frame let through to be heard
        EXPECT_EQ(engine_call("getposms"), held_at) << "the position moved while held";
        EXPECT_EQ(engine_call("bpaused"), 1);
        const double resumed = steady_seconds();
        engine_call("bresume");
        ASSERT_TRUE(engine_wait_idle(10s));
        rest(0.2);
        std::lock_guard<std::mutex> hold(monitor.lock);
        const long sound = silent_from(monitor_frame_at(monitor, opened));
        const double took = monitor_heard_at(monitor, sound) - resumed;
        EXPECT_GE(took, -0.02) << "heard before the resume";
        EXPECT_LE(took, HEARD_WITHIN) << "the resume is heard at once";
        std::printf("open %d: heard %.0f ms after the resume\n", open, 1000 * took);
        // The place of the first sound heard is found 100 ms on, where the recording holds
        // surely; it is the stream's own first sound, not one a frame later.
        std::optional<long> found = stream_at(sound + MONITOR_RATE / 10, 0, MONITOR_RATE / 5);
        ASSERT_TRUE(found) << "the resume is heard";
        EXPECT_NEAR(*found - MONITOR_RATE / 10, first_sound(), FRAME / 2) << "the resume starts after the stream's start";
    }
}

// A file opened paused after another one: a seek asked before its first frame (its size not
// known yet) is kept, performed at the first frame, and the resume is heard from there.
TEST_F(transport_fixture, SeekRightAfterAnOpenPausedIsKept)
{
    // The run before is a shorter file, so no size of an earlier file can stand in.
    ASSERT_EQ(engine_start({fixture_path("l3_cbr128_44k_stereo.mp3"), "-onull"}), 1);
    ASSERT_TRUE(engine_wait_idle(10s));
    ASSERT_EQ(engine_start({fixture_path(FIXTURE), "-d"}, 1), 1);
    engine_call("setpospor", intptr_t{50});   // byte 50400: stream frame 105, 2.52 s
    rest(0.6);
    EXPECT_EQ(engine_call("bpaused"), 1);
    EXPECT_EQ(engine_call("seconds"), 2);
    EXPECT_GE(engine_call("posicao"), 50400);
    double resumed = steady_seconds();
    engine_call("bresume");
    ASSERT_TRUE(engine_wait_idle(10s));
    rest(0.2);
    std::lock_guard<std::mutex> hold(monitor.lock);
    long sound = silent_from(monitor_frame_at(monitor, resumed - 0.1));
    std::optional<long> found = stream_at(sound + 2 * FRAME, 100 * FRAME, 120 * FRAME);
    ASSERT_TRUE(found) << "the resume is heard near the target";
    long place = *found - 2 * FRAME;
    EXPECT_GE(place, 105 * FRAME);
    EXPECT_LE(place, (105 + LANDING_FRAMES) * FRAME);
}

// A seek by time lands on the frame that holds the time, on a constant-bitrate file and on a
// VBR file with a seek table alike: what is heard first is that frame or the next, within one
// frame of the time asked. On the sweep, 50 % of the bytes is 77.5 s: a seek by percent
// lands far from 60 s where the one by time does not.
TEST_F(transport_fixture, SeekByTimeIsHeardWithinAFrameOfTheTime)
{
    const std::string sweep = sweep_mp3(sweep_kind::seek_table);
    if (sweep.empty())
        GTEST_SKIP() << "sox or lame is missing";
    struct row {
        const char *name;
        std::string path;
        int32_t ms;
        long heard_at;   // stream frame (samples per channel) where the time lies
    };
    const row rows[] = {
        {"CBR", fixture_path(FIXTURE), 3000, 3 * MONITOR_RATE},
        {"CBR, a time before the start is the start", fixture_path(FIXTURE), -4000, 0},
        {"VBR with a seek table", sweep, 60000, 60 * MONITOR_RATE},
        // Its frames are counted while its first second plays.
        {"VBR without a table", sweep_mp3(sweep_kind::no_table), 90000, 90 * MONITOR_RATE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        hear_file(r.path);
        long heard = heard_after_seek(r.path, "seektime", r.ms);
        ASSERT_GE(heard, 0) << "one seek heard";
        EXPECT_NEAR(heard, r.heard_at, FRAME);
    }
    int32_t answered = -1;
    long by_percent = heard_after_seek(sweep, "setpospor", 50, &answered);
    ASSERT_GE(by_percent, 0) << "one seek heard";
    EXPECT_GT(std::abs(by_percent - 60 * MONITOR_RATE), 10 * MONITOR_RATE) << "the bytes are not the time";
    // The position of a seek by percent comes from the file's seek table, which the first
    // audio frame after the Xing frame leaves in place: it answers what is heard.
    EXPECT_NEAR(answered, by_percent / MONITOR_RATE, 1);
}

// Without a seek table, and without a count of its frames (junk at its end stops the count),
// a VBR file is sought by the average bitrate of what has been played: the sweep's first
// minute is its low-bitrate part, so a seek to 90 s lands on the byte that 90 s of that
// average reach, well before 90 s.
TEST_F(transport_fixture, SeekByTimeWithoutATableGoesByTheAverageBitrate)
{
    const std::string sweep = sweep_mp3(sweep_kind::no_table);
    if (sweep.empty())
        GTEST_SKIP() << "sox or lame is missing";
    const std::string junked = dir.file("junked.mp3");
    std::vector<unsigned char> bytes = read_file(sweep);
    bytes.resize(bytes.size() + 4096, 'j');
    write_file(junked, bytes);
    hear_file(junked);
    const std::vector<sweep_frame> frames = sweep_frames(sweep);
    ASSERT_GT(frames.size(), 4000u);
    long heard = heard_after_seek(junked, "seektime", 90000);
    ASSERT_GE(heard, 0) << "one seek heard";
    // The average is the engine's over the frames it had played when the seek came: about a
    // second's worth, and the fifth of a second it queues ahead of the ear.
    auto landing_for = [&](long played) {
        unsigned long sum = 0;
        for (long i = 0; i < played; ++i)
            sum += frames[i].kbps;
        const unsigned long long byte = 90ULL * (sum * 125 / played);   // 90 s of bytes per second
        long frame = 0;
        while (frame < static_cast<long>(frames.size()) && frames[frame].offset < byte)
            ++frame;
        return frame * FRAME;
    };
    const long earliest = std::min(landing_for(30), landing_for(80));
    const long latest = std::max(landing_for(30), landing_for(80));
    EXPECT_GE(heard, earliest);
    EXPECT_LE(heard, latest + LANDING_FRAMES * FRAME);
    EXPECT_LT(heard, 80 * MONITOR_RATE) << "well before 90 s";
}

// The position answers a seek by time's target from the moment it is asked, and one asked
// right after a file is opened paused is kept: performed at the first frame, heard at the
// resume. A time past the end answers the length and ends the file, as a seek past the last
// byte does.
TEST_F(transport_fixture, SeekByTimeAnswersAtOnceAndIsKeptRightAfterAnOpen)
{
    const std::string sweep = sweep_mp3(sweep_kind::seek_table);
    if (sweep.empty())
        GTEST_SKIP() << "sox or lame is missing";
    hear_file(sweep);
    ASSERT_EQ(engine_start({sweep, "-d"}, 1), 1);
    EXPECT_EQ(engine_call("seektime", intptr_t{60000}), 60000);
    EXPECT_EQ(engine_call("seconds"), 60);
    char text[16] = {};
    engine_call("gettimeplay", reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "00:01:00");
    rest(0.6);
    EXPECT_EQ(engine_call("bpaused"), 1);
    EXPECT_EQ(engine_call("seconds"), 60) << "the position it landed on";
    EXPECT_EQ(engine_call("getsecpor"), 50);
    double resumed = steady_seconds();
    engine_call("bresume");
    rest(1.0);
    // The length is the header's frames to the millisecond: the encoder pads the sweep to a
    // whole frame, so it is at most one frame (26 ms) longer than the signal.
    const int32_t length = engine_call("getlenmp3");
    EXPECT_GE(length, SWEEP_SECONDS * 1000);
    EXPECT_LT(length, SWEEP_SECONDS * 1000 + 27);
    EXPECT_EQ(engine_call("seektime", intptr_t{500000}), length) << "no later than the length";
    EXPECT_TRUE(engine_wait_idle(2s)) << "past the end ends the file";
    rest(0.2);
    std::lock_guard<std::mutex> hold(monitor.lock);
    long sound = silent_from(monitor_frame_at(monitor, resumed - 0.1));
    std::optional<long> found = stream_at(sound + 2 * FRAME, 58 * MONITOR_RATE, 62 * MONITOR_RATE);
    ASSERT_TRUE(found) << "the resume is heard near the target";
    EXPECT_NEAR(*found - 2 * FRAME, 60 * MONITOR_RATE, FRAME);
}
