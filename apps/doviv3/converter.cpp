// apps/doviv3/converter.cpp
// The command line of "doviv3 convert": its options, the conversions they ask for and the
// checks made before any of them starts; then this process converts them (conversion_run.h),
// or a batch of processes does (batch_conversion.h).
#include "apps/doviv3/converter.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include "apps/doviv3/batch_conversion.h"
#include "apps/doviv3/console.h"
#include "apps/doviv3/conversion_run.h"
#include "apps/doviv3/conversion_target.h"
#include "apps/doviv3/engine_options.h"
#include "control/doviv3_file_names.h"

namespace {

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
