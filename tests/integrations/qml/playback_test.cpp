// tests/integrations/qml/playback_test.cpp
// Mp3Player playing into the tests' sound server as a QML program drives it: a fixture plays
// to onFinished, the properties a view binds to (the control's state) move with the playback
// and signal only their changes, and opening paused, resuming, pausing and closing show in
// playbackState.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QMap>
#include <QUrl>
#include <QVariantList>
#include <gtest/gtest.h>

#include "tests/integrations/qml/qml_snippet.h"
#include "tests/integrations/qml/view_properties.h"
#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/joined_pieces.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const char *const FIXTURE = "l3_mpeg2_22k_mono.mp3";   // 2 s
// A 2 s file heard to its end takes that long, less the last buffers the engine may still be
// playing out when its run ends; much less means it did not play.
constexpr double SHORTEST_PLAY_SECONDS = 1.5;
constexpr auto PLAY_LIMIT = 10s;
// A tick of the control's timer, plus slack for a machine busy with other tests.
constexpr auto TICK_LATENCY = 500ms;
// A pause takes effect after the frame in flight; then the position stands still.
constexpr auto PAUSE_SETTLE = 300ms;
constexpr auto STILL_WATCH = 400ms;

// The change signal of a property: the stream's share one, and so do the cover's two forms.
QString signal_of(const QString &property)
{
    static const QStringList stream = {QStringLiteral("mpegVersion"), QStringLiteral("layer"), QStringLiteral("bitrate"),
                                       QStringLiteral("vbr"), QStringLiteral("sampleRate"), QStringLiteral("channelMode")};
    if (stream.contains(property))
        return QStringLiteral("stream");
    if (property == QStringLiteral("coverUrl"))
        return QStringLiteral("coverArt");
    return property;
}

// A player that plays its file once made, and writes down its events and, per view property,
// each value its change signal came with (what a binding to it re-evaluates on). Where a
// signal is shared, a property's value is written down only when it differs from its last
// (or, at first, from its value before the play).
QString logging_player()
{
    QMap<QString, QStringList> notes;   // signal, its properties
    for (const char *property : view_properties)
        notes[signal_of(QString::fromLatin1(property))] << QString::fromLatin1(property);
    QStringList quoted;
    for (const char *property : view_properties)
        quoted << QStringLiteral("\"%1\"").arg(QLatin1String(property));
    const QString names = quoted.join(QStringLiteral(", "));
    QString handlers;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        QString calls;
        for (const QString &name : it.value())
            calls += QStringLiteral("note(\"%1\", %2); ").arg(name, it.value().size() > 1 ? QStringLiteral("true") : QStringLiteral("false"));
        handlers += QStringLiteral("on%1Changed: { %2}\n").arg(it.key().left(1).toUpper() + it.key().mid(1), calls);
    }
    return QStringLiteral(R"(
        import QtQuick   // for Component.onCompleted
        import Doviv3
        Mp3Player {
            id: player
            required property string file
            property bool playAtOnce: true
            property var events: []
            property var changes: ({})
            property var initial: ({})
            function note(name, onlyChanges) {
                if (!(name in changes))
                    changes[name] = []
                const seen = changes[name]
                const last = seen.length > 0 ? seen[seen.length - 1] : initial[name]
                if (onlyChanges && last === player[name])
                    return
                seen.push(player[name])
            }
            onFinished: events.push("finished")
            onErrorCode: (number, description) => events.push("errorCode " + number + " " + description)
            Component.onCompleted: {
                for (const name of [%2])
                    initial[name] = player[name]
                if (playAtOnce)
                    PlayMP3(file)
            }
            %1
        }
    )").arg(handlers, names);
}

fixture_info fixture_facts()
{
    for (const fixture_info &info : fixture_manifest()) {
        if (info.file == FIXTURE)
            return info;
    }
    throw std::runtime_error(std::string(FIXTURE) + " is not in the fixture manifest");
}

