// engine/output/raw_writer.cpp
// Headerless PCM, little-endian signed (unsigned for 8 bits).
#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

struct raw_writer {
    file_output out;
    unsigned int channels;
    pcm_encoder encoder;            // none until the first config
    unsigned long data_length;      // bytes written
};

raw_writer raw;

int raw_config(output_request &request)
{
    // The depth written back below is the one the encoder uses, so the caller sends samples of
    // that depth.
    unsigned int bits = pcm_whole_byte_depth(request.config.bits);
    raw.encoder = pcm_little_endian_encoder(bits);
    // Any count other than one is written as stereo: a request for 6 channels comes back as 2.
    raw.channels = request.config.channels == 1 ? 1 : 2;
    request.config.channels = raw.channels;
    request.config.bits = bits;
    return 0;
}

}   // namespace

int raw_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT:
        // Clearing the state drops the last run's byte count and encoder before the new file is
        // opened.
        raw = raw_writer{};
        return file_open(raw.out, request.init.path);
    case OUTPUT_CONFIG: return raw_config(request);
    case OUTPUT_PLAY: return file_play(raw.out, raw.encoder, raw.channels, request, raw.data_length);
    case OUTPUT_FINISH: return file_finish(raw.out);
    default: return 0;
    }
}
