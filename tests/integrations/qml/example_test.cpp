// tests/integrations/qml/example_test.cpp
// The QML example (examples/qml): the built program runs offscreen, plays the fixture and
// saves a picture of its window into the build tree for a person to look at; and its window,
// loaded here, follows the playback, pauses and resumes under the mouse, and shows the events.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/integrations/qml/qml_snippet.h"
#include "tests/support/engine_library.h"
#include "tests/support/sound_monitor.h"
#include "test_paths.h"

namespace {

using namespace std::chrono_literals;

const char *const FIXTURE = "l3_mpeg2_22k_mono.mp3";   // 2 s
constexpr int EXAMPLE_LIMIT_MS = 30000;
constexpr auto PLAY_LIMIT = 10s;
// A tick of the control's timer and a redraw, plus slack for a busy machine.
constexpr auto TICK_LATENCY = 500ms;
// A window of text, a button and a slider has many shades; a blank or failed picture has few.
constexpr int FEWEST_COLOURS = 16;

QString fixture(const char *name)
{
    return QString::fromStdString(fixture_path(name));
}

struct QmlExample : testing::Test {
    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
    }
};

int colours_in(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

TEST_F(QmlExample, RunsOffscreenAndSavesItsPicture)
{
    const QString picture = QStringLiteral(DOVIV3_TEST_OUTPUT "/doviv3-qml-example.png");
    QFile::remove(picture);
    QProcess example;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QML_IMPORT_PATH"), QStringLiteral(DOVIV3_QML_IMPORT_DIR));
    example.setProcessEnvironment(environment);
    example.start(QStringLiteral(DOVIV3_QML_EXAMPLE), {fixture(FIXTURE), QStringLiteral("--screenshot"), picture});
    ASSERT_TRUE(example.waitForFinished(EXAMPLE_LIMIT_MS)) << "the example did not end";
    const QString errors = QString::fromLocal8Bit(example.readAllStandardError());
    EXPECT_EQ(example.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(example.exitCode(), 0) << errors.toStdString();
    // The QML engine reports a broken binding or a failed import with the file's name.
    EXPECT_FALSE(errors.contains(QStringLiteral("main.qml"))) << errors.toStdString();

    const QImage image(picture);
    ASSERT_FALSE(image.isNull()) << "no picture at " << picture.toStdString();
    EXPECT_GE(colours_in(image), FEWEST_COLOURS) << "the picture is blank";
}

// The example's window, loaded from its source under this test's engine.
struct example_window {
    qml_snippet snippet;
    QQuickWindow *window = nullptr;

    explicit example_window(const QString &file)
        : snippet(QUrl::fromLocalFile(QStringLiteral(DOVIV3_SOURCE_DIR "/examples/qml/main.qml")), {{QStringLiteral("file"), QUrl::fromLocalFile(file)}}),
          window(qobject_cast<QQuickWindow *>(snippet.object.get()))
    {
    }

    QString text(const char *name) const
    {
        auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        return item == nullptr ? QStringLiteral("<no %1>").arg(QLatin1String(name)) : item->property("text").toString();
    }

    void click(const char *name)
    {
        auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << "no " << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    bool shows(const char *name, const QString &expected, std::chrono::milliseconds limit)
    {
        return pump_until([&] { return text(name) == expected; }, limit);
    }
};

TEST_F(QmlExample, WindowFollowsThePlaybackAndTheButton)
{
    example_window example(fixture(FIXTURE));
    ASSERT_NE(example.window, nullptr) << example.snippet.errors.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(example.window));

    EXPECT_TRUE(example.shows("playPauseButton", QStringLiteral("Pause"), TICK_LATENCY)) << "it does not play at once";
    EXPECT_TRUE(example.shows("timeLabel", QStringLiteral("00:00:01 / 00:00:02"), PLAY_LIMIT)) << example.text("timeLabel").toStdString();
    EXPECT_TRUE(example.text("streamLabel").contains(QStringLiteral("22050 Hz"))) << example.text("streamLabel").toStdString();

    example.click("playPauseButton");
    EXPECT_TRUE(example.shows("playPauseButton", QStringLiteral("Resume"), TICK_LATENCY)) << "a click does not pause";
    example.click("playPauseButton");
    EXPECT_TRUE(example.shows("playPauseButton", QStringLiteral("Pause"), TICK_LATENCY)) << "a click does not resume";

    EXPECT_TRUE(example.shows("eventLabel", QStringLiteral("Finished"), PLAY_LIMIT));
    EXPECT_TRUE(example.shows("playPauseButton", QStringLiteral("Play"), TICK_LATENCY));
    EXPECT_TRUE(example.shows("timeLabel", QStringLiteral("00:00:00 / 00:00:00"), TICK_LATENCY));
}

// The title and the artist of a tagged file, from the tags the control read as it opened it;
// a file without a title is named by its file name.
TEST_F(QmlExample, ShowsTheTitleAndTheArtist)
{
    struct row {
        const char *file;
        const char *title, *artist;
    };
    const row rows[] = {
        {"l3_id3v2.mp3", "doviv3 title", "doviv3 artist"},
        {FIXTURE, FIXTURE, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        example_window example(fixture(r.file));
        ASSERT_NE(example.window, nullptr) << example.snippet.errors.toStdString();
        EXPECT_TRUE(example.shows("titleLabel", QString::fromUtf8(r.title), TICK_LATENCY)) << example.text("titleLabel").toStdString();
        EXPECT_EQ(example.text("artistLabel"), QString::fromUtf8(r.artist));
    }
}

// Nothing is played: the control refuses the file the window asks for at once, and says so
// at its next tick.
TEST(QmlExampleWindow, ShowsTheErrorOfAMissingFile)
{
    example_window example(QStringLiteral("/nonexistent/doviv3/nothing.mp3"));
    ASSERT_NE(example.window, nullptr) << example.snippet.errors.toStdString();
    EXPECT_TRUE(example.shows("eventLabel", QStringLiteral("Error 5: The input file or path is invalid"), TICK_LATENCY))
        << example.text("eventLabel").toStdString();
    EXPECT_EQ(example.text("playPauseButton"), QStringLiteral("Play"));
}

}   // namespace
