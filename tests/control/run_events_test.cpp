// tests/control/run_events_test.cpp
// Each control hears of its own runs only, and only from its timer: a run the same control
// replaces ends without Finished, one another control replaces ends with Finished alone, a
// control that goes stops its own run, and a failure met by the timer reaches the host as
// ErrorCode. Plays into the tests' sound server.
#include <filesystem>
#include <memory>

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "bridge/dll_interface2.h"
#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

const QString NO_AUDIO = QStringLiteral("ErrorCode 7 No audio could be decoded from the input file");

struct RunEvents : control_sound_test {
    // A tone of the given length; its size tells it from the others.
    QString tone(const std::string &name, double seconds) { return layer1_file(name, seconds); }

    QString no_audio_file()
    {
        write_file(dir.file("empty.mp3"), {});
        return QString::fromStdString(dir.file("empty.mp3"));
    }
};

// What the host does to a control whose own 1.5 s file plays, and every event it then gets.
struct call_row {
    const char *name;
    std::function<void(DOVIV3 &, RunEvents &)> call;
    std::vector<QString> events;
};

void PrintTo(const call_row &row, std::ostream *out)
{
    *out << row.name;
}

struct EventsAfterACall : RunEvents, testing::WithParamInterface<call_row> {};

}   // namespace

// No event is raised inside the call: the host's handlers never run in the middle of its
// own call. The events come from the timer afterwards, and a run this control replaces
// itself gets no Finished.
TEST_P(EventsAfterACall, NeverInsideTheCall)
{
    const call_row &row = GetParam();
    DOVIV3 control;
    event_log log(control);
    control.PlayMP3(tone("playing.mp3", 1.5));
    ASSERT_TRUE(pump_until([&] { return control.GetSampleRate() == 48000; }, 1s));
    QSignalSpy finished(&control, &DOVIV3::Finished);
    QSignalSpy errors(&control, &DOVIV3::ErrorCode);
    row.call(control, *this);
    EXPECT_EQ(finished.count(), 0) << "Finished inside the call";
    EXPECT_EQ(errors.count(), 0) << "ErrorCode inside the call";
    pump_for(700ms);
    EXPECT_EQ(log.events, row.events);
    control.CloseMP3();
}

INSTANTIATE_TEST_SUITE_P(
    ByCall, EventsAfterACall,
    testing::Values(
        call_row{"an_empty_name", [](DOVIV3 &c, RunEvents &) { c.PlayMP3(QString()); },
                 {"Finished", "ErrorCode 3 The input file is empty "}},
        call_row{"a_missing_file",
                 [](DOVIV3 &c, RunEvents &t) { c.OpenMP3(QString::fromStdString(t.dir.file("missing.mp3"))); },
                 {"Finished", "ErrorCode 5 The input file or path is invalid"}},
        call_row{"another_file", [](DOVIV3 &c, RunEvents &t) { c.PlayMP3(t.tone("next.mp3", 1.5)); }, {}},
        call_row{"another_file_opened", [](DOVIV3 &c, RunEvents &t) { c.OpenMP3(t.tone("next.mp3", 1.5)); }, {}},
        call_row{"a_file_with_no_audio", [](DOVIV3 &c, RunEvents &t) { c.PlayMP3(t.no_audio_file()); },
                 {"Finished", NO_AUDIO}},
        call_row{"close", [](DOVIV3 &c, RunEvents &) { c.CloseMP3(); }, {"Finished"}}),
    [](const testing::TestParamInfo<call_row> &info) { return std::string(info.param.name); });

