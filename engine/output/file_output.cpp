// engine/output/file_output.cpp
#include "engine/output/file_output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/output/output.h"

namespace {

// stdio's own buffer is one file-system block (4 KiB), which makes a conversion one write
// call per block: a larger one takes a tenth of a second's audio at a time. One file is
// written at a time (one run, one output), so the buffer is the module's.
constexpr std::size_t FILE_BUFFER_BYTES = 256 * 1024;
char file_buffer[FILE_BUFFER_BYTES];

bool is_regular_file(std::FILE *file)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_pipe_or_socket(std::FILE *file)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// A write to a file opened for appending lands at its end whatever the seek before it.
bool is_appending(std::FILE *file)
{
    int flags = fcntl(fileno(file), F_GETFL);
    return flags == -1 || (flags & O_APPEND) != 0;
}

// A write to a pipe whose reader has gone raises SIGPIPE, and one past the process's file size
// limit SIGXFSZ; the default action of both ends the whole process: the host, not only this
// run. The signal is held back on this thread for the write and, when the write raised it,
// taken before the mask is put back; the write then fails with EPIPE or EFBIG like any other.
// Only a stream can raise the one and only a limited process the other, so a regular file
// without a limit pays nothing.
struct write_signal_hold {
    sigset_t held;
    bool active;
    sigset_t was_pending;    // a held signal that was not ours is left alone
    sigset_t previous;

    explicit write_signal_hold(const file_output &out) : active(out.is_stream || out.size_limited)
    {
        if (!active)
            return;
        sigemptyset(&held);
        if (out.is_stream)
            sigaddset(&held, SIGPIPE);
        if (out.size_limited)
            sigaddset(&held, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
        sigpending(&was_pending);
    }

    ~write_signal_hold()
    {
        if (!active)
            return;
        for (int number : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&held, number) == 1 && sigismember(&was_pending, number) == 0 && pending(number)) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, number);
                const timespec at_once{};
                sigtimedwait(&one, nullptr, &at_once);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    write_signal_hold(const write_signal_hold &) = delete;
    write_signal_hold &operator=(const write_signal_hold &) = delete;

    static bool pending(int number)
    {
        sigset_t set;
        return sigpending(&set) == 0 && sigismember(&set, number) == 1;
    }
};

bool file_size_is_limited()
{
    rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Records a failure of call with the current errno (the first one is kept) and answers -1.
int file_failure(file_output &out, const char *call)
{
    int error = errno != 0 ? errno : EIO;
    if (!out.failed) {
        out.failed = true;
        out.error = error;
    }
    output_error_text = call;
    output_write_errno = error;
    return -1;
}

// After a failure what is still buffered is dropped: it could not be written, and a later
// flush (at close) must not add bytes behind the header's back.
void drop_buffered(file_output &out)
{
    if (out.failed && out.file != nullptr)
        __fpurge(out.file);
}

}   // namespace

int file_open(file_output &out, const char *path)
{
    out = file_output{};
    if (path == nullptr || std::strcmp(path, "-") == 0) {
        out.file = stdout;
        out.is_stdout = true;
        out.origin = std::ftell(stdout);
        out.seekable = out.origin >= 0 && is_regular_file(stdout) && !is_appending(stdout);
        if (!out.seekable)
            out.origin = 0;
        out.is_stream = is_pipe_or_socket(stdout);
        out.size_limited = file_size_is_limited();
        return 0;
    }
    out.file = std::fopen(path, "wb");
    if (out.file == nullptr) {
        output_error_text = ":";
        return -1;
    }
    std::setvbuf(out.file, file_buffer, _IOFBF, sizeof file_buffer);
    // A named pipe or a terminal is streamed to like standard output; a device that seeks
    // (/dev/full) is patched, and its failure reported.
    out.seekable = lseek(fileno(out.file), 0, SEEK_CUR) != -1;
    out.is_stream = is_pipe_or_socket(out.file);
    out.size_limited = file_size_is_limited();
    return 0;
}

int file_write(file_output &out, const void *bytes, std::size_t count)
{
    if (out.failed) {
        errno = out.error;
        return file_failure(out, ":fwrite");
    }
    if (count == 0)
        return 0;
    write_signal_hold hold(out);
    if (std::fwrite(bytes, 1, count, out.file) != count) {
        file_failure(out, ":fwrite");
        drop_buffered(out);
        return -1;
    }
    return 0;
}

long file_tell(const file_output &out)
{
    long at = std::ftell(out.file);
    return at < 0 ? at : at - out.origin;
}

bool file_can_patch(const file_output &out) { return out.seekable; }

int file_patch(file_output &out, long offset, const unsigned char (&bytes)[4])
{
    errno = 0;
    if (pwrite(fileno(out.file), bytes, sizeof bytes, out.origin + offset) != static_cast<ssize_t>(sizeof bytes))
        return file_failure(out, ":pwrite");
    return 0;
}

long file_settle(file_output &out)
{
    {
        write_signal_hold hold(out);
        if (!out.failed && std::fflush(out.file) != 0)
            file_failure(out, ":fflush");
    }
    drop_buffered(out);
    if (out.failed) {
        // A finish that fails for an earlier write says so, with that write's reason.
        output_write_errno = out.error;
        if (output_error_text == nullptr)
            output_error_text = ":fwrite";
    }
    struct stat status;
    if (!file_can_patch(out) || fstat(fileno(out.file), &status) == -1 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<long>(status.st_size) - out.origin;
}

int file_close(file_output &out)
{
    if (out.file == nullptr)
        return 0;
    int result = 0;
    {
        write_signal_hold hold(out);
        if (out.is_stdout) {
            if (!out.failed && std::fflush(out.file) != 0)
                result = file_failure(out, ":fflush");
            drop_buffered(out);
        } else if (std::fclose(out.file) != 0) {
            result = file_failure(out, ":fclose");
        }
    }
    out.file = nullptr;
    return result;
}

int file_play(file_output &out, pcm_encoder encoder, unsigned int channels, const output_request &request,
              unsigned long &data_length)
{
    if (encoder == nullptr) {
        output_error_text = "audio sent before its format";
        return -1;
    }
    const mad_fixed_t *left = request.play.samples[0];
    const mad_fixed_t *right = request.play.samples[1];
    if (channels == 2 && right == nullptr)
        right = left;
    if (channels == 1)
        right = nullptr;
    if (left == nullptr)
        return 0;

    unsigned char block[WRITER_BLOCK_BYTES];
    for (unsigned int done = 0; done < request.play.sample_count;) {
        unsigned int count = std::min(request.play.sample_count - done, WRITER_BLOCK_FRAMES);
        unsigned int bytes = encoder(block, count, left + done, right != nullptr ? right + done : nullptr,
                                     request.play.mode, request.play.stats, request.play.dither);
        if (file_write(out, block, bytes) == -1)
            return -1;
        data_length += bytes;
        done += count;
    }
    return 0;
}

int file_finish(file_output &out)
{
    file_settle(out);
    int result = out.failed ? -1 : 0;
    return file_close(out) == -1 ? -1 : result;
}
