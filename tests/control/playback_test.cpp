// tests/control/playback_test.cpp
// The control playing into the tests' sound server: when Finished comes and when it does
// not, opening paused, two controls sharing the one playback, the queries of a file that is
// open, and names and hosts that make the open path work harder.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <iterator>
#include <fstream>
#include <stdexcept>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/not_mpeg.h"
#include "tests/support/run_holder.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr double RATE = 48000;   // the sink's rate, and of every stream made here
constexpr int CHANNELS = 2;
const char *const LONG_FIXTURE = "l3_cbr160_48k_stereo.mp3";   // 5.04 s
// A tick period, plus slack for a machine busy with other tests.
constexpr auto TICK_LATENCY = 250ms;

double seconds_between(clock_type::time_point from, clock_type::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct ControlPlayback : control_sound_test {
    // The engine publishes a file's values with its first frame and keeps the last file's
    // until then. Playing a file of a rate no test row uses first means a row's rate, once
    // read, comes from the row's own file.
    static void play_unlike_any_row(DOVIV3 &control)
    {
        control.PlayMP3(QString::fromStdString(fixture_path("l3_mpeg25_8k_mono.mp3")));
        ASSERT_TRUE(pump_until([&] { return control.GetSampleRate() == 8000; }, 1s));
    }
};

// What the host does 400 ms into a 1.5 s file, and the events it gets for the whole file.
struct ending_row {
    const char *name;
    std::function<void(DOVIV3 &)> act;
    std::vector<QString> events;
    bool playing_after;
};

void PrintTo(const ending_row &row, std::ostream *out)
{
    *out << row.name;
}

struct ControlEnding : ControlPlayback, testing::WithParamInterface<ending_row> {};

}   // namespace

// Finished comes once for a playback that ends, at the first tick after the engine stopped,
// and never for one that is only paused.
TEST_P(ControlEnding, FinishedOnceForEachPlaybackThatEnds)
{
    const ending_row &row = GetParam();
    DOVIV3 control;
    event_log log(control);
    control.PlayMP3(layer1_file("tone.mp3", 1.5));
    ASSERT_TRUE(control.GetStatusMP3());
    pump_for(400ms);
    row.act(control);

    // Watch the status the way a host would, noting when it first read False.
    std::optional<clock_type::time_point> stopped;
    pump_until([&] {
        if (!stopped && !control.GetStatusMP3())
            stopped = clock_type::now();
        return false;
    }, 2500ms);

    EXPECT_EQ(log.events, row.events);
    EXPECT_EQ(control.GetStatusMP3(), row.playing_after);
    if (!row.events.empty() && row.events.back() == QStringLiteral("Finished")) {
        ASSERT_TRUE(stopped);
        double late = seconds_between(*stopped, log.times.back());
        EXPECT_GT(late, -0.02) << "Finished came before the engine stopped";
        EXPECT_LT(late, std::chrono::duration<double>(TICK_LATENCY).count());
    }
    control.CloseMP3();
}

INSTANTIATE_TEST_SUITE_P(
    ByHowItEnds, ControlEnding,
    testing::Values(
        ending_row{"plays_to_its_end", [](DOVIV3 &) {}, {"Finished"}, false},
        ending_row{"closed", [](DOVIV3 &c) { c.CloseMP3(); }, {"Finished"}, false},
        ending_row{"paused", [](DOVIV3 &c) { c.PauseMP3(); }, {}, true},
        ending_row{"closed_while_paused",
                   [](DOVIV3 &c) {
                       c.PauseMP3();
                       pump_for(300ms);   // the ticks see it paused, and still running
                       c.CloseMP3();
                   },
                   {"Finished"}, false},
        // Refused, after the playing file was closed: the refusal's two events come at the
        // next tick, and the file it replaced gets no Finished of its own.
        ending_row{"replaced_by_an_empty_name", [](DOVIV3 &c) { c.PlayMP3(QString()); },
                   {"Finished", "ErrorCode 3 The input file is empty "}, false}),
    [](const testing::TestParamInfo<ending_row> &info) { return std::string(info.param.name); });

