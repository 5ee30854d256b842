// bench/mad_decode.cpp
// The floor of a conversion: libmad decodes and synthesises a file and the PCM is thrown
// away. Prints the sample frames decoded.
//   bench_mad_decode FILE
#include <cstdio>

#include <fcntl.h>

#include "bench/mad_input.h"

namespace {

unsigned long frames_decoded;

mad_flow discard_output(void *, const mad_header *, mad_pcm *pcm)
{
    frames_decoded += pcm->length;
    return MAD_FLOW_CONTINUE;
}

mad_input input;

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    input.fd = open(argv[1], O_RDONLY);
    if (input.fd == -1) {
        std::perror(argv[1]);
        return 1;
    }
    mad_decoder decoder;
    mad_decoder_init(&decoder, &input, feed_input, nullptr, nullptr, discard_output, pass_error, nullptr);
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    close(input.fd);
    std::printf("%lu sample frames\n", frames_decoded);
    return result == 0 ? 0 : 1;
}
