// apps/doviv3/queries.cpp
#include "apps/doviv3/queries.h"

#include <chrono>
#include <thread>

#include <QCommandLineParser>
#include <QDeadlineTimer>

#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/conversion_run.h"
#include "control/doviv3.h"
#include "control/doviv3_conversion.h"

namespace {

using namespace std::chrono_literals;

constexpr auto OPEN_WAIT_LIMIT = 3s;
// The count of a file's frames reads 4 bytes a frame: a second or two for gigabytes. Past
// this, the length printed is the estimate.
constexpr auto LENGTH_WAIT_LIMIT = 20s;
constexpr auto POLL_STEP = 5ms;
constexpr int STOP_WAIT_LIMIT_MS = 5000;   // for the held run to end once closed

const command_help info_help{"info", QStringLiteral("usage: doviv3 info FILE\n"),
                             QStringLiteral("Prints the MPEG version, layer, bitrate, sample rate, stereo mode, size and\n"
                                            "length of FILE, and the tags it has (title, artist, album, ...). Needs no\n"
                                            "audio device.\n")};
const command_help devices_help{"devices", QStringLiteral("usage: doviv3 devices\n"),
                                QStringLiteral("Lists the audio devices as \"N: name\", for play --device N.\n")};

// Waits until the held run has published its first frame, or has ended without one.
bool first_frame_published(const DOVIV3Conversion &run)
{
    const QDeadlineTimer deadline(OPEN_WAIT_LIMIT);
    while (!deadline.hasExpired()) {
        const DOVIV3Conversion::Progress now = run.progress();
        if (!now.running)
            return false;
        if (now.described)
            return true;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return false;
}

// Waits until the run's length is final: a VBR file without a header has its frames counted
// first, while the run holds.
void wait_for_final_length(const DOVIV3Conversion &run)
{
    const QDeadlineTimer deadline(LENGTH_WAIT_LIMIT);
    for (DOVIV3Conversion::Progress now = run.progress(); !deadline.hasExpired() && now.running && !now.lengthFinal;
         now = run.progress())
        std::this_thread::sleep_for(POLL_STEP);
}

// A variable-bitrate file's size and length (its header's, or its frames' counted) give the
// average; the bitrate of its first frame says little.
QString bitrate_text(DOVIV3 &control)
{
    const qint32 length_ms = control.GetMP3LengthTime();
    if (control.IsVBR() && length_ms > 0)
        return QStringLiteral("%1 kbps average").arg(qRound(control.GetLength() * 8.0 / length_ms));
    return QStringLiteral("%1 kbps").arg(control.GetBitrate());
}

// The tags as the control reads them for its state object, one "key: text" line each, in
// the order of the state's metaData keys a listener looks for first.
QString tags_text(const QString &file)
{
    static const char *const keys[] = {"title", "artist", "album", "albumArtist", "track", "year", "genre", "comment"};
    QImage cover;
    const QVariantMap tags = DOVIV3Conversion::metaDataOf(file, &cover);
    QString text;
    for (const char *key : keys) {
        const QString value = tags.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            text += QStringLiteral("%1: %2\n").arg(QLatin1String(key), value);
    }
    if (!cover.isNull())
        text += QStringLiteral("cover: %1x%2\n").arg(cover.width()).arg(cover.height());
    return text;
}

// The MPEG version as a listener names it.
QString mpeg_version_text(const DOVIV3Conversion &run)
{
    const QString version = run.progress().mpegVersion;
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

// The control's queries read the engine's published values, whoever started the run.
void print_info(DOVIV3 &control, const DOVIV3Conversion &run, const QString &file)
{
    const QString text = QStringLiteral("file: %1\n"
                                        "mpeg version: %10\n"
                                        "layer: %2\n"
                                        "bitrate: %3\n"
                                        "vbr: %4\n"
                                        "sample rate: %5 Hz\n"
                                        "stereo mode: %6\n"
                                        "audio size: %7 bytes (from the first frame to the end of the file)\n"
                                        "length time: %8 (%9 ms)\n")
                             .arg(file, control.GetMP3Layer(), bitrate_text(control))
                             .arg(control.IsVBR() ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(control.GetSampleRate())
                             .arg(control.GetStereoMode())
                             .arg(control.GetLength())
                             .arg(control.GetTimeMP3String().trimmed())
                             .arg(control.GetMP3LengthTime())
                             .arg(mpeg_version_text(run));
    write_text(stdout, text + tags_text(file));
}

// The file is decoded to the null output and held at its first frame, so no audio device
// is needed.
int describe(const QString &file)
{
    if (!DOVIV3Conversion::inputReadable(file)) {
        print_error(QStringLiteral("%1: The input file or path is invalid").arg(file));
        return EXIT_FAILED;
    }
    DOVIV3 control;
    const DOVIV3Conversion run =
        DOVIV3Conversion::start(file, QStringLiteral("null:"), {QStringLiteral("--tty-control")}, true);
    if (run.run() == 0) {
        print_refusal(run, file);
        return EXIT_FAILED;
    }
    const bool described = first_frame_published(run);
    if (described) {
        wait_for_final_length(run);
        print_info(control, run, file);
    } else {
        print_error(QStringLiteral("%1: No audio could be decoded from the input file: not MPEG audio").arg(file));
    }
    run.close();
    run.waitEnded(STOP_WAIT_LIMIT_MS);
    return described ? EXIT_OK : EXIT_FAILED;
}

}   // namespace

int run_info(const QStringList &words)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("An MPEG audio file."));
    if (const int code = parse_command_line(parser, info_help, words); code >= 0)
        return code;
    if (parser.positionalArguments().size() != 1)
        return command_usage_error(info_help, QStringLiteral("info takes one file"));
    const engine_log_capture capture;   // the engine's banner and summary are no part of the description
    return describe(parser.positionalArguments().first());
}

int run_devices(const QStringList &words)
{
    QCommandLineParser parser;
    if (const int code = parse_command_line(parser, devices_help, words); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return command_usage_error(devices_help, QStringLiteral("devices takes no arguments"));
    DOVIV3 control;
    const qint32 count = count_audio_devices(control);
    if (count < 0)
        return EXIT_FAILED;
    for (qint32 device = 0; device < count; ++device)
        write_text(stdout, QStringLiteral("%1: %2\n").arg(device).arg(control.GetWaveOutDevicesName(device)));
    return EXIT_OK;
}

int count_audio_devices(DOVIV3 &control)
{
    const qint32 count = control.GetNumberofWaveOutDevices();
    if (count > 0)
        return count;
    const QString reason = control.GetNoWaveOutDeviceReason();
    print_error(reason.isEmpty() ? QStringLiteral("no audio device") : QStringLiteral("no audio device: %1").arg(reason));
    return -1;
}
