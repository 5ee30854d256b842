// apps/doviv3/converter.cpp
#include "apps/doviv3/converter.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "apps/doviv3/console.h"
#include "bridge/dll_interface2.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 50ms;
constexpr auto STOP_WAIT_LIMIT = 5s;
constexpr int BAR_WIDTH = 30;
// The engine's run takes five argument slots: program, IN, -oOUT and two more.
constexpr qsizetype MAX_OPTIONS = 2;

struct conversion {
    QString input;
    QString output;
    QStringList options;   // at most MAX_OPTIONS engine options
};

qint32 engine_command(const QString &command)
{
    return CallEngineStrings(command, QStringLiteral("test"), QStringLiteral("argumento--1"),
                             QStringLiteral("argumento--2"));
}

bool engine_busy()
{
    return engine_command(QStringLiteral("bstatus")) != 0;
}

// The path part of an output name: a leading "type:" of 2 to 5 letters is the engine's
// output type, not part of the path. Empty for the types that write no file.
QString output_path(const QString &output)
{
    static const QRegularExpression type_prefix(QStringLiteral("^([A-Za-z]{2,5}):"));
    const QRegularExpressionMatch match = type_prefix.match(output);
    if (!match.hasMatch())
        return output;
    const QString type = match.captured(1).toLower();
    if (type == QLatin1String("null") || type == QLatin1String("nul"))
        return {};
    return output.mid(match.capturedLength(0));
}

// Creates (or truncates) the output now, so a path that cannot be written fails before the
// engine starts.
bool output_writable(const QString &output)
{
    const QString path = output_path(output);
    if (path.isEmpty())
        return true;
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        print_error(QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    close(fd);
    return true;
}

bool wait_until_idle()
{
    const QDeadlineTimer deadline(STOP_WAIT_LIMIT);
    while (engine_busy()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}

bool start_engine(const conversion &job)
{
    LoadEngine(false);
    engine_command(QStringLiteral("bclose"));
    if (!wait_until_idle()) {
        print_error(QStringLiteral("the engine is busy"));
        return false;
    }
    CallEngineValues(QStringLiteral("setcontrolplayer"), 0, 0, 0);
    CallEngineStrings(QStringLiteral("test1"), job.input, QStringLiteral("-o") + job.output,
                      job.options.value(0, QStringLiteral("argumento--2")));
    CallEngineStrings(QStringLiteral("test2"), job.options.value(1, QStringLiteral("argumento--3")),
                      QStringLiteral("no1"), QStringLiteral("no2"));
    if (CallEngineValues(QStringLiteral("test3"), 3 + static_cast<qint32>(job.options.size()), 0, 0) == 0) {
        print_error(QStringLiteral("%1: the engine refused to start").arg(job.input));
        return false;
    }
    return true;
}

void show_progress(const QString &name, int percent)
{
    write_text(stderr, QStringLiteral("\r%1 %2 %3%").arg(name, progress_bar(percent, BAR_WIDTH)).arg(percent, 3));
}

// Polls the run until it ends, drawing the progress from the input position on a terminal.
void follow_run(const conversion &job, bool progress)
{
    const QString name = QFileInfo(job.input).fileName();
    const qint64 size = QFileInfo(job.input).size();
    while (engine_busy()) {
        if (progress && size > 0)
            show_progress(name, static_cast<int>(qint64(engine_command(QStringLiteral("posicao"))) * 100 / size));
        std::this_thread::sleep_for(POLL_STEP);
    }
    if (progress) {
        show_progress(name, 100);
        write_text(stderr, QStringLiteral("\n"));
    }
}

// The engine reports its own failures on stderr; what is checked here is that a file came out.
bool output_written(const conversion &job)
{
    const QString path = output_path(job.output);
    if (path.isEmpty() || QFileInfo(path).size() > 0)
        return true;
    print_error(QStringLiteral("%1: conversion to %2 failed").arg(job.input, job.output));
    return false;
}

bool convert_one(const conversion &job, bool progress)
{
    if (!FileIsReadable(job.input)) {
        print_error(QStringLiteral("cannot read %1").arg(job.input));
        return false;
    }
    if (!output_writable(job.output) || !start_engine(job))
        return false;
    follow_run(job, progress);
    return output_written(job);
}

int convert_all(const QList<conversion> &jobs)
{
    const bool progress = is_terminal(stderr);
    bool all_done = true;
    for (const conversion &job : jobs)
        all_done = convert_one(job, progress) && all_done;
    if (bridge().EngineLoaded && !engine_busy())
        UnloadEngine();
    return all_done ? EXIT_OK : EXIT_FAILED;
}

int convert_to_folder(const QStringList &args)
{
    if (args.size() < 3) {
        return usage_error(QStringLiteral("convert --to needs a folder and at least one file"));
    }
    const QDir folder(args.at(1));
    QList<conversion> jobs;
    for (const QString &input : args.mid(2))
        jobs.append({input, folder.filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".wav")), {}});
    return convert_all(jobs);
}

}   // namespace

int run_convert(const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--to"))
        return convert_to_folder(args);
    if (args.size() < 2) {
        return usage_error(QStringLiteral("convert needs an input and an output"));
    }
    if (args.size() - 2 > MAX_OPTIONS) {
        print_error(QStringLiteral("convert takes at most %1 engine options").arg(MAX_OPTIONS));
        return EXIT_USAGE;
    }
    return convert_all({{args.at(0), args.at(1), args.mid(2)}});
}
