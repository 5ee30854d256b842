// tests/control/state_test.cpp
// The control's state object on the tests' sound server: what a host hears of a play, a
// pause, a seek, the end and a failure, the position against what the server heard, the
// length, the tags and cover of a file, a second file's first answers, and a playlist host
// that starts the next file from the signals.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <id3tag.h>

#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/monitor_clock.h"
#include "tests/support/not_mpeg.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

constexpr double RATE = 48000;   // the sink's rate, and of every stream made here
constexpr qint64 FRAME_MS = 8;    // a Layer I frame at 48 kHz: 384 samples
// Long enough for any state to show at a tick on a busy machine; a wait ends at the state.
constexpr auto STATE_LIMIT = 3s;

// Every signal of a control and its state object, in the order they came, as text.
struct state_log {
    std::vector<QString> lines;

    explicit state_log(DOVIV3 &control)
    {
        DOVIV3State *state = control.State();
        const auto add = [this](QString line) { lines.push_back(std::move(line)); };
        QObject::connect(&control, &DOVIV3::Finished, [add] { add(QStringLiteral("Finished")); });
        QObject::connect(&control, &DOVIV3::ErrorCode,
                         [add](qint32 &number, QString &) { add(QStringLiteral("ErrorCode %1").arg(number)); });
        QObject::connect(state, &DOVIV3State::errorOccurred, [add](qint32 code, const QString &, const QString &source) {
            add(QStringLiteral("errorOccurred %1 %2").arg(code).arg(source.section(QLatin1Char('/'), -1)));
        });
        QObject::connect(state, &DOVIV3State::playbackStateChanged, [add](DOVIV3State::PlaybackState s) {
            add(QStringLiteral("playback %1").arg(QMetaEnum::fromType<DOVIV3State::PlaybackState>().valueToKey(s)));
        });
        QObject::connect(state, &DOVIV3State::mediaStatusChanged, [add](DOVIV3State::MediaStatus s) {
            add(QStringLiteral("status %1").arg(QMetaEnum::fromType<DOVIV3State::MediaStatus>().valueToKey(s)));
        });
        QObject::connect(state, &DOVIV3State::sourceChanged, [add](const QString &source) {
            add(QStringLiteral("source %1").arg(source.section(QLatin1Char('/'), -1)));
        });
    }

    // The lines that start with prefix, in order.
    std::vector<QString> only(const QString &prefix) const
    {
        std::vector<QString> found;
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found.push_back(line);
        }
        return found;
    }

    long index_of(const QString &line) const
    {
        auto at = std::find(lines.begin(), lines.end(), line);
        return at == lines.end() ? -1 : static_cast<long>(at - lines.begin());
    }
};

using ControlState = control_sound_test;

// The length of the Layer I stream layer1_file makes: whole frames.
qint64 layer1_ms(double seconds)
{
    return static_cast<qint64>(seconds * RATE / 384) * FRAME_MS;
}

bool wait_for_status(DOVIV3State &state, DOVIV3State::MediaStatus status)
{
    return pump_until([&] { return state.mediaStatus() == status; }, STATE_LIMIT);
}

}   // namespace

