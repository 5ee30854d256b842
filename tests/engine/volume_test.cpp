// tests/engine/volume_test.cpp
// The playback volume and mute as the ear meets them, on the test sound server: the sink's
// monitor recorded into this process with every sample placed on the steady clock
// (tests/support/monitor_clock.h), against the same file as the engine converts it. The
// stream is 48 kHz stereo like the sink and played with -d, so at full volume the two agree
// sample for sample, and at a factor g the recording is the conversion times g, rounded. The
// factor heard is read back frame by frame from that relation: its level, when a change is
// heard, and that it never moves faster than the ramp allows (a click).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/monitor_clock.h"
#include "tests/support/sound_monitor.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

const char *const FIXTURE = "l3_cbr160_48k_stereo.mp3";   // 5 s of tones and chirps at -6 dBFS
constexpr long WINDOW = MONITOR_RATE / 50;                  // 20 ms: enough to tell where a stretch is
// How long from a command to its being heard.
constexpr double HEARD_WITHIN = 0.150;
// The engine's ramp: a change of volume, whatever its size, is reached over 5 ms.
constexpr long RAMP_FRAMES = MONITOR_RATE * 5 / 1000;
// Samples at least this loud give the factor to within 1/4000 (the rounding of the product).
constexpr int LOUD = 2000;

void rest(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

int32_t set_volume(int32_t percent) { return engine_call("setvolume", intptr_t{percent}); }
int32_t set_mute(bool muted) { return engine_call("setmute", intptr_t{muted ? 1 : 0}); }

// A command given at a moment of a run (seconds after its start), and when it was given.
struct step {
    double moment;
    std::function<void()> command;
    double asked = 0;
};

// The factor heard at a recorded frame, read from its louder channel.
struct factor_point {
    long recorded;
    double factor;
    double tolerance;     // from the rounding of the product
    int heard, played;    // the recorded sample and the stream's
};

// A silent stretch at least this long (1 ms) is a mute, or a dropout of a starved machine
// after which the stream is heard from a later place.
constexpr long SILENT_STRETCH = MONITOR_RATE / 1000;
constexpr long FIRST_PART = MONITOR_RATE * 3 / 2;   // stream frames a closed run is measured on

struct volume_fixture : testing::Test {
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
        ASSERT_FALSE(stream.empty());
        engine_call("setwaveoutdevice", intptr_t{-1});
        engine_call("setcontrolplayer", intptr_t{0});
        engine_call("seekfile", intptr_t{0});
        set_volume(100);
        set_mute(false);
        ASSERT_TRUE(monitor_start(monitor, std::getenv("DOVIV3_TEST_SINK"), 5));
    }

    void TearDown() override
    {
        monitor_stop(monitor);
        engine_call("bclose");
        engine_wait_idle();
        set_volume(100);
        set_mute(false);
    }

    long stream_frames() const { return static_cast<long>(stream.size() / 2); }
    int recorded(long frame, int channel) const { return monitor.samples[2 * frame + channel]; }

    // Plays the fixture, giving each step's command at its moment. Answers when it started.
    double play(std::vector<step> &steps)
    {
        double started = steady_seconds();
        EXPECT_EQ(engine_start({fixture_path(FIXTURE), "-d"}), 1);
        for (step &s : steps) {
            rest(std::max(0.0, started + s.moment - steady_seconds()));
            s.asked = steady_seconds();
            s.command();
        }
        EXPECT_TRUE(engine_wait_idle(10s));
        rest(0.2);
        return started;
    }

    // A run closed 2 s after its start, for the tests of a steady level: its first 1.5 s
    // (FIRST_PART) are heard whole, which is plenty to tell the level, in 2 s of the file's 5.
    double play_first_part()
    {
        std::vector<step> steps{{2.0, [] { engine_call("bclose"); }}};
        return play(steps);
    }

    // The points of the run's first part: what the close cuts short is no level.
    std::vector<factor_point> first_part_factors(long offset) const
    {
        std::vector<factor_point> points = factors(offset);
        std::erase_if(points, [offset](const factor_point &p) { return p.recorded - offset >= FIRST_PART; });
        return points;
    }

    // Whether 20 ms of the recording from `at` are the stream from `frame` times factor.
    bool matches(long at, long frame, double factor) const
    {
        for (long k = 0; k < WINDOW; ++k) {
            for (int channel = 0; channel < 2; ++channel) {
                double expected = std::nearbyint(stream[2 * (frame + k) + channel] * factor);
                if (std::abs(recorded(at + k, channel) - expected) > 1)
                    return false;
            }
        }
        return true;
    }

    // The offset from recorded frames to stream frames of the run started at `started`, whose
    // beginning is heard at `factor`: the stream is found 100 ms into its first sound (the
    // recording may miss the first 20 ms of a new stream). -1 when it is not found.
    long alignment(double started, double factor) const
    {
        long sound = monitor_first_sound(monitor, monitor_frame_at(monitor, started), 16);
        if (sound < 0)
            return -1;
        long at = sound + MONITOR_RATE / 10;
        if (at + WINDOW > monitor_frame_count(monitor))
            return -1;
        for (long frame = 0; frame < MONITOR_RATE / 2 && frame + WINDOW <= stream_frames(); ++frame) {
            if (matches(at, frame, factor))
                return at - frame;
        }
        return -1;
    }

    // Where the stream is heard from after a silent stretch that ends at recorded frame
    // `sound`, at whatever factor: the offset at which 20 ms, 50 ms on, are the stream times
    // one factor. The old offset when none is found.
    long realigned(long sound, long offset) const
    {
        const long at = sound + MONITOR_RATE / 20;
        if (at + WINDOW > monitor_frame_count(monitor))
            return offset;
        const long expected = at - offset;
        for (long frame = std::max(0L, expected - MONITOR_RATE / 10);
             frame <= expected + MONITOR_RATE / 2 && frame + WINDOW <= stream_frames(); ++frame) {
            double product = 0, power = 0;
            for (long k = 0; k < 2 * WINDOW; ++k) {
                product += static_cast<double>(monitor.samples[2 * at + k]) * stream[2 * frame + k];
                power += static_cast<double>(stream[2 * frame + k]) * stream[2 * frame + k];
            }
            // Only a window loud enough to tell places apart: near silence agrees anywhere.
            const double factor = power > 0 ? product / power : 0;
            if (power > WINDOW * 2.0 * LOUD * LOUD && factor > 0.05 && factor < 1.001 && matches(at, frame, factor))
                return at - frame;
        }
        return offset;
    }

    // The factor heard, frame by frame, over the whole run from its alignment on. After a
    // silent stretch the stream is found again (a dropout moves it later in the recording).
    // Answers the points and the offset reached at the end.
    std::pair<std::vector<factor_point>, long> factors_and_end(long offset) const
    {
        std::vector<factor_point> points;
        long silent = 0;
        for (long at = std::max(offset, 0L); at < monitor_frame_count(monitor) && at - offset < stream_frames(); ++at) {
            if (monitor_level(monitor, at) == 0) {
                ++silent;
                continue;
            }
            if (silent >= SILENT_STRETCH)
                offset = realigned(at, offset);
            silent = 0;
            if (at - offset < 0 || at - offset >= stream_frames())
                continue;
            int channel = std::abs(stream[2 * (at - offset)]) >= std::abs(stream[2 * (at - offset) + 1]) ? 0 : 1;
            int sample = stream[2 * (at - offset) + channel];
            if (std::abs(sample) < LOUD)
                continue;
            int heard = recorded(at, channel);
            points.push_back({at, static_cast<double>(heard) / sample, 1.0 / std::abs(sample), heard, sample});
        }
        return {points, offset};
    }

    std::vector<factor_point> factors(long offset) const { return factors_and_end(offset).first; }
};

