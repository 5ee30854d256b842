// tests/integrations/qml/playback_test.cpp
// Mp3Player playing into the tests' sound server as a QML program drives it: a fixture plays
// to onFinished, the properties a view binds to move with the playback and signal only their
// changes, and opening paused, resuming, pausing and closing show in playing and paused.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QVariantList>
#include <gtest/gtest.h>

#include "tests/integrations/qml/qml_snippet.h"
#include "tests/integrations/qml/view_properties.h"
#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const char *const FIXTURE = "l3_mpeg2_22k_mono.mp3";   // 2 s
// A 2 s file heard to its end takes that long, less the last buffers the engine may still be
// playing out when its run ends; much less means it did not play.
constexpr double SHORTEST_PLAY_SECONDS = 1.5;
constexpr auto PLAY_LIMIT = 10s;
// A tick of the type's timer, plus slack for a machine busy with other tests.
constexpr auto TICK_LATENCY = 500ms;
// A pause takes effect after the frame in flight; then the position stands still.
constexpr auto PAUSE_SETTLE = 300ms;
constexpr auto STILL_WATCH = 400ms;

// A player that plays its file once made, and writes down its events and, per view property,
// each value its change signal came with (what a binding to it re-evaluates on).
QString logging_player()
{
    QString handlers;
    for (const char *property : view_properties) {
        const QString name = QString::fromLatin1(property);
        handlers += QStringLiteral("on%1Changed: note(\"%2\")\n").arg(name.left(1).toUpper() + name.mid(1), name);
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
            function note(name) {
                if (!(name in changes))
                    changes[name] = []
                changes[name].push(player[name])
            }
            onFinished: events.push("finished")
            onErrorCode: (number, description) => events.push("errorCode " + number + " " + description)
            Component.onCompleted: if (playAtOnce) PlayMP3(file)
            %1
        }
    )").arg(handlers);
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

// What the changes of one property show over a play of the fixture, and its value when no
// file is open (before and after).
struct property_row {
    const char *property;
    const char *shows;
    std::function<bool(const QVariantList &changes, const fixture_info &facts)> moved;
    QVariant idle;
};

void PrintTo(const property_row &row, std::ostream *out)
{
    *out << row.property;
}

QString two_digit_time(int seconds)
{
    return QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0'));
}

const char *const layer_names[] = {"", "I", "II", "III"};
const char *const mode_names[] = {"single channel", "dual channel", "joint stereo", "stereo"};

// The values before the end, where the property goes back to idle.
QVariantList while_open(QVariantList changes)
{
    if (!changes.isEmpty())
        changes.removeLast();
    return changes;
}

const property_row property_rows[] = {
    {"percentPosition", "rises through the file, past its half",
     [](const QVariantList &changes, const fixture_info &) {
         const QVariantList open = while_open(changes);
         int highest = 0;
         for (const QVariant &value : open) {
             if (value.toInt() < highest)
                 return false;
             highest = value.toInt();
         }
         return highest >= 50;
     },
     0},
    {"timePlayed", "passes the first second",
     [](const QVariantList &changes, const fixture_info &) { return changes.contains(two_digit_time(1)); }, QString()},
    {"timeTotal", "shows the file's length",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(two_digit_time(facts.seconds)); },
     QString()},
    {"playing", "turns on once, and off at the end",
     [](const QVariantList &changes, const fixture_info &) { return changes == QVariantList{true, false}; }, false},
    {"paused", "never turns on",
     [](const QVariantList &changes, const fixture_info &) { return changes.isEmpty(); }, false},
    {"layer", "shows the file's layer",
     [](const QVariantList &changes, const fixture_info &facts) {
         return changes.contains(QString::fromLatin1(layer_names[facts.layer]));
     },
     QString()},
    {"bitrate", "shows the file's bitrate",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(facts.bitrate); }, 0},
    {"vbr", "is true only for a VBR file",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(true) == (facts.vbr == 1); }, false},
    {"sampleRate", "shows the file's rate",
     [](const QVariantList &changes, const fixture_info &facts) { return changes.contains(facts.samplerate); }, 0},
    {"stereoMode", "shows the file's channel mode",
     [](const QVariantList &changes, const fixture_info &facts) {
         return changes.contains(QString::fromLatin1(mode_names[facts.mode]));
     },
     QString()},
};