// One file played, paused, moved while paused, resumed and played to its end: the states in
// order, the stream once its first frame is in, no position while paused but the seek's.
TEST_F(ControlState, PlayPauseSeekResumeEnd)
{
    DOVIV3 control;
    DOVIV3State &state = *control.State();
    state_log log(control);
    QSignalSpy positions(&state, &DOVIV3State::positionChanged);
    QSignalSpy stream(&state, &DOVIV3State::streamChanged);
    // What a host reads as the media turns loaded: the stream and its length are there already.
    int bitrate_when_loaded = -1;
    qint64 duration_when_loaded = -1;
    QObject::connect(&state, &DOVIV3State::mediaStatusChanged, &control, [&](DOVIV3State::MediaStatus status) {
        if (status == DOVIV3State::LoadedMedia && bitrate_when_loaded < 0) {
            bitrate_when_loaded = state.bitrate();
            duration_when_loaded = state.duration();
        }
    });
    const QString file = layer1_file("tone.mp3", 1.5);
    control.PlayMP3(file);
    EXPECT_EQ(state.source(), file);
    ASSERT_TRUE(wait_for_status(state, DOVIV3State::LoadedMedia));
    EXPECT_EQ(state.playbackState(), DOVIV3State::PlayingState);
    EXPECT_EQ(state.mpegVersion(), QStringLiteral("1"));
    EXPECT_EQ(state.layer(), 1);
    EXPECT_EQ(state.bitrate(), 384);
    EXPECT_FALSE(state.vbr());
    EXPECT_EQ(state.sampleRate(), 48000);
    EXPECT_EQ(state.channelMode(), QStringLiteral("stereo"));
    EXPECT_EQ(state.duration(), layer1_ms(1.5));
    EXPECT_GE(stream.count(), 1);
    EXPECT_EQ(bitrate_when_loaded, 384) << "read in the handler of LoadedMedia";
    EXPECT_EQ(duration_when_loaded, layer1_ms(1.5)) << "read in the handler of LoadedMedia";

    ASSERT_TRUE(pump_until([&] { return state.position() >= 300; }, STATE_LIMIT));
    control.PauseMP3();
    ASSERT_TRUE(pump_until([&] { return state.playbackState() == DOVIV3State::PausedState; }, STATE_LIMIT));
    const qsizetype paused_at = positions.count();
    control.SetTimePosition(1000);
    EXPECT_EQ(state.position(), 1000) << "the target is not shown at once";
    // A paused run performs a seek as soon as it is asked; a few of the poller's ticks later
    // the position is what the engine says of the frame it holds at the target, not less by
    // the audio the seek dropped from the output.
    auto *poller = control.findChild<QTimer *>();
    ASSERT_NE(poller, nullptr);
    for (int tick = 0; tick < 3; ++tick) {
        QSignalSpy ticked(poller, &QTimer::timeout);
        ASSERT_TRUE(ticked.wait(1000));
    }
    for (qsizetype at = paused_at; at < positions.count(); ++at)
        EXPECT_NEAR(positions.at(at).at(0).toLongLong(), 1000, FRAME_MS) << "while paused after the seek";
    EXPECT_NEAR(state.position(), 1000, FRAME_MS);
    control.ResumeMP3();
    ASSERT_TRUE(pump_until([&] { return state.playbackState() == DOVIV3State::PlayingState; }, STATE_LIMIT));
    // The seek's target, the frame held there, and the tick that found it playing again: no
    // other.
    EXPECT_LE(positions.count(), paused_at + 3) << "a position came while paused, beside the seek's";
    // Heard from the target on: the next positions are past it.
    ASSERT_TRUE(pump_until([&] { return state.position() >= 1000 + FRAME_MS; }, STATE_LIMIT));
    ASSERT_TRUE(wait_for_status(state, DOVIV3State::EndOfMedia));
    ASSERT_TRUE(pump_until([&] { return !log.only(QStringLiteral("Finished")).empty(); }, STATE_LIMIT));

    // LoadingMedia comes with the call, before the first tick.
    const std::vector<QString> expected = {
        QStringLiteral("source tone.mp3"),        QStringLiteral("status LoadingMedia"),
        QStringLiteral("playback PlayingState"),  QStringLiteral("status LoadedMedia"),
        QStringLiteral("playback PausedState"),   QStringLiteral("playback PlayingState"),
        QStringLiteral("playback StoppedState"),  QStringLiteral("status EndOfMedia"),
        QStringLiteral("Finished"),
    };
    EXPECT_EQ(log.lines, expected);
    for (const QList<QVariant> &position : positions)
        EXPECT_LE(position.at(0).toLongLong(), 1500);
}