// Level of what was heard against the stream at the points, in dB.
double level_db(const std::vector<factor_point> &points)
{
    double heard = 0, played = 0;
    for (const factor_point &p : points) {
        heard += static_cast<double>(p.heard) * p.heard;
        played += static_cast<double>(p.played) * p.played;
    }
    return 10 * std::log10(heard / played);
}

// The first point at or after recorded frame `from` whose factor is off `factor` by more than
// `by`; nullptr when none.
const factor_point *first_off(const std::vector<factor_point> &points, long from, double factor, double by)
{
    for (const factor_point &p : points) {
        if (p.recorded >= from && std::abs(p.factor - factor) > by + p.tolerance)
            return &p;
    }
    return nullptr;
}

// Points within a few frames of each other never differ by more than the ramp moves in
// those frames: a step beyond it is a click.
void expect_no_click(const std::vector<factor_point> &points)
{
    int steps = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const factor_point &a = points[i - 1], &b = points[i];
        if (b.recorded - a.recorded > 8)
            continue;
        double allowed = static_cast<double>(b.recorded - a.recorded) / RAMP_FRAMES + a.tolerance + b.tolerance;
        if (std::abs(b.factor - a.factor) > allowed && ++steps <= 3)
            ADD_FAILURE() << "the factor steps from " << a.factor << " to " << b.factor << " between recorded frames "
                          << a.recorded << " and " << b.recorded;
    }
    EXPECT_EQ(steps, 0);
}

