// engine/output/snd_writer.cpp
// Sun audio: a 24-byte big-endian header and 8-bit µ-law samples; the data size is patched
// at finish.
#include <cstring>

#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

constexpr uint32_t SND_MAGIC = 0x2E736E64;   // ".snd"
constexpr uint32_t SND_HEADER_BYTES = 24;
constexpr uint32_t SND_MULAW = 1;

struct snd_writer {
    file_output out;
    bool configured;
    unsigned int channels;
    unsigned int rate;            // Hz
    unsigned long data_length;    // bytes of samples
};

snd_writer snd;

int snd_config(output_request &request)
{
    // The header is written only on the first config. Later configs get the first format echoed
    // back.
    if (!snd.configured) {
        snd.configured = true;
        snd.channels = request.config.channels == 1 ? 1 : 2;
        snd.rate = request.config.rate;
        unsigned char header[SND_HEADER_BYTES];
        put_be32(header, SND_MAGIC);
        put_be32(header + 4, SND_HEADER_BYTES);
        // The data size is not known until finish, which patches these 4 bytes at offset 8.
        put_be32(header + 8, 0xFFFFFFFF);
        put_be32(header + 12, SND_MULAW);
        put_be32(header + 16, snd.rate);
        put_be32(header + 20, snd.channels);
        if (file_write(snd.out, header, sizeof header) == -1)
            return -1;
    }
    // The sample depth is always 8 bits, for µ-law, whatever depth was asked for.
    request.config = {snd.channels, snd.rate, 8};
    return 0;
}

int snd_finish()
{
    int result = 0;
    // A run that was never configured still gets a header, for stereo at 44100 Hz.
    if (!snd.configured) {
        output_request request = output_request_make(OUTPUT_CONFIG);
        request.config = {2, 44100, 0};
        result = snd_config(request);
    }
    long size = file_settle(snd.out);
    if (snd.out.failed) {
        result = -1;
        // After a failed write, the data size comes from what reached the file. A size of 1024
        // gives 1000 bytes, and any size up to 24 gives 0.
        if (size >= 0)
            snd.data_length = size > static_cast<long>(SND_HEADER_BYTES) ? static_cast<unsigned long>(size) - SND_HEADER_BYTES : 0;
    }
    // The size is patched even after a failure, so the header matches what the file holds.
    if (file_can_patch(snd.out)) {
        unsigned char value[4];
        put_be32(value, static_cast<uint32_t>(snd.data_length));
        if (file_patch(snd.out, 8, value) == -1)
            result = -1;
    }
    if (file_close(snd.out) == -1)
        result = -1;
    return result;
}

}   // namespace

int snd_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT:
        // Resetting makes `configured` false, so the next config writes a fresh header.
        snd = snd_writer{};
        return file_open(snd.out, request.init.path);
    case OUTPUT_CONFIG: return snd_config(request);
    case OUTPUT_PLAY:
        return file_play(snd.out, snd.configured ? pcm_mulaw : nullptr, snd.channels, request, snd.data_length);
    case OUTPUT_FINISH: return snd_finish();
    default: return 0;
    }
}