// Every run the control starts ends with Finished, however short: a file that holds no audio
// and a device that cannot be opened end at once, before the first tick. ErrorCode then tells
// why nothing was heard.
TEST_F(ControlPlayback, EveryRunEndsWithFinishedAndWhyNothingWasHeard)
{
    std::vector<unsigned char> noise(5000);
    std::mt19937 random(11);
    for (unsigned char &byte : noise)
        byte = static_cast<unsigned char>(random());
    // An ID3v2 tag of 100 bytes and nothing after it.
    std::vector<unsigned char> only_a_tag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 100 - 10};
    only_a_tag.resize(100, 0);
    const QString no_audio = QStringLiteral("ErrorCode 7 No audio could be decoded from the input file");
    const QString no_device = QStringLiteral("ErrorCode 8 The audio device could not be opened");
    struct row {
        const char *name;
        bool good;                          // a good file, else bytes
        std::vector<unsigned char> bytes;
        qint32 device;
        QString error;
        const char *server = nullptr;       // PULSE_SERVER for the row
    };
    const row rows[] = {
        // First: the audio system is chosen once for the process, at its first use.
        {"no sound server", true, {}, -1, no_device, "unix:/nonexistent/native"},
        {"random bytes", false, noise, -1, no_audio},
        {"only a tag", false, only_a_tag, -1, no_audio},
        {"zero-length file", false, {}, -1, no_audio},
        {"a device that does not exist", true, {}, 57, no_device},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DOVIV3 control;
        event_log log(control);
        QString file = QString::fromStdString(dir.file("input.mp3"));
        if (r.good)
            file = layer1_file("good.mp3", 1.0);
        else
            write_file(dir.file("input.mp3"), r.bytes);
        if (r.server != nullptr)
            setenv("PULSE_SERVER", r.server, 1);
        control.SetWaveOutDevice(r.device);
        const auto asked = clock_type::now();
        control.PlayMP3(file);
        EXPECT_TRUE(pump_until([&] { return log.events.size() >= 2; }, 500ms)) << "in " << log.events.size();
        EXPECT_LT(seconds_between(asked, clock_type::now()), 0.5);
        pump_for(300ms);   // and nothing more
        EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished"), r.error}));
        control.SetWaveOutDevice(-1);
        unsetenv("PULSE_SERVER");
    }
}

// A file that is not MPEG audio is never heard, not even for a moment: the host gets
// Finished, then ErrorCode 7, and the sound server records nothing but silence.
TEST_F(ControlPlayback, WhatIsNotMpegAudioIsNeverHeard)
{
    const QString no_audio = QStringLiteral("ErrorCode 7 No audio could be decoded from the input file");
    for (const not_mpeg_file &file : make_not_mpeg_files(dir.path)) {
        SCOPED_TRACE(file.name);
        if (file.path.empty()) {
            std::printf("no tool here makes %s: not checked\n", file.name.c_str());
            continue;
        }
        DOVIV3 control;
        event_log log(control);
        monitor_recording recording(dir.file("heard.wav"));
        control.PlayMP3(QString::fromStdString(file.path));
        EXPECT_TRUE(pump_until([&] { return log.events.size() >= 2; }, 5s)) << "in " << log.events.size();
        pump_for(300ms);
        const std::vector<int32_t> heard = recording.stop();
        EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished"), no_audio}));
        ASSERT_FALSE(heard.empty()) << "the recorder heard nothing at all";
        // Silence is recorded as zero samples (the sink plays nothing else); a threshold of
        // 0 takes any sample of any level for sound.
        EXPECT_EQ(first_sound(heard, 0), -1);
    }
}