// A file that cannot be played names itself in errorOccurred before its state turns
// InvalidMedia and before its Finished; the ErrorCode a host has always had comes last.
TEST_F(ControlState, AFailedFileSaysWhichFileBeforeItsEnd)
{
    struct row {
        const char *name;
        QString file;
        qint32 code;
    };
    std::vector<not_mpeg_file> made = make_not_mpeg_files(dir.path);
    const auto noise = std::find_if(made.begin(), made.end(), [](const not_mpeg_file &f) { return f.name == "random bytes"; });
    ASSERT_NE(noise, made.end());
    const row rows[] = {
        {"not MPEG audio", QString::fromStdString(noise->path), 7},
        {"missing", QString::fromStdString(dir.file("missing.mp3")), 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DOVIV3 control;
        state_log log(control);
        QSignalSpy errors(control.State(), &DOVIV3State::errorOccurred);
        control.PlayMP3(r.file);
        ASSERT_TRUE(pump_until([&] { return !log.only(QStringLiteral("ErrorCode")).empty(); }, STATE_LIMIT));
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), r.code);
        EXPECT_EQ(errors.at(0).at(2).toString(), r.file);
        const QString named = QStringLiteral("errorOccurred %1 %2").arg(r.code).arg(r.file.section(QLatin1Char('/'), -1));
        const std::vector<QString> tail = {named, QStringLiteral("playback StoppedState"),
                                           QStringLiteral("status InvalidMedia"), QStringLiteral("Finished"),
                                           QStringLiteral("ErrorCode %1").arg(r.code)};
        const long at = log.index_of(named);
        ASSERT_GE(at, 0);
        std::vector<QString> seen(log.lines.begin() + at, log.lines.end());
        // A refused name never played: its state may already be Stopped.
        if (std::find(seen.begin(), seen.end(), tail[1]) == seen.end())
            seen.insert(seen.begin() + 1, tail[1]);
        EXPECT_EQ(seen, tail);
        EXPECT_EQ(control.State()->mediaStatus(), DOVIV3State::InvalidMedia);
    }
}

// Every position a host is given is the position heard then, within 150 ms (a tick of
// 100 ms between two answers, and the recorder's own few ms): the server's monitor is
// recorded with the time each frame arrived.
TEST_F(ControlState, PositionIsWhatIsHeard)
{
    monitor_clock monitor;
    ASSERT_TRUE(monitor_start(monitor, std::getenv("DOVIV3_TEST_SINK"), 5));
    DOVIV3 control;
    DOVIV3State &state = *control.State();
    std::vector<std::pair<double, qint64>> given;   // steady seconds, position
    QObject::connect(&state, &DOVIV3State::positionChanged,
                     [&](qint64 position) { given.emplace_back(steady_seconds(), position); });
    const double started = steady_seconds();
    control.PlayMP3(layer1_file("tone.mp3", 2.0));
    ASSERT_TRUE(wait_for_status(state, DOVIV3State::EndOfMedia));
    monitor_stop(monitor);

    const long begin = monitor_frame_at(monitor, started);
    const long first = monitor_first_sound(monitor, std::max(0L, begin), 64);
    ASSERT_GE(first, 0) << "nothing was heard";
    int compared = 0;
    for (const auto &[when, position] : given) {
        // From the first sound to the last: a position of 0 before the first frame is heard,
        // and the end, say nothing of the ear.
        const double heard_ms = (monitor_frame_at(monitor, when) - first) * 1000.0 / RATE;
        if (heard_ms < 50 || position >= 1950)
            continue;
        EXPECT_NEAR(static_cast<double>(position), heard_ms, 150.0) << "at " << when - started << " s";
        ++compared;
    }
    EXPECT_GE(compared, 5) << "too few positions while playing";
}