struct QmlPlayback : testing::Test {
    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
    }

    static QVariantMap file_property()
    {
        return {{QStringLiteral("file"), QString::fromStdString(fixture_path(FIXTURE))}};
    }

    static QVariantList changes(const qml_snippet &player, const char *property)
    {
        return player.read("changes").value<QJSValue>().toVariant().toMap().value(QString::fromLatin1(property)).toList();
    }

    static bool finished(const qml_snippet &player) { return player.strings("events").contains(QStringLiteral("finished")); }
};

TEST_F(QmlPlayback, PlaysToOnFinished)
{
    const auto start = clock_type::now();
    qml_snippet player(logging_player(), file_property());
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    ASSERT_TRUE(pump_until([&] { return finished(player); }, PLAY_LIMIT)) << "no onFinished";
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    EXPECT_GE(seconds, SHORTEST_PLAY_SECONDS) << "onFinished came too soon for the file to have played";
    EXPECT_EQ(player.strings("events"), QStringList{QStringLiteral("finished")});
}

// What the changes of one property show over a play of the fixture, its value before any
// change, and its value once the file has ended (none: not checked).
struct property_row {
    const char *property;
    const char *shows;
    std::function<bool(const QVariantList &changes, const fixture_info &facts)> moved;
    QVariant idle;
    QVariant ended;
};

void PrintTo(const property_row &row, std::ostream *out)
{
    *out << row.property;
}

const char *const mode_names[] = {"single channel", "dual channel", "joint stereo", "stereo"};

std::vector<qint64> numbers(const QVariantList &changes)
{
    std::vector<qint64> values;
    for (const QVariant &value : changes)
        values.push_back(value.toLongLong());
    return values;
}

// The fixture's length in ms from its frames: a CBR file's length is estimated from its
// bytes, within a frame's time.
bool is_length(qint64 ms, const fixture_info &facts)
{
    const int samples = facts.layer == 1 ? 384 : (facts.layer == 3 && facts.samplerate < 32000 ? 576 : 1152);
    const qint64 exact = qint64{facts.frames} * samples * 1000 / facts.samplerate;
    return std::abs(ms - exact) <= samples * 1000 / facts.samplerate;
}

const property_row property_rows[] = {
    {"playbackState", "turns Playing once, and Stopped at the end",
     [](const QVariantList &changes, const fixture_info &) { return numbers(changes) == std::vector<qint64>{1, 0}; }, 0, 0},
    {"mediaStatus", "is Loading, Loaded, then EndOfMedia",
     [](const QVariantList &changes, const fixture_info &) { return numbers(changes) == std::vector<qint64>{1, 2, 3}; }, 0, 3},
    {"position", "rises through the file, past its half",
     [](const QVariantList &changes, const fixture_info &facts) {
         qint64 highest = 0;
         for (const qint64 value : numbers(changes)) {
             if (value < highest)
                 return false;
             highest = value;
         }
         return highest >= facts.seconds * 1000 / 2;
     },
     0, QVariant()},
    {"duration", "is the file's length, given once",
     [](const QVariantList &changes, const fixture_info &facts) {
         return changes.size() == 1 && is_length(changes.first().toLongLong(), facts);
     },
     0, QVariant()},
    {"mpegVersion", "shows the file's version (2 at 22050 Hz)",
     [](const QVariantList &changes, const fixture_info &) { return changes.contains(QStringLiteral("2")); }, QString(), QVariant()},
    {"layer", "shows the file's layer",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(facts.layer); }, 0, QVariant()},
    {"bitrate", "shows the file's bitrate",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(facts.bitrate); }, 0, QVariant()},
    {"vbr", "is true only for a VBR file",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(true) == (facts.vbr == 1); }, false,
     QVariant()},
    {"sampleRate", "shows the file's rate",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(facts.samplerate); }, 0, QVariant()},
    {"channelMode", "shows the file's channel mode",
     [](const QVariantList &changes, const fixture_info &facts) {
         return changes.contains(QString::fromLatin1(mode_names[facts.mode]));
     },
     QString(), QVariant()},
    {"metaData", "stays empty: the file has no tags",
     [](const QVariantList &changes, const fixture_info &) { return changes.isEmpty(); }, QVariant(), QVariant()},
    {"coverArt", "stays empty: the file has no picture",
     [](const QVariantList &changes, const fixture_info &) { return changes.isEmpty(); }, QVariant(), QVariant()},
    {"coverUrl", "stays empty: the file has no picture",
     [](const QVariantList &changes, const fixture_info &) { return changes.isEmpty(); }, QVariant(), QUrl()},
};