// A playlist host: Finished plays the next entry. The user jumps to entry 3 while entry 0
// plays: entry 3 plays to its end, then entry 4, with no ErrorCode and no handler running
// inside another.
TEST_F(RunEvents, PlaylistJumpPlaysTheChosenEntry)
{
    std::vector<QString> entries;
    for (int entry = 0; entry < 5; ++entry)
        entries.push_back(tone("entry" + std::to_string(entry) + ".mp3", entry == 0 ? 3.0 : 0.3 + 0.1 * entry));
    DOVIV3 control;
    event_log log(control);
    int current = 0;
    std::vector<int> started;
    int depth = 0, deepest = 0;
    auto play = [&](int entry) {
        current = entry;
        started.push_back(entry);
        control.PlayMP3(entries[entry]);
    };
    log.on_finished = [&] {
        deepest = std::max(deepest, ++depth);
        if (started.size() < 3)
            play((current + 1) % 5);   // a list that loops
        --depth;
    };

    play(0);
    pump_for(300ms);
    play(3);
    EXPECT_TRUE(pump_until([&] { return control.GetLength() == QFileInfo(entries[3]).size(); }, 1s))
        << "entry 3 does not play";
    ASSERT_TRUE(pump_until([&] { return log.finished() == 2; }, 4s)) << log.finished() << " Finished";
    pump_for(300ms);
    EXPECT_EQ(started, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", "Finished"}));
    EXPECT_EQ(deepest, 1);
}

// Two controls share the engine, but each follows its own runs: the one whose run the other
// replaced hears Finished, and never the other's ErrorCode.
TEST_F(RunEvents, EachControlHearsOnlyItsOwnOutcome)
{
    DOVIV3 first, second;
    event_log first_log(first), second_log(second);
    first.PlayMP3(tone("long.mp3", 3.0));
    ASSERT_TRUE(pump_until([&] { return first.GetSampleRate() == 48000; }, 1s));
    second.PlayMP3(no_audio_file());
    ASSERT_TRUE(pump_until([&] { return second_log.events.size() == 2; }, 1s));
    pump_for(300ms);
    EXPECT_EQ(first_log.events, std::vector<QString>{"Finished"});
    EXPECT_EQ(second_log.events, (std::vector<QString>{"Finished", NO_AUDIO}));
}

// A control that goes while its own run plays stops that run: nobody would be left to hear
// of its end. The other control, which started nothing, hears nothing.
TEST_F(RunEvents, DestroyedControlStopsItsOwnRun)
{
    DOVIV3 staying;
    event_log log(staying);
    auto leaving = std::make_unique<DOVIV3>();
    leaving->PlayMP3(tone("long.mp3", 3.0));
    ASSERT_TRUE(pump_until([&] { return staying.GetSampleRate() == 48000; }, 1s));
    leaving.reset();
    EXPECT_TRUE(pump_until([&] { return !staying.GetStatusMP3(); }, 500ms)) << "the run plays on";
    pump_for(300ms);
    EXPECT_TRUE(log.events.empty());
}

// A bridge error met by the timer (here the engine unloaded under a control that still
// follows a run, and a folder where its file must go) reaches the host as ErrorCode with the
// error's own number and text, after the run's Finished; it is reported once.
TEST_F(RunEvents, BridgeErrorInTheTickBecomesErrorCode)
{
    DOVIV3 control;
    event_log log(control);
    control.PlayMP3(tone("short.mp3", 0.3));
    // Wait without pumping, so no tick sees the end before the engine goes.
    QDeadlineTimer deadline(2s);
    while (control.GetStatusMP3() && !deadline.hasExpired())
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(control.GetStatusMP3());
    const std::string engine = bridge().EnginePath.toStdString();
    UnloadEngine();
    std::filesystem::remove(engine);
    std::filesystem::create_directory(engine);
    qint32 number = 0;
    QString text;
    try {
        LoadEngine(false);
    } catch (const bridge_error &error) {
        number = error.number;
        text = error.description;
    }
    ASSERT_NE(number, 0) << "the engine loaded from a folder";

    pump_for(500ms);
    std::filesystem::remove(engine);
    LoadEngine(false);   // for the control's destruction and the tests after this one
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", QStringLiteral("ErrorCode %1 %2").arg(number).arg(text)}));
}