// Hosts close a player window when its sound ends: a handler that deletes the control, at
// once or later, is never followed by the control touching itself (the sanitized build
// checks), and a handler that throws hears each end once.
TEST_F(ControlPlayback, HandlersMayDeleteTheControlOrThrow)
{
    const QString good = layer1_file("short.mp3", 0.3);
    struct row {
        const char *name;
        QString file;
        bool in_error_code;   // delete in ErrorCode (a refused name), else in Finished
        bool later;           // deleteLater instead of delete
    };
    const row rows[] = {
        {"delete in Finished", good, false, false},
        {"deleteLater in Finished", good, false, true},
        {"delete in ErrorCode", QString(), true, false},
        {"deleteLater in ErrorCode", QString(), true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto *control = new DOVIV3;
        QPointer<DOVIV3> watched(control);
        auto finish = [&] { r.later ? control->deleteLater() : delete control; };
        if (r.in_error_code)
            QObject::connect(control, &DOVIV3::ErrorCode, control, [&](qint32 &, QString &) { finish(); });
        else
            QObject::connect(control, &DOVIV3::Finished, control, finish);
        control->PlayMP3(r.file);
        EXPECT_TRUE(pump_until([&] { return watched.isNull(); }, 3s));
    }

    DOVIV3 control;
    int finished = 0;
    QObject::connect(&control, &DOVIV3::Finished, &control, [&] {
        ++finished;
        throw std::runtime_error("the host's handler failed");
    });
    control.PlayMP3(good);
    pump_until([&] { return !control.GetStatusMP3(); }, 3s);
    pump_for(500ms);
    EXPECT_EQ(finished, 1);
}

// A conversion holds the engine and does not follow close: a file asked for meanwhile is not
// started, and the host hears of it (Finished, then ErrorCode 255) instead of waiting forever.
TEST_F(ControlPlayback, OpenThatCannotStartEndsWithAnError)
{
    DOVIV3 control;
    event_log log(control);
    control.GetStatusMP3();   // the engine loaded
    run_holder hold;
    std::string output = "-owav:" + dir.file("held.wav");
    CallEngineStrings(QStringLiteral("test1"), QString::fromStdString(hold.fifo), QString::fromStdString(output),
                      QStringLiteral("argumento--2"));
    CallEngineStrings(QStringLiteral("test2"), QStringLiteral("argumento--3"), QStringLiteral("no1"), QStringLiteral("no2"));
    ASSERT_NE(CallEngineValues(QStringLiteral("test3"), 3, 0, 0), 0);
    ASSERT_TRUE(hold.wait_until_held());
    control.PlayMP3(layer1_file("waiting.mp3", 0.5));
    EXPECT_TRUE(pump_until([&] { return log.events.size() == 2; }, 1s));
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished"), QStringLiteral("ErrorCode 255 Unexpected error")}));
    hold.release();
    EXPECT_TRUE(pump_until([&] { return !control.GetStatusMP3(); }, 3s));
    pump_for(300ms);
    EXPECT_EQ(log.events.size(), 2u) << "no Finished for the conversion, which the control did not start";
}

// The name check never waits: a pipe with no writer yet does not hold the host, and nothing
// is read from it. A writer that then feeds a file into it is heard to the end.
TEST_F(ControlPlayback, PipeWithNoWriterDoesNotHoldTheHost)
{
    const std::string pipe = dir.file("pipe.mp3");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string stream = layer1_file("fed.mp3", 0.5).toStdString();
    DOVIV3 control;
    event_log log(control);
    control.GetStatusMP3();   // the engine loaded before the timing
    const auto asked = clock_type::now();
    control.PlayMP3(QString::fromStdString(pipe));
    EXPECT_LT(seconds_between(asked, clock_type::now()), 0.1);
    EXPECT_TRUE(log.events.empty());

    std::thread writer([&] {
        std::ifstream in(stream, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd >= 0) {
            ssize_t written = write(fd, bytes.data(), bytes.size());
            (void)written;
            close(fd);
        }
    });
    EXPECT_TRUE(pump_until([&] { return log.finished() == 1; }, 5s));
    writer.join();
    pump_for(200ms);
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished")}));
}

// A relative name that begins with "-" is a file like any other, not options for the engine.
TEST_F(ControlPlayback, NameThatBeginsWithADashPlays)
{
    layer1_file("-mix.mp3", 0.5);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path)));
    DOVIV3 control;
    event_log log(control);
    control.PlayMP3(QStringLiteral("-mix.mp3"));
    EXPECT_TRUE(pump_until([&] { return control.GetSampleRate() == RATE; }, 1s)) << "not played";
    EXPECT_TRUE(pump_until([&] { return log.finished() == 1; }, 3s));
    QDir::setCurrent(before);
    pump_for(200ms);
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished")}));
}