// Every point of recorded frames [from, to) is at factor.
void expect_factor(const std::vector<factor_point> &points, long from, long to, double factor)
{
    int checked = 0;
    for (const factor_point &p : points) {
        if (p.recorded < from || p.recorded >= to)
            continue;
        ++checked;
        if (std::abs(p.factor - factor) > p.tolerance + 1e-6) {
            ADD_FAILURE() << "factor " << p.factor << " at recorded frame " << p.recorded << ", not " << factor;
            return;
        }
    }
    EXPECT_GT(checked, 1000) << "too little of the recording to tell the factor";
}

}   // namespace

// Each volume set before the run, measured against the stream as converted (what 100 plays):
// 100 is the stream itself, 50 is -6.02 dB (a factor of one half), 0 is silence.
TEST_F(volume_fixture, LevelsFollowTheVolume)
{
    struct row {
        const char *name;
        int32_t percent;
        double decibels;
    };
    const row rows[] = {
        {"full", 100, 0.0},
        {"half", 50, 20 * std::log10(0.5)},
        {"none", 0, 0.0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(set_volume(r.percent), r.percent);
        double started = play_first_part();
        std::lock_guard<std::mutex> hold(monitor.lock);
        if (r.percent == 0) {
            EXPECT_EQ(monitor_first_sound(monitor, monitor_frame_at(monitor, started), 0), -1) << "a sound at volume 0";
            continue;
        }
        long offset = alignment(started, r.percent / 100.0);
        ASSERT_GE(offset, 0) << "the stream is not found at " << r.percent << " %";
        double decibels = level_db(first_part_factors(offset));
        // The product is rounded to whole samples: well under a hundredth of a dB at -6 dBFS.
        EXPECT_NEAR(decibels, r.decibels, 0.01);
        std::printf("%s: %.3f dB\n", r.name, decibels);
    }
}

// Changes during a run, each heard within 150 ms of its command, reached after the ramp and
// held until the next, with no step of the factor faster than the ramp anywhere.
TEST_F(volume_fixture, ChangesAreHeardAtOnceWithoutAClick)
{
    struct row {
        double moment;
        int32_t percent;
    };
    const row rows[] = {{0.8, 50}, {1.6, 100}, {2.4, 20}, {3.2, 100}};
    std::vector<step> steps;
    for (const row &r : rows)
        steps.push_back({r.moment, [percent = r.percent] { set_volume(percent); }});
    double started = play(steps);
    std::lock_guard<std::mutex> hold(monitor.lock);
    long offset = alignment(started, 1.0);
    ASSERT_GE(offset, 0);
    std::vector<factor_point> points = factors(offset);
    expect_no_click(points);

    double before = 1.0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("to " + std::to_string(rows[i].percent) + " % at " + std::to_string(rows[i].moment) + " s");
        const double factor = rows[i].percent / 100.0;
        const factor_point *heard = first_off(points, monitor_frame_at(monitor, steps[i].asked - 0.05), before, 0.01);
        ASSERT_NE(heard, nullptr) << "the change is not heard";
        double took = monitor_heard_at(monitor, heard->recorded) - steps[i].asked;
        EXPECT_LE(took, HEARD_WITHIN);
        std::printf("%d %%: heard after %.0f ms\n", rows[i].percent, 1000 * took);
        long until = i + 1 < steps.size() ? monitor_frame_at(monitor, steps[i + 1].asked) : offset + stream_frames();
        expect_factor(points, heard->recorded + 2 * RAMP_FRAMES, until, factor);
        before = factor;
    }
}

// A volume slider dragged: forty changes in two seconds. The audio goes on unbroken, nothing
// of it lost or heard twice (the recording keeps its place in the stream from the start to
// the end), with no click, and ends at the last volume asked.
TEST_F(volume_fixture, BurstOfChangesKeepsTheAudioWhole)
{
    std::vector<step> steps;
    for (int i = 0; i < 40; ++i) {
        int32_t percent = i == 39 ? 70 : 30 + (i * 37) % 71;
        steps.push_back({0.8 + 0.05 * i, [percent] { set_volume(percent); }});
    }
    double started = play(steps);
    std::lock_guard<std::mutex> hold(monitor.lock);
    long offset = alignment(started, 1.0);
    ASSERT_GE(offset, 0);
    const auto [points, end_offset] = factors_and_end(offset);
    expect_no_click(points);
    long settled = monitor_frame_at(monitor, steps.back().asked + HEARD_WITHIN);
    long end = end_offset + stream_frames() - WINDOW;
    ASSERT_LT(settled, end);
    EXPECT_TRUE(matches(end, end - end_offset, 0.7)) << "the end of the stream is not where it was";
    expect_factor(points, settled, end, 0.7);
}

