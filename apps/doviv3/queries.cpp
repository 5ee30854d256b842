// apps/doviv3/queries.cpp
#include "apps/doviv3/queries.h"

#include <QCommandLineParser>

#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/conversion_run.h"
#include "control/doviv3_conversion.h"

namespace {

constexpr int OPEN_WAIT_LIMIT_MS = 3000;
// The count of a file's frames reads 4 bytes a frame: a second or two for gigabytes. Past
// this, the length printed is the estimate.
constexpr int LENGTH_WAIT_LIMIT_MS = 20000;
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
    return run.waitUntil(DOVIV3Conversion::Described, OPEN_WAIT_LIMIT_MS) && run.progress().described;
}

// Waits until the run's length is final: a VBR file without a header has its frames counted
// first, while the run holds.
void wait_for_final_length(const DOVIV3Conversion &run)
{
    run.waitUntil(DOVIV3Conversion::LengthFinal, LENGTH_WAIT_LIMIT_MS);
}

// A variable-bitrate file's size and length (its header's, or its frames' counted) give the
// average; the bitrate of its first frame says little.
QString bitrate_text(const DOVIV3Conversion::Stream &stream)
{
    if (stream.vbr && stream.lengthMs > 0)
        return QStringLiteral("%1 kbps average").arg(qRound(stream.lengthBytes * 8.0 / stream.lengthMs));
    return QStringLiteral("%1 kbps").arg(stream.bitrate);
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
QString mpeg_version_text(const DOVIV3Conversion::Stream &stream)
{
    return stream.mpegVersion.isEmpty() ? QStringLiteral("unknown") : stream.mpegVersion;
}

// The stream as the control's queries answer it, asked through the conversion that holds
// the run: no widget is needed to describe a file.
void print_info(const DOVIV3Conversion &run, const QString &file)
{
    const DOVIV3Conversion::Stream stream = run.stream();
    const QString text = QStringLiteral("file: %1\n"
                                        "mpeg version: %10\n"
                                        "layer: %2\n"
                                        "bitrate: %3\n"
                                        "vbr: %4\n"
                                        "sample rate: %5 Hz\n"
                                        "stereo mode: %6\n"
                                        "audio size: %7 bytes (from the first frame to the end of the file)\n"
                                        "length time: %8 (%9 ms)\n")
                             .arg(file, stream.layer, bitrate_text(stream))
                             .arg(stream.vbr ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(stream.sampleRate)
                             .arg(stream.stereoMode)
                             .arg(stream.lengthBytes)
                             .arg(stream.lengthText.trimmed())
                             .arg(stream.lengthMs)
                             .arg(mpeg_version_text(stream));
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
    const DOVIV3Conversion run =
        DOVIV3Conversion::start(file, QStringLiteral("null:"), {QStringLiteral("--tty-control")}, true);
    if (run.run() == 0) {
        print_refusal(run, file);
        return EXIT_FAILED;
    }
    const bool described = first_frame_published(run);
    if (described) {
        wait_for_final_length(run);
        print_info(run, file);
    } else {
        print_error(QStringLiteral("%1: No audio could be decoded from the input file: not MPEG audio").arg(file));
    }
    run.close();
    run.waitEnded(STOP_WAIT_LIMIT_MS);
    DOVIV3Conversion::releaseEngine();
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
    const qint32 count = count_audio_devices();
    if (count < 0)
        return EXIT_FAILED;
    for (qint32 device = 0; device < count; ++device)
        write_text(stdout, QStringLiteral("%1: %2\n").arg(device).arg(DOVIV3Conversion::audioDeviceName(device)));
    return EXIT_OK;
}

int count_audio_devices()
{
    const qint32 count = DOVIV3Conversion::audioDeviceCount();
    if (count > 0)
        return count;
    const QString reason = DOVIV3Conversion::noAudioDeviceReason();
    print_error(reason.isEmpty() ? QStringLiteral("no audio device") : QStringLiteral("no audio device: %1").arg(reason));
    return -1;
}