// A host that plays the next file from its Finished handler gets Finished again at the end
// of that file.
TEST_F(ControlPlayback, FinishedHandlerPlaysTheNextFile)
{
    DOVIV3 control;
    event_log log(control);
    const QString second = layer1_file("second.mp3", 1.0, layer1_mode::single_channel);
    bool next_started = false;
    log.on_finished = [&] {
        if (log.finished() == 1) {
            control.PlayMP3(second);
            next_started = control.GetStatusMP3();
        }
    };
    control.PlayMP3(layer1_file("first.mp3", 1.0));
    ASSERT_TRUE(pump_until([&] { return log.finished() == 2; }, 4s)) << log.finished() << " Finished";
    EXPECT_TRUE(next_started);
    EXPECT_GT(seconds_between(log.times[0], log.times[1]), 0.9) << "the second Finished did not wait for its file";
    pump_for(300ms);
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", "Finished"}));
}

// OpenMP3 loads the file and waits: the sound server hears nothing until ResumeMP3, and
// the file from then on.
TEST_F(ControlPlayback, OpenedFileIsHeardOnlyAfterResume)
{
    const QString file = layer1_file("tone.mp3", 1.5);
    DOVIV3 control;
    event_log log(control);
    monitor_recording recording(dir.file("heard.wav"));
    const auto recording_started = clock_type::now();   // the recorder began before this

    control.OpenMP3(file);
    pump_for(800ms);
    EXPECT_TRUE(control.GetStatusMP3()) << "an opened file counts as running while it waits";
    const double resumed_at = seconds_between(recording_started, clock_type::now());
    control.ResumeMP3();
    ASSERT_TRUE(pump_until([&] { return log.finished() == 1; }, 3s));
    std::vector<int32_t> heard = recording.stop();

    long first = first_sound(heard);
    ASSERT_GE(first, 0) << "nothing was heard";
    double first_at = first / (RATE * CHANNELS);
    // A sound made before the resume would sit earlier in the recording than resumed_at; 20 ms
    // is the recorder's own latency. After it, the device starts within half a second (its
    // start, and the recorder's head start of up to 300 ms).
    EXPECT_GT(first_at, resumed_at - 0.02);
    EXPECT_LT(first_at, resumed_at + 0.8);
}

