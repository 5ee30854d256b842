// engine/output/file_output.h
// What the file writers share: opening the destination (a path, or standard output for
// none or "-"), writing blocks, patching header fields in place, closing. Each routine
// answers 0, or -1 with output_error_text naming the failing call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct file_output {
    std::FILE *file;       // the destination, or none when closed
    bool is_stdout;        // standard output is never closed, and patched only when seekable
    bool seekable;         // standard output is a regular file the header can be patched in
    bool is_stream;        // a pipe or a socket: a write after its reader has gone raises SIGPIPE
    bool size_limited;     // the process has a file size limit: a write past it raises SIGXFSZ
    bool failed;           // a write failed: what the file holds is less than was sent, and
                           // nothing more is written but the header patch
    int error;             // errno of the first failure; 0 none
    long origin;           // where this output begins in the file: standard output may begin
                           // past what the shell or the host wrote before
};

int file_open(file_output &out, const char *path);
// Writes into the stream's buffer. After the first failure nothing more is written and every
// write answers -1.
int file_write(file_output &out, const void *bytes, std::size_t count);
// The offset the next write goes to, counted from the start of this output.
long file_tell(const file_output &out);
// Whether the header can be patched at finish: a named file always is (a failed patch is
// reported); standard output only when it is a regular file not opened for appending, as a
// pipe or a terminal is streamed to and a header written there stays as it was.
bool file_can_patch(const file_output &out);
// Writes the four bytes at offset (from the start of this output) straight to the file, past
// the stream's buffer; call it after file_settle. It is made after a failed write too: a
// header that describes what landed needs no new space in the file.
int file_patch(file_output &out, long offset, const unsigned char (&bytes)[4]);
// Flushes what is buffered; after a failure, drops what could not be written. Answers the
// bytes this output has put in the file, or -1 when unknown.
long file_settle(file_output &out);
int file_close(file_output &out);

inline void put_le16(unsigned char *to, uint32_t v) { to[0] = v & 0xFF; to[1] = (v >> 8) & 0xFF; }
inline void put_le32(unsigned char *to, uint32_t v) { put_le16(to, v); put_le16(to + 2, v >> 16); }
inline void put_be16(unsigned char *to, uint32_t v) { to[0] = (v >> 8) & 0xFF; to[1] = v & 0xFF; }
inline void put_be32(unsigned char *to, uint32_t v) { put_be16(to, v >> 16); put_be16(to + 2, v); }

#include "engine/output/pcm.h"

// Largest block a writer encodes at once: 3456 sample frames of 2 channels of 4 bytes.
inline constexpr unsigned int WRITER_BLOCK_FRAMES = 3456;
inline constexpr unsigned int WRITER_BLOCK_BYTES = WRITER_BLOCK_FRAMES * 2 * 4;

// The play command of a file writer: encodes the request for a file of the given channel
// count and writes it, block by block, adding the bytes written to data_length. A request
// with fewer channels than the file has its one channel written to both; one with more has
// its second channel left out, so the data always matches the header. No encoder means the
// format was never configured.
int file_play(file_output &out, pcm_encoder encoder, unsigned int channels, const output_request &request,
              unsigned long &data_length);

// The finish of a writer without a header to patch: flush, close, and answer -1 when
// anything failed on the way.
int file_finish(file_output &out);
