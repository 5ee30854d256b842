// apps/doviv3/conversion_run.cpp
#include "apps/doviv3/conversion_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/engine_options.h"
#include "apps/doviv3/terminal_mode.h"
#include "control/doviv3_conversion.h"

namespace {

// The progress is drawn, and a signal noticed, this often at least (ms); the run's end is
// seen at once.
constexpr int POLL_STEP_MS = 50;
constexpr int BAR_WIDTH = 30;
constexpr int EXIT_INTERRUPTED = 130;     // as a shell reports a program ended by Ctrl-C

// How a run that was followed to its end went on the way.
struct run_watch {
    int interrupted = 0;          // the signal that asked the conversions to stop; 0 none
    bool stoppable = false;       // the run follows the engine's close request
    qint32 seconds = 0;           // the engine's last word on the time converted (s)
};

// Set from the event loop when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives.
int interrupting_signal = 0;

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

// Follows the run until it ends, drawing the progress from the input read on a terminal.
// An interruption closes a run that follows close, which then ends with its file's header
// patched; one that does not is left at once.
void follow_run(const conversion &job, const DOVIV3Conversion &run, const settings &how, QStringList &kept,
                run_watch &watch)
{
    const QString name = QFileInfo(job.input).fileName();
    const qint64 size = regular_file_size(job.input);
    bool closing = false;
    for (DOVIV3Conversion::Progress now = run.progress(); now.running; now = run.progress()) {
        take_engine_lines(how, kept);
        watch.seconds = now.seconds;
        report_line(how, QStringLiteral("at %1 %2").arg(now.inputBytes).arg(now.seconds));
        // All of the input read is not yet a file converted (a start past the end reads it all
        // and decodes nothing): the whole bar waits for the run's outcome, below.
        if (how.progress && size > 0 && !closing)
            show_progress(name, static_cast<int>(std::min<qint64>(now.inputBytes, size) * 99 / size));
        run.waitEnded(POLL_STEP_MS, POLL_STEP_MS);   // wakes as the run ends
        QCoreApplication::processEvents();   // the signal watcher's notice
        if (interrupting_signal != 0 && !closing) {
            watch.interrupted = interrupting_signal;
            if (!watch.stoppable)
                break;
            run.close();
            closing = true;
        }
    }
    take_engine_lines(how, kept);
    if (how.progress) {
        // The whole bar only for a file that was converted; a failure says why below it.
        if (watch.interrupted == 0 && run.outcome() == DOVIV3Conversion::Converted)
            show_progress(name, 100);
        write_text(error_stream(), QStringLiteral("\n"));
    }
}

// "m:ss.t" of tenths of a second.
QString clock_text(qint64 tenths)
{
    return QStringLiteral("%1:%2.%3").arg(tenths / 600).arg(tenths / 10 % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

// Where an interrupted conversion stopped and what its file keeps: the file, its header
// patched to what it holds, takes its name. A run that could not be stopped goes on writing
// until the program ends, so its file is dropped instead, and what was there stays.
void report_interruption(const conversion &job, const DOVIV3Conversion &run, const run_watch &watch,
                         output_file &out)
{
    const QString input = QFileInfo(job.input).fileName();
    if (!watch.stoppable) {
        output_discard(out);
        print_error(QStringLiteral("interrupted at %1 of %2; the engine cannot stop a conversion with two "
                                   "option words, so %3 was not written")
                        .arg(clock_text(qint64{watch.seconds} * 10), input, job.output));
        return;
    }
    const qint64 tenths = run.writtenMs() / 100;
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
bool conversion_succeeded(const conversion &job, const DOVIV3Conversion &run, const settings &how,
                          const QStringList &kept, output_file &out)
{
    QString failure;
    const DOVIV3Conversion::Outcome outcome = run.outcome();
    if (outcome == DOVIV3Conversion::NoAudio && how.starts_late)
        failure = QStringLiteral("%1: No audio could be decoded from the input file").arg(job.input);
    else if (outcome == DOVIV3Conversion::NoAudio)
        failure = QStringLiteral("%1: No audio could be decoded from the input file: not MPEG audio").arg(job.input);
    else if (outcome == DOVIV3Conversion::OutputFailed)
        failure = QStringLiteral("%1: The output file could not be written: %2")
                      .arg(job.output, QString::fromLocal8Bit(std::strerror(run.outcomeErrno())));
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
    // The engine follows close in a conversion only when told to; the run has room for the
    // word unless the options took both of theirs.
    QStringList words = how.engine_options;
    watch.stoppable = words.size() < ENGINE_OPTION_SLOTS;
    if (watch.stoppable)
        words.append(QStringLiteral("--tty-control"));
    const DOVIV3Conversion run = DOVIV3Conversion::start(job.input, engine_output(job, out), words);
    if (run.run() == 0) {
        print_refusal(run, job.input);
        output_discard(out);
        return false;
    }
    QStringList kept;
    follow_run(job, run, how, kept, watch);
    if (watch.interrupted != 0) {
        report_interruption(job, run, watch, out);
        return false;
    }
    return conversion_succeeded(job, run, how, kept, out);
}

// A control's error (the engine cannot be put in place or loaded) ends the whole program,
// which reports it; the output made for this file goes first.
bool convert_one(const conversion &job, const settings &how, run_watch &watch)
{
    if (!DOVIV3Conversion::inputReadable(job.input)) {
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

}   // namespace

void print_refusal(const DOVIV3Conversion &run, const QString &input)
{
    switch (run.refusal()) {
    case DOVIV3Conversion::InputUnreadable: print_error(QStringLiteral("cannot read %1").arg(input)); break;
    case DOVIV3Conversion::EngineBusy: print_error(QStringLiteral("the engine is busy")); break;
    default: print_error(QStringLiteral("%1: the engine refused to start").arg(input)); break;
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
    DOVIV3Conversion::releaseEngine();
    if (watch.interrupted != 0)
        return EXIT_INTERRUPTED;
    return all_done ? EXIT_OK : EXIT_FAILED;
}
