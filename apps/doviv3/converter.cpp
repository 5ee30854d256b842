// apps/doviv3/converter.cpp
#include "apps/doviv3/converter.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/engine_options.h"
#include "apps/doviv3/engine_run.h"
#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "engine/output/output_names.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 50ms;
constexpr int BAR_WIDTH = 30;
constexpr qint32 RUN_NO_AUDIO = 1;   // the engine's "bresult" for a run that decoded nothing

const command_help help{
    "convert",
    QStringLiteral("usage: doviv3 convert [OPTIONS] IN OUT\n"
                   "       doviv3 convert [OPTIONS] --to DIR FILE...\n"),
    QStringLiteral("Converts IN to OUT, or each FILE to DIR/<name>.wav. OUT's type comes from its extension\n"
                   "(.wav .aiff .aif .au .snd .raw .pcm .cdr) or a type before it (wav: aiff: au: snd: raw:\n"
                   "pcm: cdda: null:); \"-\" as the path writes to standard output (wav:-). The engine options\n"
                   "below take two words on the engine's command line at most; flags share one (-dmq).\n")};

struct conversion {
    QString input;
    QString output;
};

struct settings {
    QStringList engine_options;   // packed, at most ENGINE_OPTION_SLOTS words
    bool verbose = false;         // show the engine's own lines
    bool progress = false;        // draw a progress bar (standard error is a terminal)
};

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
bool output_writable(const conversion &job)
{
    const QString path = output_path(job.output);
    if (path.isEmpty() || writes_to_stdout(job))
        return true;
    const int fd = open(encode_file_name(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        print_error(QStringLiteral("cannot write %1: %2").arg(job.output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    close(fd);
    return true;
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
// read: it counts only once it has moved.
void follow_run(const conversion &job, const settings &how, qint32 previous_position, QStringList &kept)
{
    const QString name = QFileInfo(job.input).fileName();
    const qint64 size = regular_file_size(job.input);
    bool moved = false;
    while (engine_busy()) {
        take_engine_lines(how, kept);
        const qint32 position = engine_command(QStringLiteral("posicao"));
        moved = moved || position != previous_position;
        if (how.progress && size > 0)
            show_progress(name, moved ? static_cast<int>(std::min<qint64>(position, size) * 100 / size) : 0);
        std::this_thread::sleep_for(POLL_STEP);
    }
    take_engine_lines(how, kept);
    if (how.progress) {
        show_progress(name, 100);
        write_text(error_stream(), QStringLiteral("\n"));
    }
}

void remove_output(const conversion &job)
{
    const QString path = output_path(job.output);
    if (!path.isEmpty() && !writes_to_stdout(job) && regular_file_size(path) >= 0)
        unlink(encode_file_name(path).constData());
}

// What is checked here is that audio was decoded and a file came out; the engine's lines
// say why not.
bool conversion_succeeded(const conversion &job, const QStringList &kept)
{
    QString failure;
    if (engine_command(QStringLiteral("bresult")) == RUN_NO_AUDIO)
        failure = QStringLiteral("%1: No audio could be decoded from the input file").arg(job.input);
    else if (const QString path = output_path(job.output);
             !path.isEmpty() && !writes_to_stdout(job) && regular_file_size(path) <= 0)
        failure = QStringLiteral("%1: conversion to %2 failed").arg(job.input, job.output);
    if (failure.isEmpty())
        return true;
    print_error(failure);
    for (const QString &line : kept)
        write_text(error_stream(), QStringLiteral("  %1\n").arg(line));
    remove_output(job);
    return false;
}

bool run_conversion(const conversion &job, const settings &how)
{
    LoadEngine(false);
    const qint32 previous_position = engine_command(QStringLiteral("posicao"));
    if (!engine_start_run(job.input, job.output, how.engine_options, false)) {
        remove_output(job);
        return false;
    }
    QStringList kept;
    follow_run(job, how, previous_position, kept);
    return conversion_succeeded(job, kept);
}

// A bridge error (the engine cannot be put in place or loaded) ends the whole program, which
// reports it; the output made for this file goes first.
bool convert_one(const conversion &job, const settings &how)
{
    if (!FileIsReadable(job.input)) {
        print_error(QStringLiteral("cannot read %1").arg(job.input));
        return false;
    }
    if (!output_writable(job))
        return false;
    try {
        return run_conversion(job, how);
    } catch (...) {
        remove_output(job);
        throw;
    }
}

int convert_all(const QList<conversion> &jobs, settings how)
{
    const engine_log_capture capture;
    how.progress = is_terminal(error_stream());
    bool all_done = true;
    for (const conversion &job : jobs)
        all_done = convert_one(job, how) && all_done;
    if (bridge().EngineLoaded && !engine_busy())
        UnloadEngine();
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

}   // namespace

int run_convert(const QStringList &words)
{
    QCommandLineParser parser;
    parser.addOptions(engine_option_declarations());
    parser.addOption(QCommandLineOption(QStringLiteral("to"), QStringLiteral("Write DIR/<name>.wav for each FILE."),
                                        QStringLiteral("DIR")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                        QStringLiteral("Show the engine's own lines.")));
    if (const int code = parse_command_line(parser, help, words); code >= 0)
        return code;
    settings how;
    how.verbose = parser.isSet(QStringLiteral("verbose"));
    QString error;
    if (!engine_options_pack(parser, how.engine_options, error))
        return command_usage_error(help, error);
    const QList<conversion> jobs = jobs_of(parser, error);
    if (!error.isEmpty())
        return command_usage_error(help, error);
    return convert_all(jobs, how);
}