// IsPaused is the engine's own answer: a file opened with OpenMP3 is paused until ResumeMP3,
// PauseMP3 pauses a playing one, and a closed file is paused no more.
TEST_F(ControlPlayback, IsPausedFollowsOpenPauseResumeAndClose)
{
    DOVIV3 control;
    EXPECT_FALSE(control.IsPaused()) << "nothing is open";
    struct row {
        const char *name;
        std::function<void(DOVIV3 &)> act;
        bool paused;
    };
    const QString file = QString::fromStdString(fixture_path(LONG_FIXTURE));
    const row rows[] = {
        {"OpenedPaused", [&](DOVIV3 &c) { c.OpenMP3(file); }, true},
        {"Resumed", [](DOVIV3 &c) { c.ResumeMP3(); }, false},
        {"Paused", [](DOVIV3 &c) { c.PauseMP3(); }, true},
        {"ResumedAgain", [](DOVIV3 &c) { c.ResumeMP3(); }, false},
        {"PausedAgain", [](DOVIV3 &c) { c.PauseMP3(); }, true},
        {"ClosedWhilePaused", [](DOVIV3 &c) { c.CloseMP3(); }, false},
        {"PlayedAfterTheClose", [&](DOVIV3 &c) { c.PlayMP3(file); }, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        r.act(control);
        EXPECT_TRUE(pump_until([&] { return control.IsPaused() == r.paused; }, 1s));
        pump_for(300ms);   // and it stays so: a pause is no passing state
        EXPECT_EQ(control.IsPaused(), r.paused);
        if (r.paused) {
            EXPECT_TRUE(control.GetStatusMP3()) << "a paused file counts as running";
        }
    }
    control.CloseMP3();
}

// A seek that the previous file never reached is not carried into the next one: the file
// opened after it starts at its first byte.
TEST_F(ControlPlayback, StaleSeekDoesNotMoveTheNextFile)
{
    DOVIV3 control;
    control.SeekMP3(80000);   // nothing plays: the engine keeps it pending
    control.OpenMP3(QString::fromStdString(fixture_path(LONG_FIXTURE)));
    pump_for(800ms);          // past the 500 ms a pending seek waits before the first read
    // The first read reaches 40000 bytes, 2 s at 160 kbit/s; a seek to 80000 would read to
    // the end of the file, 5 s.
    EXPECT_EQ(control.GetSecondsPositionInFile(), 2);
    control.CloseMP3();
}

// All controls share one engine and so one playback: the file the second opens replaces the
// first's and both answer for it. Each follows its own run: the first hears Finished for the
// run the second replaced, the second for its own at that file's end.
TEST_F(ControlPlayback, TwoControlsShareOnePlayback)
{
    DOVIV3 first, second;
    event_log first_log(first), second_log(second);
    play_unlike_any_row(first);
    first.PlayMP3(QString::fromStdString(fixture_path(LONG_FIXTURE)));
    ASSERT_TRUE(pump_until([&] { return first.GetSampleRate() == 48000; }, 1s));
    pump_for(300ms);   // the first control's ticks have seen it play
    first_log.clear();

    const QString replacement = layer1_file("replacement.mp3", 1.0);
    const auto replaced = clock_type::now();
    second.PlayMP3(replacement);
    ASSERT_TRUE(pump_until([&] { return first.GetMP3Layer() == QStringLiteral("I"); }, 1s))
        << "the first control does not see the second's file";
    EXPECT_EQ(second.GetMP3Layer(), QStringLiteral("I"));
    EXPECT_EQ(first.GetLength(), static_cast<qint32>(QFileInfo(replacement).size()));
    EXPECT_EQ(second.GetLength(), first.GetLength());

    ASSERT_TRUE(pump_until([&] { return second_log.finished() == 1; }, 3s));
    pump_for(300ms);
    EXPECT_EQ(second_log.events, std::vector<QString>{"Finished"});
    ASSERT_EQ(first_log.events, std::vector<QString>{"Finished"});
    EXPECT_LT(seconds_between(replaced, first_log.times[0]), std::chrono::duration<double>(TICK_LATENCY).count())
        << "the first control heard late that its run was replaced";
}

// The loudest sample of what was heard in two windows, counted from its first sound: before
// and after a change made 1 s after the start of a 2 s file (heard up to 400 ms after the
// call: the device's start, more so in a slowed build, and the change's own way to the ear).
std::pair<int32_t, int32_t> peaks_before_and_after(const std::vector<int32_t> &heard)
{
    long first = first_sound(heard);
    if (first < 0)
        return {0, 0};
    auto peak = [&](double from, double to) {
        int32_t loudest = 0;
        const auto at = [&](double seconds) {
            return std::min<long>(first + static_cast<long>(seconds * RATE) * CHANNELS, static_cast<long>(heard.size()));
        };
        for (long i = at(from); i < at(to); ++i)
            loudest = std::max(loudest, std::abs(heard[i]));
        return loudest;
    };
    return {peak(0.05, 0.45), peak(1.4, 1.8)};
}

// Each control keeps its own volume and mute for every file it plays, though the engine has
// one of each: a control hands over its own setting when it starts a file, and another
// control's setting does not reach a file it did not start.
TEST_F(ControlPlayback, EachControlKeepsItsOwnVolumeAcrossFiles)
{
    const QString tone = layer1_file("tone.mp3", 2.0);
    DOVIV3 quiet, loud;
    event_log quiet_log(quiet), loud_log(loud);
    quiet.SetVolume(50);
    loud.SetVolume(130);   // clamped to 100
    EXPECT_EQ(quiet.GetVolume(), 50);
    EXPECT_EQ(loud.GetVolume(), 100);

    // Plays a file on one control, with `midway` done half way through; answers what the
    // two halves peaked at.
    auto play = [&](DOVIV3 &control, event_log &log, const std::function<void()> &midway) {
        monitor_recording recording(dir.file("heard.wav"));
        const long ended = log.finished();
        control.PlayMP3(tone);
        pump_for(1000ms);
        if (midway)
            midway();
        EXPECT_TRUE(pump_until([&] { return log.finished() == ended + 1; }, 3s));
        pump_for(200ms);
        return peaks_before_and_after(recording.stop());
    };
    const auto full = play(loud, loud_log, {});
    ASSERT_GT(full.first, 4000) << "the tone is not heard at full volume";
    struct row {
        const char *name;
        DOVIV3 &control;
        event_log &log;
        std::function<void()> midway;
        double first_half, second_half;   // against the full volume
    };
    const row rows[] = {
        {"half", quiet, quiet_log, {}, 0.5, 0.5},
        {"full again after the other", loud, loud_log, {}, 1.0, 1.0},
        {"half kept for the next file, whatever the other control sets meanwhile", quiet, quiet_log,
         [&] { loud.SetVolume(20); }, 0.5, 0.5},
        {"the control's own change is heard", quiet, quiet_log, [&] { quiet.SetVolume(25); }, 0.5, 0.25},
        {"the other control's new setting for its next file", loud, loud_log, {}, 0.2, 0.2},
        {"muted for the rest of the file", quiet, quiet_log, [&] { quiet.SetMute(true); }, 0.25, 0.0},
        {"other control's mute leaves the file alone", loud, loud_log, [&] { quiet.SetMute(false); quiet.SetMute(true); }, 0.2, 0.2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto heard = play(r.control, r.log, r.midway);
        // A layer I tone: its peak holds steady to well within 2 % from frame to frame.
        EXPECT_NEAR(heard.first, r.first_half * full.first, 0.02 * full.first);
        EXPECT_NEAR(heard.second, r.second_half * full.second, 0.02 * full.second);
    }
    EXPECT_EQ(quiet.GetVolume(), 25);
    EXPECT_TRUE(quiet.GetMute());
    EXPECT_EQ(loud.GetVolume(), 20);
    EXPECT_FALSE(loud.GetMute());
}

// The engine is shared: a control that goes away leaves another control's playback alone,
// and the last one stops it before it unloads the engine.
TEST_F(ControlPlayback, LastControlToGoStopsThePlaybackAndUnloads)
{
    const QString tone = layer1_file("tone.mp3", 3.0);
    monitor_recording recording(dir.file("heard.wav"));
    const auto recording_started = clock_type::now();   // the recorder began before this
    auto seconds_in = [&] { return seconds_between(recording_started, clock_type::now()); };

    auto staying = std::make_unique<DOVIV3>();
    auto leaving = std::make_unique<DOVIV3>();
    leaving->PlayMP3(layer1_file("replaced.mp3", 3.0));   // a run of its own, which the other replaces
    pump_for(100ms);
    staying->PlayMP3(tone);
    pump_for(400ms);
    leaving.reset();
    const double first_gone = seconds_in();
    EXPECT_TRUE(bridge().EngineLoaded);
    EXPECT_TRUE(staying->GetStatusMP3()) << "the playback stopped with a control that was not the last";
    pump_for(700ms);
    const double last_gone = seconds_in();
    staying.reset();
    EXPECT_FALSE(bridge().EngineLoaded);
    pump_for(600ms);
    std::vector<int32_t> heard = recording.stop();

    // A sound made at time t sits in the recording at t or later, by at most the recorder's
    // head start (under 300 ms), its latency (20 ms) and what the sink still held.
    auto at = [](double seconds) { return static_cast<long>(seconds * RATE) * CHANNELS; };
    std::vector<int32_t> between(heard.begin() + std::min<long>(at(first_gone + 0.4), heard.size()),
                                 heard.begin() + std::min<long>(at(last_gone), heard.size()));
    EXPECT_GE(first_sound(between), 0) << "nothing was heard after the first control went";
    std::vector<int32_t> after(heard.begin() + std::min<long>(at(last_gone + 0.5), heard.size()), heard.end());
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(first_sound(after), -1) << "the playback went on after the last control";
}

// The stream queries of a file that is open: layer and channel mode as words, rate, VBR and
// size, against what the fixture script wrote into each file.
TEST_F(ControlPlayback, QueriesOfAnOpenFile)
{
    const char *const layers[] = {"", "I", "II", "III"};
    const char *const modes[] = {"single channel", "dual channel", "joint stereo", "stereo"};
    struct row {
        const char *name;
        QString file;
        fixture_info expected;
    };
    // Each file's rate differs from the one before it, so reading the row's rate tells that
    // the engine publishes the new file's values.
    std::vector<row> rows;
    for (const char *wanted : {LONG_FIXTURE, "l3_mpeg2_24k_joint.mp3", "l2_192k_48k_dual.mp3",
                               "l3_mpeg2_22k_mono.mp3", "l3_vbr_44k_joint.mp3"}) {
        for (const fixture_info &info : fixture_manifest()) {
            if (info.file == wanted)
                rows.push_back({wanted, QString::fromStdString(fixture_path(wanted)), info});
        }
    }
    rows.push_back({"layer I, single channel", layer1_file("mono.mp3", 1.0, layer1_mode::single_channel),
                    {"", 1, 48000, 0, 384, 125, 1, 0, 0}});
    ASSERT_EQ(rows.size(), 6u);

    DOVIV3 control;
    play_unlike_any_row(control);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        control.PlayMP3(r.file);
        ASSERT_TRUE(pump_until([&] { return control.GetSampleRate() == r.expected.samplerate; }, 1s));
        control.PauseMP3();
        pump_for(100ms);   // the pause is taken at the next frame, after that frame's values
        EXPECT_TRUE(control.GetStatusMP3()) << "a paused file counts as running";
        EXPECT_EQ(control.GetMP3Layer(), QString::fromLatin1(layers[r.expected.layer]));
        EXPECT_EQ(control.GetStereoMode(), QString::fromLatin1(modes[r.expected.mode]));
        EXPECT_EQ(control.GetSampleRate(), r.expected.samplerate);
        EXPECT_EQ(control.IsVBR(), r.expected.vbr != 0);
        if (!r.expected.vbr) {   // a Xing header states a byte count of its own, which counts instead
            EXPECT_EQ(control.GetLength(), static_cast<qint32>(QFileInfo(r.file).size()));
        }
        EXPECT_EQ(control.GetTimePlayedString().size(), 8);
    }
    control.CloseMP3();
    // Closed and stopped, the words are empty again whatever the engine still publishes.
    ASSERT_TRUE(pump_until([&] { return !control.GetStatusMP3(); }, 1s));
    EXPECT_EQ(control.GetMP3Layer(), QString());
    EXPECT_EQ(control.GetStereoMode(), QString());
}

// Names a file system allows but a careless open path would not: they play. Each is given as
// the programs and the window make it from the file system's bytes, which for a name that is
// not UTF-8 (Latin-1 "é", a byte 0xFF) keeps those bytes (bridge/file_names.h).
TEST_F(ControlPlayback, UnusualNamesPlay)
{
    std::string deep = dir.path + "/" + std::string(120, 'f') + "/" + std::string(120, 'g');
    struct row {
        const char *name;
        std::string path;
        const char *fixture;   // each of a rate unlike the one before
        qint32 samplerate;
    };
    const row rows[] = {
        {"Chinese characters", dir.path + "/声音 測試.mp3", "l3_mpeg2_24k_joint.mp3", 24000},
        {"300 characters", deep + "/" + std::string(300 - deep.size() - 5, 'h') + ".mp3", "l3_mpeg2_22k_mono.mp3", 22050},
        {"blanks and quotes", dir.path + "/it's \"a\" name .mp3", LONG_FIXTURE, 48000},
        {"bytes that are not UTF-8", dir.path + "/caf\xe9 \xff.mp3", "l3_cbr128_44k_stereo.mp3", 44100},
    };
    ASSERT_EQ(QString::fromStdString(rows[1].path).size(), 300);
    DOVIV3 control;
    event_log log(control);
    play_unlike_any_row(control);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::create_directories(std::filesystem::path(r.path).parent_path());
        std::filesystem::copy_file(fixture_path(r.fixture), r.path);
        QString name = decode_file_name(QByteArray::fromStdString(r.path));
        control.PlayMP3(name);
        EXPECT_TRUE(pump_until([&] { return control.GetSampleRate() == r.samplerate; }, 1s));
        EXPECT_EQ(control.GetLength(), static_cast<qint32>(std::filesystem::file_size(r.path)));
    }
    control.CloseMP3();
    EXPECT_EQ(log.count(QStringLiteral("ErrorCode 5 The input file or path is invalid")), 0);
}

