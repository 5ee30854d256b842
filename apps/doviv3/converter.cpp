// apps/doviv3/converter.cpp
#include "apps/doviv3/converter.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "apps/doviv3/batch_conversion.h"
#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/engine_options.h"
#include "apps/doviv3/engine_run.h"
#include "apps/doviv3/terminal_mode.h"
#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "engine/shared/engine_constants.h"
#include "engine/output/output_names.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 50ms;
constexpr int BAR_WIDTH = 30;
constexpr int EXIT_INTERRUPTED = 130;     // as a shell reports a program ended by Ctrl-C

const command_help help{
    "convert",
    QStringLiteral("usage: doviv3 convert [OPTIONS] IN OUT\n"
                   "       doviv3 convert [OPTIONS] [-j N] --to DIR FILE...\n"),
    QStringLiteral("Converts IN to OUT, or each FILE to DIR/<name>.wav. OUT's type comes from its extension\n"
                   "(.wav .aiff .aif .au .snd .raw .pcm .cdr) or a type before it (wav: aiff: au: snd: raw:\n"
                   "pcm: cdda: null:); \"-\" as the path writes to standard output (wav:-). .au and .snd files\n"
                   "are always 8-bit \u00b5-law, whatever -b says. With --to, -j N converts N files at once, each in a\n"
                   "process of its own, under one progress line (by default as many as there are cores);\n"
                   "each file gets the same bytes as when converted alone. The engine options below take\n"
                   "two words on the engine's command line at most; flags share one (-dmq).\n"
                   "A conversion is gapless: the encoder delay and padding that a LAME tag gives, and the\n"
                   "decoder's delay of 529 samples, are left out; --no-gapless keeps every decoded sample.\n")};

struct conversion {
    QString input;
    QString output;
};

struct settings {
    QStringList engine_options;   // packed, at most ENGINE_OPTION_SLOTS words
    bool starts_late = false;     // a start time was given, which may lie past the end
    bool verbose = false;         // show the engine's own lines
    bool progress = false;        // draw a progress bar (standard error is a terminal)
    bool report = false;          // tell a batch's parent the progress (batch_conversion.h)
};