// One play of the fixture, shared by the rows: every row looks at the same run.
struct played_fixture {
    qml_snippet player{logging_player(), QmlPlayback::file_property()};
    bool ended = false;

    played_fixture()
    {
        if (player.object == nullptr)
            return;
        ended = pump_until([&] { return QmlPlayback::finished(player); }, PLAY_LIMIT) &&
                pump_until([&] { return !player.read("playing").toBool(); }, TICK_LATENCY);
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
    EXPECT_EQ(fixture.player.read(row.property), row.idle) << "once the file has ended";
}

INSTANTIATE_TEST_SUITE_P(View, QmlPlaybackProperty, testing::ValuesIn(property_rows),
                         [](const testing::TestParamInfo<property_row> &info) { return std::string(info.param.property); });

// The engine has no query for a pause: the type shows what it was asked. Opened paused, the
// position stands still; resumed, it moves; paused, it stops; closed, nothing is open.
TEST_F(QmlPlayback, OpenResumePauseCloseShowInPlayingAndPaused)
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
    auto percent = [&] { return player.read("percentPosition").toInt(); };
    auto is = [&](const char *property) { return player.read(property).toBool(); };

    call("OpenMP3", {QString::fromStdString(fixture_path(FIXTURE))});
    ASSERT_TRUE(pump_until([&] { return is("paused"); }, TICK_LATENCY)) << "opened paused, but not shown paused";
    EXPECT_FALSE(is("playing"));
    const int opened_at = percent();
    pump_for(STILL_WATCH);
    EXPECT_EQ(percent(), opened_at) << "the position moved in a file opened paused";

    call("ResumeMP3");
    ASSERT_TRUE(pump_until([&] { return is("playing") && percent() > opened_at; }, 2s)) << "resumed, but not playing";
    EXPECT_FALSE(is("paused"));

    call("PauseMP3");
    ASSERT_TRUE(pump_until([&] { return is("paused"); }, TICK_LATENCY));
    EXPECT_FALSE(is("playing"));
    pump_for(PAUSE_SETTLE);
    const int paused_at = percent();
    pump_for(STILL_WATCH);
    EXPECT_EQ(percent(), paused_at) << "the position moved while paused";
    EXPECT_LT(paused_at, 100);

    call("CloseMP3");
    ASSERT_TRUE(pump_until([&] { return finished(player) && !is("playing") && !is("paused"); }, 2s))
        << "closed, but still shown open";
    EXPECT_EQ(percent(), 0);
    EXPECT_EQ(player.strings("events"), QStringList{QStringLiteral("finished")});
}

// seek(ms) moves the playback to a time, and the position properties show the target at once,
// before a tick of the type's timer: here on a file opened paused, half its 2 s.
TEST_F(QmlPlayback, SeekShowsItsTargetAtOnce)
{
    QVariantMap properties = file_property();
    properties.insert(QStringLiteral("playAtOnce"), false);
    qml_snippet player(logging_player(), properties);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    QVariant answer;
    ASSERT_TRUE(QMetaObject::invokeMethod(player.object.get(), "OpenMP3", Q_RETURN_ARG(QVariant, answer),
                                          Q_ARG(QString, QString::fromStdString(fixture_path(FIXTURE)))));
    const QString length = two_digit_time(fixture_facts().seconds);
    ASSERT_TRUE(pump_until([&] { return player.read("paused").toBool() && player.read("timeTotal") == length; }, TICK_LATENCY))
        << "opened paused, with its length known";
    ASSERT_TRUE(QMetaObject::invokeMethod(player.object.get(), "seek", Q_ARG(int, 1000)));
    EXPECT_EQ(player.read("timePlayed").toString(), two_digit_time(1));
    EXPECT_EQ(player.read("percentPosition").toInt(), 50);
    QMetaObject::invokeMethod(player.object.get(), "CloseMP3", Q_RETURN_ARG(QVariant, answer));
    EXPECT_TRUE(pump_until([&] { return finished(player); }, 2s));
}

}   // namespace