// A file that is readable when checked and gone when the engine opens it: no event, and the
// status tells the host that nothing plays.
TEST_F(ControlPlayback, FileThatVanishesDuringTheWait)
{
    // The first run waits for a writer on a pipe, and sees a close only at its next look, up
    // to a tenth of a second later: PlayMP3 surely waits for it. (A playing file stops within
    // microseconds, often before the wait has begun.)
    const std::string pipe = dir.file("pipe.mp3");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    DOVIV3 control;
    event_log log(control);
    control.PlayMP3(QString::fromStdString(pipe));
    ASSERT_TRUE(pump_until([&] { return control.GetStatusMP3(); }, 1s));
    pump_for(50ms);

    const QString doomed = layer1_file("doomed.mp3", 1.0);
    bool removed = false;
    // Runs inside PlayMP3, while it waits for the first file to stop (and never after the
    // test, which the control outlives only until the end of it).
    QTimer::singleShot(0, &control, [&] { removed = QFile::remove(doomed); });
    control.PlayMP3(doomed);
    ASSERT_TRUE(removed) << "PlayMP3 did not wait for the playing file to stop";
    EXPECT_TRUE(pump_until([&] { return !control.GetStatusMP3(); }, 1s));
    EXPECT_EQ(log.count(QStringLiteral("ErrorCode 5 The input file or path is invalid")), 0);
}