// The length as the engine knows it at the first frame: a Xing header's frame count gives
// it to the millisecond; a stream of equal frames (Layer I at 48 kHz) gives it by its bytes.
TEST_F(ControlState, DurationIsTheExactLength)
{
    struct row {
        const char *name;
        QString file;
        qint64 duration;
    };
    const row rows[] = {
        {"Xing VBR", QString::fromStdString(fixture_path("l3_vbr_44k_joint.mp3")), 155 * 1152 * 1000 / 44100},
        {"Layer I", layer1_file("tone.mp3", 1.5), layer1_ms(1.5)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DOVIV3 control;
        QSignalSpy durations(control.State(), &DOVIV3State::durationChanged);
        control.OpenMP3(r.file);
        ASSERT_TRUE(wait_for_status(*control.State(), DOVIV3State::LoadedMedia));
        ASSERT_EQ(durations.count(), 1);
        EXPECT_EQ(durations.at(0).at(0).toLongLong(), r.duration);
        control.CloseMP3();
    }
}

namespace {

// A frame of an ID3v2.3 tag: its id, a 32-bit size and two flag bytes, then its body.
QByteArray v23_frame(const char *id, const QByteArray &body)
{
    QByteArray frame(id, 4);
    const quint32 size = static_cast<quint32>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(static_cast<char>((size >> shift) & 0xff));
    frame.append(2, '\0');
    return frame + body;
}

// A text frame's body in UTF-16 with its byte-order mark (encoding 1), little-endian.
QByteArray utf16_text(const QString &text)
{
    QByteArray body("\x01\xff\xfe", 3);
    for (QChar c : text) {
        body.append(static_cast<char>(c.unicode() & 0xff));
        body.append(static_cast<char>(c.unicode() >> 8));
    }
    return body;
}

QByteArray latin1_text(const QString &text)
{
    return QByteArray(1, '\0') + text.toLatin1();
}

QByteArray picture_bytes(const QSize &size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An attached picture in ID3v2.3: Latin-1 description, its MIME type and picture type.
QByteArray v23_picture(int type, const QByteArray &png)
{
    return v23_frame("APIC", QByteArray(1, '\0') + QByteArray("image/png", 10) + QByteArray(1, static_cast<char>(type)) +
                                 QByteArray(1, '\0') + png);
}

// An ID3v2.3 tag made byte by byte (libid3tag writes only 2.4): its size is syncsafe.
QByteArray v23_tag(const QByteArray &frames)
{
    QByteArray tag("ID3\x03\x00\x00", 6);
    const quint32 size = static_cast<quint32>(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(static_cast<char>((size >> shift) & 0x7f));
    return tag + frames;
}

using unique_tag = std::unique_ptr<id3_tag, decltype(&id3_tag_delete)>;

void add_text(id3_tag *tag, const char *id, const QString &text)
{
    id3_frame *frame = id3_frame_new(id);
    std::unique_ptr<id3_ucs4_t, decltype(&std::free)> ucs4(
        id3_utf8_ucs4duplicate(reinterpret_cast<const id3_utf8_t *>(text.toUtf8().constData())), &std::free);
    id3_field_settextencoding(id3_frame_field(frame, 0), ID3_FIELD_TEXTENCODING_UTF_8);
    if (std::strcmp(id, "COMM") == 0) {
        id3_field_setlanguage(id3_frame_field(frame, 1), "eng");
        id3_field_setfullstring(id3_frame_field(frame, 3), ucs4.get());
    } else {
        id3_ucs4_t *strings[] = {ucs4.get()};
        id3_field_setstrings(id3_frame_field(frame, 1), 1, strings);
    }
    id3_tag_attachframe(tag, frame);
}

void add_picture(id3_tag *tag, int type, const QByteArray &png)
{
    id3_frame *frame = id3_frame_new("APIC");
    id3_field_settextencoding(id3_frame_field(frame, 0), ID3_FIELD_TEXTENCODING_ISO_8859_1);
    id3_field_setlatin1(id3_frame_field(frame, 1), reinterpret_cast<const id3_latin1_t *>("image/png"));
    id3_field_setint(id3_frame_field(frame, 2), type);
    id3_field_setbinarydata(id3_frame_field(frame, 4), reinterpret_cast<const id3_byte_t *>(png.constData()),
                            static_cast<id3_length_t>(png.size()));
    id3_tag_attachframe(tag, frame);
}

// The tag as libid3tag renders it: ID3v2.4, or the 128 bytes of ID3v1.
QByteArray rendered(id3_tag *tag, bool v1)
{
    id3_tag_options(tag, ~0, v1 ? ID3_TAG_OPTION_ID3V1 : 0);
    QByteArray bytes(static_cast<qsizetype>(id3_tag_render(tag, nullptr)), '\0');
    id3_tag_render(tag, reinterpret_cast<id3_byte_t *>(bytes.data()));
    return bytes;
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}   // namespace

// The tags a host reads from the state right after OpenMP3, before anything is heard: text
// decoded from each frame's own encoding, the front cover of several pictures, and nothing
// for a file without tags.
TEST_F(ControlState, MetaDataAndCoverArtOfTaggedFiles)
{
    const QByteArray audio = file_bytes(layer1_file("audio.mp3", 0.5));
    const QByteArray front = picture_bytes(QSize(12, 10), Qt::red);
    const QByteArray back = picture_bytes(QSize(5, 5), Qt::blue);
    const QString snowman = QStringLiteral("T\u00eftle \u2603");

    QByteArray v23 = v23_tag(v23_frame("TIT2", utf16_text(snowman)) + v23_frame("TPE1", latin1_text(QStringLiteral("Art\u00e9ist"))) +
                             v23_frame("TALB", utf16_text(QStringLiteral("Album"))) + v23_frame("TPE2", latin1_text(QStringLiteral("Band"))) +
                             v23_frame("TRCK", latin1_text(QStringLiteral("3/12"))) + v23_frame("TYER", latin1_text(QStringLiteral("1999"))) +
                             v23_frame("TCON", latin1_text(QStringLiteral("(17)"))) + v23_picture(4, back) + v23_picture(3, front));

    unique_tag v24(id3_tag_new(), &id3_tag_delete);
    add_text(v24.get(), "TIT2", snowman);
    add_text(v24.get(), "TPE1", QStringLiteral("Artist"));
    add_text(v24.get(), "COMM", QStringLiteral("A comment"));
    add_text(v24.get(), "TDRC", QStringLiteral("2024"));
    add_picture(v24.get(), 3, front);

    unique_tag v1(id3_tag_new(), &id3_tag_delete);
    add_text(v1.get(), "TIT2", QStringLiteral("Old title"));
    add_text(v1.get(), "TPE1", QStringLiteral("Old artist"));
    add_text(v1.get(), "TALB", QStringLiteral("Old album"));
    add_text(v1.get(), "TCON", QStringLiteral("Rock"));

    struct row {
        const char *name;
        QByteArray bytes;
        QVariantMap meta;
        QSize cover;   // 0 x 0: no cover
    };
    const row rows[] = {
        {"ID3v2.3, two pictures", v23 + audio,
         {{"title", snowman}, {"artist", QStringLiteral("Art\u00e9ist")}, {"album", QStringLiteral("Album")},
          {"albumArtist", QStringLiteral("Band")}, {"track", QStringLiteral("3/12")}, {"year", QStringLiteral("1999")},
          {"genre", QStringLiteral("Rock")}},
         QSize(12, 10)},
        {"ID3v2.4", rendered(v24.get(), false) + audio,
         {{"title", snowman}, {"artist", QStringLiteral("Artist")}, {"comment", QStringLiteral("A comment")},
          {"year", QStringLiteral("2024")}},
         QSize(12, 10)},
        {"ID3v1 only", audio + rendered(v1.get(), true),
         {{"title", QStringLiteral("Old title")}, {"artist", QStringLiteral("Old artist")},
          {"album", QStringLiteral("Old album")}, {"genre", QStringLiteral("Rock")}},
         QSize(0, 0)},
        {"no tags", audio, {}, QSize(0, 0)},
    };
    DOVIV3 control;
    DOVIV3State &state = *control.State();
    int index = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = QString::fromStdString(dir.file("tagged" + std::to_string(index++) + ".mp3"));
        write_bytes(path, r.bytes);
        control.OpenMP3(path);
        // No tick has run: what the state holds came with the call.
        EXPECT_EQ(state.metaData(), r.meta);
        EXPECT_EQ(state.coverArt().size(), r.cover);
        if (!r.cover.isEmpty()) {
            EXPECT_EQ(state.coverArt().pixelColor(0, 0), QColor(Qt::red));
        }
    }
    control.CloseMP3();
}

// From the moment a second file starts, the stream says nothing of the first: every stream
// the state shows is empty or the second file's, and so are the control's own queries.
TEST_F(ControlState, NoStaleStreamAtTheStartOfASecondFile)
{
    DOVIV3 control;
    DOVIV3State &state = *control.State();
    control.PlayMP3(QString::fromStdString(fixture_path("l3_mpeg25_8k_mono.mp3")));
    ASSERT_TRUE(wait_for_status(state, DOVIV3State::LoadedMedia));
    ASSERT_EQ(state.sampleRate(), 8000);
    std::vector<std::pair<int, int>> seen;   // sample rate, layer
    QObject::connect(&state, &DOVIV3State::streamChanged, [&] { seen.emplace_back(state.sampleRate(), state.layer()); });
    control.PlayMP3(layer1_file("second.mp3", 1.0));
    EXPECT_TRUE(control.GetSampleRate() == 0 || control.GetSampleRate() == 48000) << control.GetSampleRate();
    EXPECT_TRUE(control.GetMP3Layer().isEmpty() || control.GetMP3Layer() == QStringLiteral("I"));
    EXPECT_TRUE(control.GetStereoMode().isEmpty() || control.GetStereoMode() == QStringLiteral("stereo"));
    ASSERT_TRUE(pump_until([&] { return state.sampleRate() == 48000; }, STATE_LIMIT));
    for (const auto &[rate, layer] : seen) {
        EXPECT_TRUE(rate == 0 || rate == 48000) << rate;
        EXPECT_TRUE(layer == 0 || layer == 1) << layer;
    }
    control.CloseMP3();
}

// A playlist host that starts the next file when one ends or fails: the failed file is
// named before anything of the next file reaches the host, and every file ends once.
TEST_F(ControlState, PlaylistHostLearnsWhichFileFailedBeforeTheNext)
{
    std::vector<not_mpeg_file> made = make_not_mpeg_files(dir.path);
    const auto noise = std::find_if(made.begin(), made.end(), [](const not_mpeg_file &f) { return f.name == "random bytes"; });
    ASSERT_NE(noise, made.end());
    const QStringList playlist = {layer1_file("first.mp3", 0.3), QString::fromStdString(noise->path),
                                  layer1_file("third.mp3", 0.3)};
    DOVIV3 control;
    DOVIV3State &state = *control.State();
    state_log log(control);
    int next = 0;
    const auto play_next = [&] {
        if (next < playlist.size())
            control.PlayMP3(playlist.at(next++));
    };
    QObject::connect(&state, &DOVIV3State::mediaStatusChanged, [&](DOVIV3State::MediaStatus status) {
        if (status == DOVIV3State::EndOfMedia || status == DOVIV3State::InvalidMedia)
            play_next();
    });
    play_next();
    ASSERT_TRUE(pump_until([&] { return log.only(QStringLiteral("Finished")).size() == 3; }, 4 * STATE_LIMIT));
    const QString failed = playlist.at(1).section(QLatin1Char('/'), -1);
    const long named = log.index_of(QStringLiteral("errorOccurred 7 %1").arg(failed));
    const long third = log.index_of(QStringLiteral("source third.mp3"));
    ASSERT_GE(named, 0);
    ASSERT_GE(third, 0);
    EXPECT_LT(named, third);
    EXPECT_EQ(log.only(QStringLiteral("errorOccurred")).size(), 1u);
    EXPECT_EQ(log.only(QStringLiteral("status EndOfMedia")).size(), 2u);
}

// Each file's end changes the status, also when the file before it ended the same way: a
// host that starts the next file at EndOfMedia or InvalidMedia is never left waiting.
TEST_F(ControlState, EachFileEndsWithAStatusChangeOfItsOwn)
{
    struct row {
        const char *name;
        QStringList files;
        DOVIV3State::MediaStatus end;
    };
    const row rows[] = {
        {"two missing names",
         {QString::fromStdString(dir.file("gone1.mp3")), QString::fromStdString(dir.file("gone2.mp3"))},
         DOVIV3State::InvalidMedia},
        {"two files shorter than a tick", {layer1_file("short1.mp3", 0.05), layer1_file("short2.mp3", 0.05)},
         DOVIV3State::EndOfMedia},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DOVIV3 control;
        int next = 0;
        int ends = 0;
        QObject::connect(control.State(), &DOVIV3State::mediaStatusChanged, [&](DOVIV3State::MediaStatus status) {
            if (status != r.end)
                return;
            ++ends;
            if (next < r.files.size())
                control.PlayMP3(r.files.at(next++));
        });
        control.PlayMP3(r.files.at(next++));
        EXPECT_TRUE(pump_until([&] { return ends == 2; }, 2 * STATE_LIMIT)) << ends << " ends seen";
    }
}
