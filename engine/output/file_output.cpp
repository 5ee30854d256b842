// engine/output/file_output.cpp
#include "engine/output/file_output.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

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

// A write to a file opened for appending lands at its end whatever the seek before it.
bool is_appending(std::FILE *file)
{
    int flags = fcntl(fileno(file), F_GETFL);
    return flags == -1 || (flags & O_APPEND) != 0;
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
        return 0;
    }
    out.file = std::fopen(path, "wb");
    if (out.file == nullptr) {
        output_error_text = ":";
        return -1;
    }
    std::setvbuf(out.file, file_buffer, _IOFBF, sizeof file_buffer);
    return 0;
}

int file_write(file_output &out, const void *bytes, std::size_t count)
{
    if (count != 0 && std::fwrite(bytes, 1, count, out.file) != count) {
        out.failed = true;
        output_error_text = ":fwrite";
        return -1;
    }
    return 0;
}

long file_tell(const file_output &out)
{
    long at = std::ftell(out.file);
    return at < 0 ? at : at - out.origin;
}

bool file_can_patch(const file_output &out) { return !out.is_stdout || out.seekable; }

int file_patch(file_output &out, long offset, const unsigned char (&bytes)[4])
{
    if (std::fseek(out.file, out.origin + offset, SEEK_SET) == -1) {
        output_error_text = ":fseek";
        return -1;
    }
    if (std::fwrite(bytes, 1, 4, out.file) != 4) {
        output_error_text = ":fwrite";
        return -1;
    }
    if (std::fseek(out.file, 0, SEEK_END) == -1) {
        output_error_text = ":fseek";
        return -1;
    }
    return 0;
}

long file_settle(file_output &out)
{
    if (std::fflush(out.file) != 0 && !out.failed) {
        out.failed = true;
        output_error_text = ":fflush";
    }
    struct stat status;
    if (!file_can_patch(out) || fstat(fileno(out.file), &status) == -1 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<long>(status.st_size) - out.origin;
}

int file_close(file_output &out)
{
    int result = 0;
    if (!out.is_stdout && out.file != nullptr && std::fclose(out.file) != 0) {
        output_error_text = ":fclose";
        result = -1;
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
                                     request.play.mode, request.play.stats);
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