// Mute silences the playback within 150 ms, with nothing heard until the unmute, which brings
// back the volume that was set; neither changes the volume's own answer.
TEST_F(volume_fixture, MuteSilencesAndUnmuteBringsTheVolumeBack)
{
    set_volume(50);
    std::vector<step> steps{{1.0, [] { EXPECT_EQ(set_mute(true), 1); }},
                            {2.5, [] { EXPECT_EQ(set_mute(false), 0); }}};
    double started = play(steps);
    EXPECT_EQ(engine_call("getvolume"), 50);
    EXPECT_EQ(engine_call("getmute"), 0);
    std::lock_guard<std::mutex> hold(monitor.lock);
    long offset = alignment(started, 0.5);
    ASSERT_GE(offset, 0);
    std::vector<factor_point> points = factors(offset);
    expect_no_click(points);

    const factor_point *muted = first_off(points, monitor_frame_at(monitor, steps[0].asked - 0.05), 0.5, 0.01);
    ASSERT_NE(muted, nullptr) << "the mute is not heard";
    EXPECT_LE(monitor_heard_at(monitor, muted->recorded) - steps[0].asked, HEARD_WITHIN);
    long silent_from = muted->recorded + 2 * RAMP_FRAMES;
    long back = monitor_first_sound(monitor, silent_from, 0);
    ASSERT_GE(back, 0) << "the unmute is not heard";
    EXPECT_GE(monitor_heard_at(monitor, back), steps[1].asked) << "a sound while muted";
    EXPECT_LE(monitor_heard_at(monitor, back) - steps[1].asked, HEARD_WITHIN);
    expect_factor(points, back + 2 * RAMP_FRAMES, offset + stream_frames(), 0.5);
}

// A volume set while one run plays is the volume of the runs after it.
TEST_F(volume_fixture, VolumeLastsAcrossRuns)
{
    std::vector<step> steps{{0.5, [] { set_volume(50); }}, {1.0, [] { engine_call("bclose"); }}};
    play(steps);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 2));
        double started = play_first_part();
        std::lock_guard<std::mutex> hold(monitor.lock);
        long offset = alignment(started, 0.5);
        ASSERT_GE(offset, 0) << "not heard at half volume from its start";
        expect_factor(first_part_factors(offset), offset, offset + FIRST_PART, 0.5);
    }
    EXPECT_EQ(engine_call("getvolume"), 50);
}

// The commands keep what they are given, clamped, for as long as the engine is loaded.
TEST(volume_commands, KeepTheirValuesClamped)
{
    struct row {
        const char *name;
        const char *command;
        int32_t value;
        const char *query;
        int32_t kept;
    };
    const row rows[] = {
        {"a volume", "setvolume", 73, "getvolume", 73},
        {"above 100", "setvolume", 150, "getvolume", 100},
        {"below 0", "setvolume", -20, "getvolume", 0},
        {"mute", "setmute", 1, "getmute", 1},
        {"any non-zero mutes", "setmute", 7, "getmute", 1},
        {"unmute", "setmute", 0, "getmute", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(engine_call(r.command, intptr_t{r.value}), r.kept);
        EXPECT_EQ(engine_call(r.query), r.kept);
    }
    set_volume(100);
}

// A conversion is never touched by the volume or the mute: its bytes are those of a
// conversion at full volume.
TEST(volume_commands, ConversionIsNotAffected)
{
    scratch_dir dir;
    auto convert = [&](const std::string &name) {
        // Without dither (-d), so two conversions of the same file agree byte for byte.
        EXPECT_EQ(engine_start({fixture_path(FIXTURE), "-owav:" + dir.file(name), "-d"}), 1);
        EXPECT_TRUE(engine_wait_idle());
        return read_file(dir.file(name));
    };
    set_volume(100);
    set_mute(false);
    std::vector<unsigned char> full = convert("full.wav");
    ASSERT_EQ(set_volume(30), 30);
    std::vector<unsigned char> quiet = convert("quiet.wav");
    ASSERT_EQ(set_mute(true), 1);
    std::vector<unsigned char> muted = convert("muted.wav");
    set_volume(100);
    set_mute(false);
    ASSERT_GT(full.size(), 44u);
    EXPECT_TRUE(quiet == full);
    EXPECT_TRUE(muted == full);
}
