// bench/mad_input.h
// The input side shared by the two libmad programs of the benchmark: the file fed to libmad's
// synchronous decoder in reads of 40000 bytes, the unfinished frame kept at the front of the
// buffer, and MAD_BUFFER_GUARD zero bytes after the last read so the last frame decodes; the
// same work the engine's input callback does, so the programs differ from it only in output.
#pragma once

#include <cerrno>
#include <cstring>

#include <mad.h>
#include <unistd.h>

constexpr unsigned long INPUT_BYTES = 40000;

struct mad_input {
    int fd;
    bool at_end;
    unsigned long length;
    unsigned char data[INPUT_BYTES + MAD_BUFFER_GUARD];
};

inline mad_flow feed_input(void *data, mad_stream *stream)
{
    auto &input = *static_cast<mad_input *>(data);
    if (input.at_end)
        return MAD_FLOW_STOP;
    if (stream->next_frame != nullptr) {
        auto keep = static_cast<unsigned long>(input.data + input.length - stream->next_frame);
        input.length = keep < INPUT_BYTES ? keep : 0;
        std::memmove(input.data, stream->next_frame, input.length);
    }
    ssize_t count;
    do
        count = read(input.fd, input.data + input.length, INPUT_BYTES - input.length);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return MAD_FLOW_BREAK;
    if (count == 0) {
        input.at_end = true;
        std::memset(input.data + input.length, 0, MAD_BUFFER_GUARD);
        input.length += MAD_BUFFER_GUARD;
    }
    input.length += static_cast<unsigned long>(count);
    mad_stream_buffer(stream, input.data, input.length);
    return MAD_FLOW_CONTINUE;
}

// Decode errors are passed over, as the engine passes them over.
inline mad_flow pass_error(void *, mad_stream *, mad_frame *) { return MAD_FLOW_CONTINUE; }