// A host may start a file from its ErrorCode handler: the file plays.
TEST_F(ControlPlayback, ErrorCodeHandlerStartsAFile)
{
    DOVIV3 control;
    event_log log(control);
    const QString good = layer1_file("good.mp3", 1.0);
    log.on_error = [&](qint32 &, QString &) { control.PlayMP3(good); };
    control.PlayMP3(QStringLiteral("/no/such/file.mp3"));
    EXPECT_TRUE(pump_until([&] { return control.GetStatusMP3(); }, 1s));
    EXPECT_TRUE(pump_until([&] { return control.GetMP3Layer() == QStringLiteral("I"); }, 1s));
    ASSERT_TRUE(pump_until([&] { return log.finished() == 2; }, 3s));
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", "ErrorCode 5 The input file or path is invalid", "Finished"}));
}

// The devices the platform counts, each named without the buffer's padding.
TEST_F(ControlPlayback, WaveOutDevicesAreCountedAndNamed)
{
    DOVIV3 control;
    qint32 count = control.GetNumberofWaveOutDevices();
    ASSERT_GE(count, 1) << "the sound server's sink is a device";
    for (qint32 device = 0; device < count; ++device) {
        QString name = control.GetWaveOutDevicesName(device);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(QChar(0)));
        EXPECT_EQ(name, name.trimmed());
        EXPECT_LE(name.size(), 31);
    }
    EXPECT_EQ(control.GetWaveOutDevicesName(count), QString());
    EXPECT_EQ(control.SetWaveOutDevice(-1), QVariant::fromValue<qint32>(0));
}
