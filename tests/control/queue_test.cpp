// tests/control/queue_test.cpp
// QueueMP3 as a listener hears it on the tests' sound server: two pieces cut from one sweep
// are heard as the sweep (the pieces' gapless conversions end to end), the state describes
// the second piece from when it is heard, Finished comes once, after the last; a queued file
// that cannot be played is told and skipped; PlayMP3 and CloseMP3 empty the queue.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/control/control_host.h"
#include "tests/support/joined_pieces.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

// The control plays with dither, the conversions are made without: the dither's noise, shaped
// with the errors of the samples before, moves a sample by up to 4 steps of the 16 bits (a
// recording measured at most 4); a silent or repeated stretch of the sweep differs by far more.
constexpr int32_t DITHER_STEPS = 4;

struct ControlQueue : control_sound_test {
    joined_pieces made;

    void SetUp() override
    {
        control_sound_test::SetUp();
        if (IsSkipped())
            return;
        made = make_joined_pieces("control", 1200, 700, 48000, 48000);
        ASSERT_FALSE(made.first.empty()) << "sox, lame or the engine's conversion failed";
    }

    QString first() const { return QString::fromStdString(made.first); }
    QString second() const { return QString::fromStdString(made.second); }
};

}   // namespace

TEST_F(ControlQueue, QueuedFileFollowsWithoutAGap)
{
    DOVIV3 control;
    event_log log(control);
    QSignalSpy sources(control.State(), &DOVIV3State::sourceChanged);
    QSignalSpy errors(control.State(), &DOVIV3State::errorOccurred);
    // The length (ms) each source was described with, as it changed.
    std::vector<std::pair<QString, qint64>> described;
    QObject::connect(control.State(), &DOVIV3State::durationChanged, &control, [&](qint64 duration) {
        if (duration != 0)
            described.emplace_back(control.State()->source(), duration);
    });
    monitor_recording recording(dir.file("heard.wav"));
    control.PlayMP3(first());
    control.QueueMP3(second());
    ASSERT_TRUE(pump_until([&] { return log.finished() > 0; }, 10s));
    pump_for(300ms);   // no second Finished
    const std::vector<int32_t> heard = recording.stop();

    EXPECT_EQ(first_departure(heard, made.joined(), DITHER_STEPS), -1) << "of " << made.joined().size();
    EXPECT_EQ(log.events, std::vector<QString>{QStringLiteral("Finished")});
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(sources.count(), 2);
    EXPECT_EQ(sources.at(1).at(0).toString(), second());
    EXPECT_EQ(control.State()->mediaStatus(), DOVIV3State::EndOfMedia);
    ASSERT_GE(described.size(), 2u);
    EXPECT_EQ(described.front().first, first());
    EXPECT_EQ(described.back().first, second());
    EXPECT_LT(described.back().second, described.front().second) << "the second piece is the shorter";
}

// Not MPEG audio, and a name that is no file: each is told with its file, and the piece
// after them is joined to the first as if they had not been queued.
TEST_F(ControlQueue, UnplayableQueuedFilesAreToldAndSkipped)
{
    const QString not_audio = QString::fromStdString(not_mpeg_piece("control"));
    const QString missing = QString::fromStdString(dir.file("missing.mp3"));
    DOVIV3 control;
    event_log log(control);
    QSignalSpy errors(control.State(), &DOVIV3State::errorOccurred);
    monitor_recording recording(dir.file("heard.wav"));
    control.PlayMP3(first());
    control.QueueMP3(not_audio);
    control.QueueMP3(missing);
    control.QueueMP3(second());
    ASSERT_TRUE(pump_until([&] { return log.finished() > 0; }, 10s));
    pump_for(300ms);
    const std::vector<int32_t> heard = recording.stop();

    EXPECT_EQ(first_departure(heard, made.joined(), DITHER_STEPS), -1);
    ASSERT_EQ(errors.count(), 2);
    std::vector<QString> told;
    for (const QList<QVariant> &error : errors)
        told.push_back(QStringLiteral("%1 %2").arg(error.at(0).toInt()).arg(error.at(2).toString()));
    std::sort(told.begin(), told.end());   // the missing name is told at the first tick
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("5 ") + missing, QStringLiteral("7 ") + not_audio}));
    EXPECT_EQ(log.count(QStringLiteral("ErrorCode 5 The input file or path is invalid")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ErrorCode 7 No audio could be decoded from the input file")), 1);
    EXPECT_EQ(log.finished(), 1);
    EXPECT_EQ(log.events.back(), QStringLiteral("Finished"));
    EXPECT_EQ(control.State()->source(), second());
}

// PlayMP3 and CloseMP3 empty the queue; with nothing playing, a queued file plays at once.
TEST_F(ControlQueue, PlayAndCloseEmptyTheQueue)
{
    DOVIV3 control;
    event_log log(control);
    QSignalSpy sources(control.State(), &DOVIV3State::sourceChanged);
    control.PlayMP3(second());
    control.QueueMP3(first());
    control.PlayMP3(second());
    ASSERT_TRUE(pump_until([&] { return log.finished() > 0; }, 10s));
    pump_for(300ms);
    EXPECT_EQ(control.State()->source(), second()) << "the queued file was played";
    EXPECT_FALSE(control.GetStatusMP3());

    control.QueueMP3(second());
    EXPECT_TRUE(control.GetStatusMP3()) << "nothing played: a queued file plays at once";
    control.QueueMP3(first());
    control.CloseMP3();
    ASSERT_TRUE(pump_until([&] { return log.finished() > 1; }, 10s));
    pump_for(300ms);
    EXPECT_EQ(control.State()->source(), second());
    EXPECT_EQ(control.State()->mediaStatus(), DOVIV3State::NoMedia);
    EXPECT_FALSE(control.GetStatusMP3());
    for (const QList<QVariant> &source : sources)
        EXPECT_EQ(source.at(0).toString(), second());
}

// A name refused by PlayMP3 is the file before the one queued after it: it is told, and the
// queued file plays; Finished comes once, at the end of that file.
TEST_F(ControlQueue, QueuedFileFollowsARefusedName)
{
    const QString missing = QString::fromStdString(dir.file("missing.mp3"));
    DOVIV3 control;
    event_log log(control);
    QSignalSpy errors(control.State(), &DOVIV3State::errorOccurred);
    control.PlayMP3(missing);
    control.QueueMP3(second());
    ASSERT_TRUE(pump_until([&] { return log.finished() > 0; }, 10s));
    pump_for(300ms);
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("ErrorCode 5 The input file or path is invalid"),
                                                QStringLiteral("Finished")}));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(2).toString(), missing);
    EXPECT_EQ(control.State()->source(), second());
    EXPECT_EQ(control.State()->mediaStatus(), DOVIV3State::EndOfMedia);
}
