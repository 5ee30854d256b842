// apps/doviv3/conversion_target.cpp
#include "apps/doviv3/conversion_target.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "apps/doviv3/console.h"
#include "control/doviv3_file_names.h"

const char *type_word(output_kind kind)
{
    // This is the word for the engine's "type:" prefix. SND is spelled "au", and the device and
    // unknown kinds have no word.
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

const char *extension_of(output_kind kind)
{
    // WAV, NULL and any other kind fall through to ".wav"; CDDA takes ".cdr".
    switch (kind) {
    case OUTPUT_KIND_AIFF: return ".aiff";
    case OUTPUT_KIND_SND: return ".au";
    case OUTPUT_KIND_RAW: return ".raw";
    case OUTPUT_KIND_CDDA: return ".cdr";
    default: break;
    }
    return ".wav";
}

output_kind output_kind_and_path(const QString &name, QString &path)
{
    const QByteArray bytes = encode_file_name(name);
    const char *rest = bytes.constData();
    output_kind kind = output_kind_of(&rest);
    // output_kind_of may have moved rest, so it goes back to the whole name before the kind is
    // read from the path itself.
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
    // A null output writes no file, so its path is cleared, and output_writable opens nothing for
    // it.
    if (job.kind == OUTPUT_KIND_NULL)
        job.path.clear();
    return job;
}

bool writes_to_stdout(const conversion &job)
{
    return job.path == QLatin1String("-");
}

bool output_type_known(const conversion &job)
{
    return job.kind != OUTPUT_KIND_UNKNOWN && job.kind != OUTPUT_KIND_DEVICE;
}

bool same_file(const QString &input, const QString &output)
{
    struct stat in_status, out_status;
    if (stat(encode_file_name(input).constData(), &in_status) != 0)
        return false;
    // For "-" the test is made against what standard output is open on, so redirecting the output
    // onto the input is caught. An output that does not exist yet never counts as the same file.
    const int result = output == QLatin1String("-") ? fstat(STDOUT_FILENO, &out_status)
                                                    : stat(encode_file_name(output).constData(), &out_status);
    return result == 0 && in_status.st_dev == out_status.st_dev && in_status.st_ino == out_status.st_ino;
}

bool output_writable(const conversion &job, output_file &out)
{
    // Reset first, so a job that needs no file carries no earlier file's state in out.
    out = output_file{};
    if (job.path.isEmpty() || writes_to_stdout(job))
        return true;
    if (!output_open(out, encode_file_name(job.path))) {
        print_error(QStringLiteral("cannot write %1: %2").arg(job.output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

QString engine_output(const conversion &job, const output_file &out)
{
    QString path = job.path;
    // An opened output gives the engine output_engine_path instead of the job's path. Otherwise
    // the job's path is used, e.g. WAV to standard output becomes "wav:-".
    if (out.file >= 0)
        path = decode_file_name(output_engine_path(out));
    return QString::fromLatin1(type_word(job.kind)) + QLatin1Char(':') + path;
}

qint64 held_file_size(const output_file &out)
{
    struct stat status;
    // The answer is -1 when no file is held or fstat fails. A size of 0 or less makes
    // conversion_succeeded report a failure.
    if (out.file < 0 || fstat(out.file, &status) != 0)
        return -1;
    return status.st_size;
}

int make_folders(const QByteArray &path)
{
    if (path.isEmpty())
        return 0;   // the current folder
    // Each prefix up to a slash is made in turn, and the search starts past index 0 so a leading
    // "/" gives no empty part: "a/b/c" makes "a", "a/b", then "a/b/c". An existing entry passes
    // only if stat shows a folder, and the answer is 0 or an errno value.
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
