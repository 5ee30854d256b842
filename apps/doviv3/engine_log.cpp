// apps/doviv3/engine_log.cpp
#include "apps/doviv3/engine_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>

#include "control/doviv3_file_names.h"

namespace {

struct engine_log_state {
    int saved_stderr = -1;          // the terminal's descriptor 2, while capturing
    int read_end = -1;
    std::FILE *console = nullptr;   // a stream on saved_stderr
    QByteArray partial;             // the start of a line not yet ended
};

engine_log_state capture;

}   // namespace

bool engine_log_start()
{
    if (capture.read_end >= 0)
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == -1)
        return false;
    std::fflush(stderr);
    capture.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    capture.console = capture.saved_stderr >= 0 ? fdopen(capture.saved_stderr, "w") : nullptr;
    // The engine's writes must never block on a full pipe: the playback thread would stop.
    // Lines beyond what the pipe holds between two reads are lost instead.
    if (capture.console == nullptr || dup2(ends[1], STDERR_FILENO) == -1) {
        if (capture.console != nullptr)
            std::fclose(capture.console);
        else if (capture.saved_stderr >= 0)
            close(capture.saved_stderr);
        close(ends[0]);
        close(ends[1]);
        capture = engine_log_state{};
        return false;
    }
    close(ends[1]);
    capture.read_end = ends[0];
    return true;
}

QStringList engine_log_take()
{
    if (capture.read_end < 0)
        return {};
    char bytes[4096];
    for (ssize_t got; (got = read(capture.read_end, bytes, sizeof bytes)) > 0;)
        capture.partial.append(bytes, got);
    QStringList lines;
    for (qsizetype end; (end = capture.partial.indexOf('\n')) >= 0;) {
        lines.append(decode_file_name(capture.partial.left(end)));   // the file names in them kept whole
        capture.partial.remove(0, end + 1);
    }
    return lines;
}

void engine_log_stop()
{
    if (capture.read_end < 0)
        return;
    std::fflush(stderr);
    std::fflush(capture.console);
    dup2(capture.saved_stderr, STDERR_FILENO);
    std::fclose(capture.console);   // closes saved_stderr
    close(capture.read_end);
    capture = engine_log_state{};
}

int engine_log_descriptor()
{
    return capture.read_end;
}

std::FILE *engine_log_console()
{
    return capture.console != nullptr ? capture.console : stderr;
}