// An enum reads back as its own type: compared by its number.
bool same_value(const QVariant &read, const QVariant &expected)
{
    if (expected.typeId() == QMetaType::Int)
        return read.toInt() == expected.toInt();
    return read == expected;
}

// One play of the fixture, shared by the rows: every row looks at the same run.
struct played_fixture {
    qml_snippet player{logging_player(), QmlPlayback::file_property()};
    bool ended = false;

    played_fixture()
    {
        if (player.object == nullptr)
            return;
        ended = pump_until([&] { return QmlPlayback::finished(player); }, PLAY_LIMIT);
    }
};

class QmlPlaybackProperty : public QmlPlayback, public testing::WithParamInterface<property_row>
{
protected:
    // Made by the first row that runs, gone with the suite, while the application still is.
    static std::unique_ptr<played_fixture> played;

    static void TearDownTestSuite() { played.reset(); }

    static const played_fixture &run()
    {
        if (!played)
            played = std::make_unique<played_fixture>();
        return *played;
    }
};

std::unique_ptr<played_fixture> QmlPlaybackProperty::played;

TEST_P(QmlPlaybackProperty, MovesWithThePlaybackAndSignalsOnlyChanges)
{
    const property_row &row = GetParam();
    const played_fixture &fixture = run();
    ASSERT_NE(fixture.player.object, nullptr) << fixture.player.errors.toStdString();
    ASSERT_TRUE(fixture.ended) << "the fixture did not play to its end";
    const QVariantList seen = changes(fixture.player, row.property);

    QVariant before = row.idle;
    for (const QVariant &value : seen) {
        EXPECT_NE(value, before) << row.property << " signalled a change to the value it had";
        before = value;
    }
    EXPECT_TRUE(row.moved(seen, fixture_facts())) << row.property << " " << row.shows << "; its changes: "
                                                 << QVariant(seen).toStringList().join(QStringLiteral(", ")).toStdString();
    if (row.ended.isValid()) {
        EXPECT_TRUE(same_value(fixture.player.read(row.property), row.ended)) << "once the file has ended";
    }
}

INSTANTIATE_TEST_SUITE_P(View, QmlPlaybackProperty, testing::ValuesIn(property_rows),
                         [](const testing::TestParamInfo<property_row> &info) { return std::string(info.param.property); });

// Opened paused, the position stands still; resumed, it moves; paused, it stops; closed,
// nothing is open: each shows in playbackState, from the control's state.
TEST_F(QmlPlayback, OpenResumePauseCloseShowInPlaybackState)
{
    QVariantMap properties = file_property();
    properties.insert(QStringLiteral("playAtOnce"), false);
    qml_snippet player(logging_player(), properties);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    auto call = [&](const char *method, const QVariantList &arguments = {}) {
        QVariant answer;
        ASSERT_TRUE(arguments.isEmpty() ? QMetaObject::invokeMethod(player.object.get(), method, Q_RETURN_ARG(QVariant, answer))
                                        : QMetaObject::invokeMethod(player.object.get(), method, Q_RETURN_ARG(QVariant, answer),
                                                                    Q_ARG(QString, arguments.value(0).toString())));
    };
    auto position = [&] { return player.read("position").toLongLong(); };
    auto state = [&] { return player.read("playbackState").toInt(); };
    constexpr int stopped = 0, playing = 1, paused = 2;
    constexpr int loaded_media = 2;
    auto media = [&] { return player.read("mediaStatus").toInt(); };

    // The run is paused from its start, and holds once its first frame is there: from then on,
    // shown as loaded media, its position stands.
    call("OpenMP3", {QString::fromStdString(fixture_path(FIXTURE))});
    ASSERT_TRUE(pump_until([&] { return state() == paused && media() == loaded_media; }, 2s))
        << "opened paused, but not shown paused with its media loaded";
    const qint64 opened_at = position();
    pump_for(STILL_WATCH);
    EXPECT_EQ(position(), opened_at) << "the position moved in a file opened paused";

    call("ResumeMP3");
    ASSERT_TRUE(pump_until([&] { return state() == playing && position() > opened_at; }, 2s)) << "resumed, but not playing";

    call("PauseMP3");
    ASSERT_TRUE(pump_until([&] { return state() == paused; }, TICK_LATENCY));
    pump_for(PAUSE_SETTLE);
    const qint64 paused_at = position();
    pump_for(STILL_WATCH);
    EXPECT_EQ(position(), paused_at) << "the position moved while paused";
    EXPECT_LT(paused_at, 2000);

    call("CloseMP3");
    ASSERT_TRUE(pump_until([&] { return finished(player) && state() == stopped; }, 2s)) << "closed, but still shown open";
    EXPECT_EQ(player.read("mediaStatus").toInt(), 0) << "closed: no media";
    EXPECT_EQ(player.strings("events"), QStringList{QStringLiteral("finished")});
}

