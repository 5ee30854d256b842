// apps/doviv3/converter.cpp
#include "apps/doviv3/converter.h"

#include <cerrno>
#include <csignal>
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
#include "apps/doviv3/output_file.h"
#include "apps/doviv3/terminal_mode.h"
#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "engine/shared/engine_constants.h"
#include "engine/shared/output_names.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 50ms;
constexpr int BAR_WIDTH = 30;
constexpr int EXIT_INTERRUPTED = 130;     // as a shell reports a program ended by Ctrl-C

const command_help help{
    "convert",
    QStringLiteral("usage: doviv3 convert [OPTIONS] IN OUT\n"
                   "       doviv3 convert [OPTIONS] [-j N] --to DIR FILE...\n"),
    QStringLiteral("Converts IN to OUT, or each FILE to DIR/<name>.wav (--to aiff:DIR: DIR/<name>.aiff). OUT's\n"
                   "type comes from its extension (.wav .aiff .aif .au .snd .raw .pcm .cdr) or a type before it\n"
                   "(wav: aiff: au: snd: raw: pcm: cdda: null:); a colon after anything else is part of the\n"
                   "name. \"-\" as the path writes to standard output (wav:-). A file is written under a\n"
                   "temporary name and takes its own when complete: a failure leaves what was there.\n"
                   "Two FILEs of one base name are refused. .au and .snd files are always 8-bit \u00b5-law,\n"
                   "whatever -b says. With --to, -j N converts N files at once, each in a process of its\n"
                   "own, under one progress line (by default as many as there are cores); each file gets\n"
                   "the same bytes as when converted alone. The engine options below take two words on\n"
                   "the engine's command line at most; flags share one (-dmq).\n"
                   "A conversion is gapless: the encoder delay and padding that a LAME tag gives, and the\n"
                   "decoder's delay of 529 samples, are left out; --no-gapless keeps every decoded sample.\n")};

struct conversion {
    QString input;
    QString output;               // as the user named it, for what is said about it
    output_kind kind = OUTPUT_KIND_UNKNOWN;
    QString path;                 // where it goes: "-" standard output; empty for none
};

struct settings {
    QStringList engine_options;   // packed, at most ENGINE_OPTION_SLOTS words
    bool starts_late = false;     // a start time was given, which may lie past the end
    bool verbose = false;         // show the engine's own lines
    bool progress = false;        // draw a progress bar (standard error is a terminal)
    bool report = false;          // tell a batch's parent the progress (batch_conversion.h)
};

// How a run that was followed to its end went on the way.
struct run_watch {
    int interrupted = 0;          // the signal that asked the conversions to stop; 0 none
    bool stoppable = false;       // the run follows the engine's close request
    qint32 seconds = 0;           // the engine's last word on the time converted (s)
};

// Set from the event loop when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives.
int interrupting_signal = 0;

// The type word the engine is given for a kind of output, so that what follows it is taken
// whole as the path, colons and all.
const char *type_word(output_kind kind)
{
    switch (kind) {
    case OUTPUT_KIND_WAV: return "wav";
    case OUTPUT_KIND_AIFF: return "aiff";
    case OUTPUT_KIND_SND: return "au";
    case OUTPUT_KIND_RAW: return "raw";
    case OUTPUT_KIND_CDDA: return "cdda";
    case OUTPUT_KIND_NULL: return "null";
    case OUTPUT_KIND_DEVICE:
    case OUTPUT_KIND_UNKNOWN: break;
    }
    return "";
}

// The extension a folder's files get for a kind of output.
const char *extension_of(output_kind kind)
{
    switch (kind) {
    case OUTPUT_KIND_AIFF: return ".aiff";
    case OUTPUT_KIND_SND: return ".au";
    case OUTPUT_KIND_RAW: return ".raw";
    case OUTPUT_KIND_CDDA: return ".cdr";
    default: break;
    }
    return ".wav";
}

// The kind of output a name asks for and its path. A colon is a type's only after a known
// type ("aiff:out"); otherwise it belongs to the name ("Track 01: Intro.wav").
output_kind output_kind_and_path(const QString &name, QString &path)
{
    const QByteArray bytes = encode_file_name(name);
    const char *rest = bytes.constData();
    output_kind kind = output_kind_of(&rest);
    if (kind == OUTPUT_KIND_UNKNOWN && bytes.contains(':')) {
        rest = bytes.constData();
        kind = output_kind_of_path(rest);
    }
    path = decode_file_name(QByteArray(rest));
    return kind;
}

conversion conversion_of(const QString &input, const QString &output)
{
    conversion job{input, output, OUTPUT_KIND_UNKNOWN, {}};
    job.kind = output_kind_and_path(output, job.path);
    if (job.kind == OUTPUT_KIND_NULL)
        job.path.clear();
    return job;
}

bool writes_to_stdout(const conversion &job)
{
    return job.path == QLatin1String("-");
}

