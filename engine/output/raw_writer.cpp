// engine/output/raw_writer.cpp
// Headerless PCM, little-endian signed (unsigned for 8 bits).
#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

struct raw_writer {
    file_output out;
    unsigned int channels;
    pcm_encoder encoder;
};

raw_writer raw;

int raw_config(output_request &request)
{
    // Whole bytes only: the low three bits are dropped.
    unsigned int bits = request.config.bits & ~7u;
    if (bits == 0)
        bits = 16;
    if (bits > 32)
        bits = 32;
    raw.encoder = bits == 8 ? pcm_unsigned8 : bits == 16 ? pcm_signed16le : bits == 24 ? pcm_signed24le : pcm_signed32le;
    raw.channels = request.config.channels == 1 ? 1 : 2;
    request.config.channels = raw.channels;
    request.config.bits = bits;
    return 0;
}

int raw_play(const output_request &request)
{
    if (raw.encoder == nullptr) {
        output_error_text = "audio sent before its format";
        return -1;
    }
    unsigned long written = 0;
    return file_write_samples(raw.out, raw.encoder, raw.channels, request, written) == -1 ? -1 : 0;
}

int raw_finish()
{
    int result = 0;
    file_settle(raw.out);
    if (raw.out.failed)
        result = -1;
    if (file_close(raw.out) == -1)
        result = -1;
    return result;
}

}   // namespace

int raw_output(output_request &request)
{
    output_error_text = nullptr;
    switch (request.command) {
    case OUTPUT_INIT:
        raw = raw_writer{};
        return file_open(raw.out, request.init.path);
    case OUTPUT_CONFIG: return raw_config(request);
    case OUTPUT_PLAY: return raw_play(request);
    case OUTPUT_FINISH: return raw_finish();
    default: return 0;
    }
}