// seek(ms) moves the playback to a time, and position shows the target at once, before a
// tick of the control's timer: here on a file opened paused, half its 2 s.
TEST_F(QmlPlayback, SeekShowsItsTargetAtOnce)
{
    QVariantMap properties = file_property();
    properties.insert(QStringLiteral("playAtOnce"), false);
    qml_snippet player(logging_player(), properties);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    QVariant answer;
    ASSERT_TRUE(QMetaObject::invokeMethod(player.object.get(), "OpenMP3", Q_RETURN_ARG(QVariant, answer),
                                          Q_ARG(QString, QString::fromStdString(fixture_path(FIXTURE)))));
    ASSERT_TRUE(pump_until([&] { return player.read("playbackState").toInt() == 2 && player.read("duration").toLongLong() > 0; },
                           TICK_LATENCY))
        << "opened paused, with its length known";
    ASSERT_TRUE(QMetaObject::invokeMethod(player.object.get(), "seek", Q_ARG(qint64, 1000)));
    EXPECT_EQ(player.read("position").toLongLong(), 1000);
    QMetaObject::invokeMethod(player.object.get(), "CloseMP3", Q_RETURN_ARG(QVariant, answer));
    EXPECT_TRUE(pump_until([&] { return finished(player); }, 2s));
}

}   // namespace

// queue(url) plays a file after the one playing: source follows it once it is heard, and
// onFinished comes once, after it.
TEST_F(QmlPlayback, QueuedFileFollowsAndFinishedComesOnce)
{
    const joined_pieces made = make_joined_pieces("qml", 1200, 700, 48000, 48000);
    ASSERT_FALSE(made.first.empty()) << "sox, lame or the engine's conversion failed";
    const QString code = QStringLiteral(R"(
        import QtQuick
        import Doviv3
        Mp3Player {
            required property string file
            required property url next
            property var sources: []
            property var events: []
            onSourceChanged: sources.push(source.toString())
            onFinished: events.push("finished")
            Component.onCompleted: { PlayMP3(file); queue(next) }
        }
    )");
    const QUrl second = QUrl::fromLocalFile(QString::fromStdString(made.second));
    qml_snippet player(code, {{QStringLiteral("file"), QString::fromStdString(made.first)},
                              {QStringLiteral("next"), second}});
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    ASSERT_TRUE(pump_until([&] { return finished(player); }, PLAY_LIMIT)) << "no onFinished";
    pump_for(TICK_LATENCY);
    EXPECT_EQ(player.strings("events"), QStringList{QStringLiteral("finished")});
    const QStringList sources = player.strings("sources");
    ASSERT_FALSE(sources.isEmpty());
    EXPECT_EQ(sources.back(), second.toString());
    EXPECT_EQ(sources.size(), 2) << sources.join(QLatin1Char(' ')).toStdString();
}