// An output the engine does not know as a file type would make it play the file aloud.
bool output_type_known(const conversion &job)
{
    return job.kind != OUTPUT_KIND_UNKNOWN && job.kind != OUTPUT_KIND_DEVICE;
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

// Opens the output now, so a path that cannot be written fails before the engine starts.
bool output_writable(const conversion &job, output_file &out)
{
    out = output_file{};
    if (job.path.isEmpty() || writes_to_stdout(job))
        return true;
    if (!output_open(out, encode_file_name(job.path))) {
        print_error(QStringLiteral("cannot write %1: %2").arg(job.output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// The output argument of the engine's run: the type, then the path, or the descriptor held.
QString engine_output(const conversion &job, const output_file &out)
{
    QString path = job.path;
    if (out.file >= 0)
        path = decode_file_name(output_engine_path(out));
    return QString::fromLatin1(type_word(job.kind)) + QLatin1Char(':') + path;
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

qint64 held_file_size(const output_file &out)
{
    struct stat status;
    if (out.file < 0 || fstat(out.file, &status) != 0)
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

uint32_t little_endian32(const unsigned char *bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Tenths of a second of audio a WAV file's header says it holds; -1 for another kind of
// output, or a header not yet patched.
qint64 wav_tenths(const output_file &out)
{
    unsigned char header[44];
    if (out.file < 0)
        return -1;
    const ssize_t got = pread(out.file, header, sizeof header, 0);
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

// Where an interrupted conversion stopped and what its file keeps: the file, its header
// patched to what it holds, takes its name. A run that could not be stopped goes on writing
// until the program ends, so its file is dropped instead, and what was there stays.
void report_interruption(const conversion &job, const run_watch &watch, output_file &out)
{
    const QString input = QFileInfo(job.input).fileName();
    if (!watch.stoppable) {
        output_discard(out);
        print_error(QStringLiteral("interrupted at %1 of %2; the engine cannot stop a conversion with two "
                                   "option words, so %3 was not written")
                        .arg(clock_text(qint64{watch.seconds} * 10), input, job.output));
        return;
    }
    qint64 tenths = wav_tenths(out);
    if (tenths < 0)
        tenths = qint64{watch.seconds} * 10;
    if (!output_commit(out)) {
        print_error(QStringLiteral("interrupted at %1 of %2; %3 could not take its name: %4")
                        .arg(clock_text(tenths), input, job.path, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    const QString holder = writes_to_stdout(job) ? QStringLiteral("standard output") : job.path;
    print_error(QStringLiteral("interrupted at %1 of %2; %3 holds the first %4.%5 s")
                    .arg(clock_text(tenths), input, holder)
                    .arg(tenths / 10)
                    .arg(tenths % 10));
}

// What is checked here is that audio was decoded and a file came out; the engine's lines
// say why not.
bool conversion_succeeded(const conversion &job, const settings &how, const QStringList &kept, output_file &out)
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
    else if (output_staged(out) && held_file_size(out) <= 0)
        failure = QStringLiteral("%1: conversion to %2 failed").arg(job.input, job.output);
    else if (!output_commit(out))
        failure = QStringLiteral("%1: %2 could not take its name: %3")
                      .arg(job.input, job.path, QString::fromLocal8Bit(std::strerror(errno)));
    if (failure.isEmpty())
        return true;
    print_error(failure);
    for (const QString &line : kept)
        write_text(error_stream(), QStringLiteral("  %1\n").arg(line));
    output_discard(out);
    return false;
}

// Converts one file whose output was made; answers false when it failed.
// watch.interrupted tells of an interruption.
bool run_conversion(const conversion &job, const settings &how, output_file &out, run_watch &watch)
{
    LoadEngine(false);
    const qint32 previous_position = engine_command(QStringLiteral("posicao"));
    // The engine follows close in a conversion only when told to; the run has room for the
    // word unless the options took both of theirs.
    QStringList words = how.engine_options;
    watch.stoppable = words.size() < ENGINE_OPTION_SLOTS;
    if (watch.stoppable)
        words.append(QStringLiteral("--tty-control"));
    if (!engine_start_run(job.input, engine_output(job, out), words, false)) {
        output_discard(out);
        return false;
    }
    QStringList kept;
    follow_run(job, how, previous_position, kept, watch);
    if (watch.interrupted != 0) {
        report_interruption(job, watch, out);
        return false;
    }
    return conversion_succeeded(job, how, kept, out);
}

// A bridge error (the engine cannot be put in place or loaded) ends the whole program, which
// reports it; the output made for this file goes first.
bool convert_one(const conversion &job, const settings &how, run_watch &watch)
{
    if (!FileIsReadable(job.input)) {
        print_error(QStringLiteral("cannot read %1").arg(job.input));
        return false;
    }
    output_file out;
    if (!output_writable(job, out))
        return false;
    if (output_staged(out))
        report_line(how, QStringLiteral("made %1 %2 %3")
                             .arg(out.device)
                             .arg(out.inode)
                             .arg(QString::fromLatin1(out.staged_path.toPercentEncoding())));
    try {
        const bool converted = run_conversion(job, how, out, watch);
        output_close(out);
        return converted;
    } catch (...) {
        output_discard(out);
        output_close(out);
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
    }
    if (bridge().EngineLoaded && !engine_busy())
        UnloadEngine();
    if (watch.interrupted != 0)
        return EXIT_INTERRUPTED;
    return all_done ? EXIT_OK : EXIT_FAILED;
}

// The folder of --to DIR and the kind of the files written there: WAV, unless DIR begins
// with a known type ("aiff:out"). Any other colon belongs to the folder's name.
output_kind folder_kind_and_path(const QString &word, QString &folder)
{
    output_kind kind = output_kind_and_path(word, folder);
    if (!word.contains(QLatin1Char(':')) || folder == word)
        return OUTPUT_KIND_WAV;
    return kind;
}

QList<conversion> folder_jobs(const QCommandLineParser &parser, QString &error)
{
    QString folder;
    const output_kind kind = folder_kind_and_path(parser.value(QStringLiteral("to")), folder);
    const QDir dir(folder);
    QList<conversion> jobs;
    for (const QString &input : parser.positionalArguments()) {
        const QString path = dir.filePath(QFileInfo(input).completeBaseName() + QLatin1String(extension_of(kind)));
        jobs.append({input, path, kind, kind == OUTPUT_KIND_NULL ? QString() : path});
    }
    if (jobs.isEmpty())
        error = QStringLiteral("convert --to needs a folder and at least one file");
    return jobs;
}

// Two inputs of one base name would be written to one file, the second over the first: such
// a batch is refused before anything is converted, with a line for each name taken twice.
bool outputs_collide(const QList<conversion> &jobs)
{
    QHash<QString, QStringList> inputs;   // of each output path
    QStringList order;
    for (const conversion &job : jobs) {
        if (job.path.isEmpty())
            continue;
        if (!inputs.contains(job.path))
            order.append(job.path);
        inputs[job.path].append(job.input);
    }
    bool collide = false;
    for (const QString &path : order) {
        const QStringList &same = inputs.value(path);
        if (same.size() < 2)
            continue;
        collide = true;
        print_error(QStringLiteral("%1 and %2 would both be written to %3; convert them in separate runs, "
                                   "or into separate folders")
                        .arg(same.mid(0, same.size() - 1).join(QStringLiteral(", ")), same.constLast(), path));
    }
    return collide;
}

// The conversions the words ask for, or a usage error in error.
QList<conversion> jobs_of(const QCommandLineParser &parser, QString &error)
{
    const QStringList operands = parser.positionalArguments();
    QList<conversion> jobs;
    if (parser.isSet(QStringLiteral("to"))) {
        jobs = folder_jobs(parser, error);
    } else if (operands.size() != 2) {
        error = operands.size() < 2 ? QStringLiteral("convert needs an input and an output")
                                    : QStringLiteral("convert takes one input and one output, not \"%1\"")
                                          .arg(operands.mid(2).join(QLatin1Char(' ')));
    } else {
        jobs.append(conversion_of(operands.at(0), operands.at(1)));
    }
    for (const conversion &job : jobs) {
        if (!error.isEmpty())
            break;
        if (!output_type_known(job))
            error = QStringLiteral("unknown output type for \"%1\": give it a known extension or a type, "
                                   "as in wav:%1")
                        .arg(job.output);
        else if (same_file(job.input, job.path))
            error = QStringLiteral("%1: The input file is the same as the output").arg(job.input);
    }
    return error.isEmpty() ? jobs : QList<conversion>{};
}

// The output word a batch's process is given: the path alone when its extension says its
// type, else the type before it.
QString process_output_word(const conversion &job)
{
    if (job.kind != OUTPUT_KIND_NULL && !job.path.contains(QLatin1Char(':')))
        return job.path;
    return QString::fromLatin1(type_word(job.kind)) + QLatin1Char(':') + job.path;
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
    // The progress and the error lines may go to a pipe whose reader has gone (a batch's
    // parent killed, "2>&1 | head"): a write there fails, and the conversions go on to their
    // end instead of leaving files cut short. The engine's own outputs report EPIPE as ever.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (outputs_collide(conversions))
        return EXIT_USAGE;
    if (QString folder; parser.isSet(QStringLiteral("to")) &&
                        folder_kind_and_path(parser.value(QStringLiteral("to")), folder) != OUTPUT_KIND_NULL) {
        if (const int reason = make_folders(encode_file_name(folder)); reason != 0) {
            print_error(QStringLiteral("cannot make the folder %1: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(reason))));
            return EXIT_FAILED;
        }
    }
    if (jobs > 1 && conversions.size() > 1 && !how.report) {
        QList<batch_file> files;
        for (const conversion &job : conversions)
            files.append({job.input, process_output_word(job)});
        return convert_in_processes(files, process_option_words(parser, how), jobs);
    }
    return convert_all(conversions, how);
}