// The file a conversion made, as it was when made: only that file is ever removed, never a
// device, a pipe, standard output or whatever took its name since.
struct made_file {
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// How a run that was followed to its end went on the way.
struct run_watch {
    int interrupted = 0;          // the signal that asked the conversions to stop; 0 none
    bool stoppable = false;       // the run follows the engine's close request
    qint32 seconds = 0;           // the engine's last word on the time converted (s)
};

// Set from the event loop when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives.
int interrupting_signal = 0;

// The path part of an output name, without a "type:" prefix; empty for an output that
// writes no file.
QString output_path(const QString &output)
{
    const QByteArray name = encode_file_name(output);
    const char *path = name.constData();
    if (output_kind_of(&path) == OUTPUT_KIND_NULL)
        return {};
    return decode_file_name(QByteArray(path));
}

bool writes_to_stdout(const conversion &job)
{
    return output_path(job.output) == QLatin1String("-");
}

// An output the engine does not know as a file type would make it play the file aloud.
bool output_type_known(const QString &output)
{
    const QByteArray name = encode_file_name(output);
    const char *path = name.constData();
    const output_kind kind = output_kind_of(&path);
    return kind != OUTPUT_KIND_UNKNOWN && kind != OUTPUT_KIND_DEVICE;
}

bool same_file(const QString &input, const QString &output)
{
    struct stat in_status, out_status;
    if (stat(encode_file_name(input).constData(), &in_status) != 0)
        return false;
    const int result = output == QLatin1String("-") ? fstat(STDOUT_FILENO, &out_status)
                                                    : stat(encode_file_name(output).constData(), &out_status);
    return result == 0 && in_status.st_dev == out_status.st_dev && in_status.st_ino == out_status.st_ino;
}

// Creates (or truncates) the output now, so a path that cannot be written fails before the
// engine starts.
bool output_writable(const conversion &job, made_file &made)
{
    made = made_file{};
    const QString path = output_path(job.output);
    if (path.isEmpty() || writes_to_stdout(job))
        return true;
    const int fd = open(encode_file_name(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        print_error(QStringLiteral("cannot write %1: %2").arg(job.output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        made = {true, status.st_dev, status.st_ino};
    close(fd);
    return true;
}

// Makes the folder path names and the folders above it that are missing, as mkdir -p does;
// answers 0 or the errno of the first that could not be made (or is no folder).
int make_folders(const QByteArray &path)
{
    if (path.isEmpty())
        return 0;   // the current folder
    for (qsizetype end = path.indexOf('/', 1); ; end = path.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? path : path.left(end);
        struct stat status;
        if (mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (stat(part.constData(), &status) != 0)
            return errno;
        if (!S_ISDIR(status.st_mode))
            return ENOTDIR;
        if (end < 0)
            return 0;
    }
}

// One line of the report a batch's parent reads on standard output.
void report_line(const settings &how, const QString &line)
{
    if (!how.report)
        return;
    const QByteArray bytes = line.toLatin1() + '\n';
    [[maybe_unused]] const ssize_t wrote = write(STDOUT_FILENO, bytes.constData(), bytes.size());
}

// The size in bytes of the regular file path names, or -1 (missing, or not a regular file).
qint64 regular_file_size(const QString &path)
{
    struct stat status;
    if (stat(encode_file_name(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return status.st_size;
}

void show_progress(const QString &name, int percent)
{
    write_text(error_stream(),
               QStringLiteral("\r%1 %2 %3%").arg(name, progress_bar(percent, BAR_WIDTH)).arg(percent, 3));
}

// The engine's lines of this run: shown above the progress bar with -v, kept to explain a
// failure otherwise.
void take_engine_lines(const settings &how, QStringList &kept)
{
    const QStringList lines = engine_log_take();
    if (lines.isEmpty())
        return;
    if (how.verbose) {
        for (const QString &line : lines)
            write_text(error_stream(), (how.progress ? QStringLiteral("\r\x1b[K") : QString()) + line + QLatin1Char('\n'));
    } else {
        kept += lines;
    }
}

// Polls the run until it ends, drawing the progress from the input position on a terminal.
// The position the engine published last belongs to the previous file until this run has
// read: it counts only once it has moved. An interruption closes a run that follows close,
// which then ends with its file's header patched; one that does not is left at once.
void follow_run(const conversion &job, const settings &how, qint32 previous_position, QStringList &kept,
                run_watch &watch)
{
    const QString name = QFileInfo(job.input).fileName();
    const qint64 size = regular_file_size(job.input);
    bool moved = false;
    bool closing = false;
    while (engine_busy()) {
        take_engine_lines(how, kept);
        const qint32 position = engine_command(QStringLiteral("posicao"));
        watch.seconds = engine_command(QStringLiteral("seconds"));
        moved = moved || position != previous_position;
        report_line(how, QStringLiteral("at %1 %2").arg(moved ? position : 0).arg(watch.seconds));
        // All of the input read is not yet a file converted (a start past the end reads it all
        // and decodes nothing): the whole bar waits for the run's outcome, below.
        if (how.progress && size > 0 && !closing)
            show_progress(name, moved ? static_cast<int>(std::min<qint64>(position, size) * 99 / size) : 0);
        std::this_thread::sleep_for(POLL_STEP);
        QCoreApplication::processEvents();   // the signal watcher's notice
        if (interrupting_signal != 0 && !closing) {
            watch.interrupted = interrupting_signal;
            if (!watch.stoppable)
                break;
            engine_command(QStringLiteral("bclose"));
            closing = true;
        }
    }
    take_engine_lines(how, kept);
    if (how.progress) {
        // The whole bar only for a file that was converted; a failure says why below it.
        if (watch.interrupted == 0 && engine_command(QStringLiteral("bresult")) == RUN_PLAYED)
            show_progress(name, 100);
        write_text(error_stream(), QStringLiteral("\n"));
    }
}

void remove_output(const conversion &job, const made_file &made)
{
    const QString path = output_path(job.output);
    struct stat status;
    if (!made.regular || path.isEmpty() || lstat(encode_file_name(path).constData(), &status) != 0)
        return;
    if (S_ISREG(status.st_mode) && status.st_dev == made.device && status.st_ino == made.inode)
        unlink(encode_file_name(path).constData());
}

uint32_t little_endian32(const unsigned char *bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Tenths of a second of audio a WAV file's header says it holds; -1 for another kind of
// output, or a header not yet patched.
qint64 wav_tenths(const QString &path)
{
    unsigned char header[44];
    if (path.isEmpty())
        return -1;
    const int fd = open(encode_file_name(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t got = pread(fd, header, sizeof header, 0);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof header))
        return -1;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0)
        return -1;
    const uint32_t bytes_per_second = little_endian32(header + 28);
    const uint32_t data = little_endian32(header + 40);
    if (bytes_per_second == 0 || data == 0xFFFFFFFF)
        return -1;
    return static_cast<qint64>(data) * 10 / bytes_per_second;
}

// "m:ss.t" of tenths of a second.
QString clock_text(qint64 tenths)
{
    return QStringLiteral("%1:%2.%3").arg(tenths / 600).arg(tenths / 10 % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

// Where an interrupted conversion stopped and what its file keeps. A run that could not be
// stopped goes on writing until the program ends, so its file is removed instead.
void report_interruption(const conversion &job, const run_watch &watch, const made_file &made)
{
    const QString input = QFileInfo(job.input).fileName();
    const QString path = output_path(job.output);
    if (!watch.stoppable) {
        remove_output(job, made);
        print_error(QStringLiteral("interrupted at %1 of %2; the engine cannot stop a conversion with two "
                                   "option words, so %3 was removed")
                        .arg(clock_text(qint64{watch.seconds} * 10), input, job.output));
        return;
    }
    qint64 tenths = writes_to_stdout(job) ? -1 : wav_tenths(path);
    if (tenths < 0)
        tenths = qint64{watch.seconds} * 10;
    const QString holder = writes_to_stdout(job) ? QStringLiteral("standard output") : path;
    print_error(QStringLiteral("interrupted at %1 of %2; %3 holds the first %4.%5 s")
                    .arg(clock_text(tenths), input, holder)
                    .arg(tenths / 10)
                    .arg(tenths % 10));
}

// What is checked here is that audio was decoded and a file came out; the engine's lines
// say why not.
bool conversion_succeeded(const conversion &job, const settings &how, const QStringList &kept, const made_file &made)
{
    QString failure;
    const qint32 outcome = engine_command(QStringLiteral("bresult"));
    if (outcome == RUN_NO_AUDIO && how.starts_late)
        failure = QStringLiteral("%1: No audio could be decoded from the input file").arg(job.input);
    else if (outcome == RUN_NO_AUDIO)
        failure = QStringLiteral("%1: No audio could be decoded from the input file: not MPEG audio").arg(job.input);
    else if (outcome == RUN_OUTPUT_FAILED)
        failure = QStringLiteral("%1: The output file could not be written: %2")
                      .arg(job.output, QString::fromLocal8Bit(std::strerror(engine_command(QStringLiteral("bresulterrno")))));
    else if (const QString path = output_path(job.output);
             !path.isEmpty() && !writes_to_stdout(job) && regular_file_size(path) <= 0)
        failure = QStringLiteral("%1: conversion to %2 failed").arg(job.input, job.output);
    if (failure.isEmpty())
        return true;
    print_error(failure);
    for (const QString &line : kept)
        write_text(error_stream(), QStringLiteral("  %1\n").arg(line));
    remove_output(job, made);
    return false;
}

// Converts one file whose output was made; answers false when it failed.
// watch.interrupted tells of an interruption.
bool run_conversion(const conversion &job, const settings &how, const made_file &made, run_watch &watch)
{
    LoadEngine(false);
    const qint32 previous_position = engine_command(QStringLiteral("posicao"));
    // The engine follows close in a conversion only when told to; the run has room for the
    // word unless the options took both of theirs.
    QStringList words = how.engine_options;
    watch.stoppable = words.size() < ENGINE_OPTION_SLOTS;
    if (watch.stoppable)
        words.append(QStringLiteral("--tty-control"));
    if (!engine_start_run(job.input, job.output, words, false)) {
        remove_output(job, made);
        return false;
    }
    QStringList kept;
    follow_run(job, how, previous_position, kept, watch);
    if (watch.interrupted != 0) {
        report_interruption(job, watch, made);
        return false;
    }
    return conversion_succeeded(job, how, kept, made);
}

// A bridge error (the engine cannot be put in place or loaded) ends the whole program, which
// reports it; the output made for this file goes first.
bool convert_one(const conversion &job, const settings &how, run_watch &watch)
{
    if (!FileIsReadable(job.input)) {
        print_error(QStringLiteral("cannot read %1").arg(job.input));
        return false;
    }
    made_file made;
    if (!output_writable(job, made))
        return false;
    if (made.regular)
        report_line(how, QStringLiteral("made %1 %2").arg(made.device).arg(made.inode));
    try {
        return run_conversion(job, how, made, watch);
    } catch (...) {
        remove_output(job, made);
        throw;
    }
}

int convert_all(const QList<conversion> &jobs, settings how)
{
    const engine_log_capture capture;
    how.progress = is_terminal(error_stream());
    interrupting_signal = 0;
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::caught, [](int number) { interrupting_signal = number; });
    bool all_done = true;
    run_watch watch;
    for (const conversion &job : jobs) {
        QCoreApplication::processEvents();   // a signal that came between two runs
        if (interrupting_signal != 0) {
            watch.interrupted = interrupting_signal;
            print_error(QStringLiteral("interrupted before %1").arg(job.input));
            break;
        }
        all_done = convert_one(job, how, watch) && all_done;
        if (watch.interrupted != 0)
            break;
        // A fresh engine for each file: the dither's state one file leaves would change the
        // next file's bytes, which then would differ from a conversion of it alone (or -j N).
        if (bridge().EngineLoaded && !engine_busy())
            UnloadEngine();
    }
    if (bridge().EngineLoaded && !engine_busy())
        UnloadEngine();
    if (watch.interrupted != 0)
        return EXIT_INTERRUPTED;
    return all_done ? EXIT_OK : EXIT_FAILED;
}

// The conversions the words ask for, or a usage error in error.
QList<conversion> jobs_of(const QCommandLineParser &parser, QString &error)
{
    const QStringList operands = parser.positionalArguments();
    QList<conversion> jobs;
    if (parser.isSet(QStringLiteral("to"))) {
        if (operands.isEmpty())
            error = QStringLiteral("convert --to needs a folder and at least one file");
        const QDir folder(parser.value(QStringLiteral("to")));
        for (const QString &input : operands)
            jobs.append({input, folder.filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".wav"))});
    } else if (operands.size() != 2) {
        error = operands.size() < 2 ? QStringLiteral("convert needs an input and an output")
                                    : QStringLiteral("convert takes one input and one output, not \"%1\"")
                                          .arg(operands.mid(2).join(QLatin1Char(' ')));
    } else {
        jobs.append({operands.at(0), operands.at(1)});
    }
    for (const conversion &job : jobs) {
        if (!error.isEmpty())
            break;
        if (!output_type_known(job.output))
            error = QStringLiteral("unknown output type for \"%1\": give it a known extension or a type, "
                                   "as in wav:%1")
                        .arg(job.output);
        else if (same_file(job.input, output_path(job.output)))
            error = QStringLiteral("%1: The input file is the same as the output").arg(job.input);
    }
    return error.isEmpty() ? jobs : QList<conversion>{};
}

// Files converted at once: -j N, by default one per core; 0 with error set for an unusable N.
int jobs_wanted(const QCommandLineParser &parser, QString &error)
{
    if (!parser.isSet(QStringLiteral("jobs")))
        return std::max(QThread::idealThreadCount(), 1);
    bool number = false;
    const int jobs = parser.value(QStringLiteral("jobs")).toInt(&number);
    if (!number || jobs < 1)
        error = QStringLiteral("--jobs needs a number of files at once from 1, not \"%1\"")
                    .arg(parser.value(QStringLiteral("jobs")));
    return error.isEmpty() ? jobs : 0;
}

// The options a batch's processes get: the engine options as given (each process packs them
// as this one did) and --verbose.
QStringList process_option_words(const QCommandLineParser &parser, const settings &how)
{
    QStringList words;
    for (const QCommandLineOption &option : engine_option_declarations()) {
        const QString name = option.names().constLast();
        if (!parser.isSet(name))
            continue;
        words.append(option.valueName().isEmpty() ? QStringLiteral("--") + name
                                                  : QStringLiteral("--%1=%2").arg(name, parser.value(name)));
    }
    if (how.verbose)
        words.append(QStringLiteral("--verbose"));
    if (parser.isSet(QStringLiteral("no-gapless")))
        words.append(QStringLiteral("--no-gapless"));
    return words;
}

void declare_options(QCommandLineParser &parser)
{
    parser.addOptions(engine_option_declarations());
    parser.addOption(QCommandLineOption(QStringLiteral("to"), QStringLiteral("Write DIR/<name>.wav for each FILE."),
                                        QStringLiteral("DIR")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
                                        QStringLiteral("Convert N files at once (default: one per core)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                        QStringLiteral("Show the engine's own lines.")));
    parser.addOption(QCommandLineOption(QStringLiteral("no-gapless"),
                                        QStringLiteral("Keep the encoder delay and padding and the decoder's delay.")));
    QCommandLineOption report(QString::fromLatin1(BATCH_REPORT_OPTION), QStringLiteral("Report to a batch."));
    report.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(report);
}

}   // namespace

int run_convert(const QStringList &words)
{
    QCommandLineParser parser;
    declare_options(parser);
    if (const int code = parse_command_line(parser, help, words); code >= 0)
        return code;
    settings how;
    how.verbose = parser.isSet(QStringLiteral("verbose"));
    how.starts_late = parser.isSet(QStringLiteral("start"));
    how.report = parser.isSet(QString::fromLatin1(BATCH_REPORT_OPTION));
    QString error;
    const bool gapless = !parser.isSet(QStringLiteral("no-gapless"));
    if (!engine_options_pack(parser, gapless, how.engine_options, error))
        return command_usage_error(help, error);
    const int jobs = jobs_wanted(parser, error);
    if (!error.isEmpty())
        return command_usage_error(help, error);
    const QList<conversion> conversions = jobs_of(parser, error);
    if (!error.isEmpty())
        return command_usage_error(help, error);
    if (parser.isSet(QStringLiteral("to"))) {
        const QString folder = parser.value(QStringLiteral("to"));
        if (const int reason = make_folders(encode_file_name(folder)); reason != 0) {
            print_error(QStringLiteral("cannot make the folder %1: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(reason))));
            return EXIT_FAILED;
        }
    }
    if (jobs > 1 && conversions.size() > 1 && !how.report) {
        QList<batch_file> files;
        for (const conversion &job : conversions)
            files.append({job.input, job.output});
        return convert_in_processes(files, process_option_words(parser, how), jobs);
    }
    return convert_all(conversions, how);
}
