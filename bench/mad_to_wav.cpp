// bench/mad_to_wav.cpp
// A plain MP3-to-WAV converter over libmad, the yardstick for the engine's conversion: each
// synthesised frame is rounded (or rounded with triangular dither of ±1 step, no noise
// shaping) to 16 bits, clipped, and written through stdio; the header's sizes are patched at
// the end. The file keeps the first frame's channels and rate.
//   bench_mad_to_wav round|dither FILE OUT.wav
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "bench/mad_input.h"

namespace {

constexpr int SHIFT = MAD_F_FRACBITS + 1 - 16;   // 28 fraction bits to 16-bit samples
constexpr int32_t STEP_MASK = (1 << SHIFT) - 1;

struct converter {
    mad_input input;
    std::FILE *out;
    bool dither;
    uint32_t random;
    unsigned int channels;   // 0 until the first frame
    unsigned int rate;
    unsigned long data_bytes;
    unsigned char block[1152 * 2 * 2];
};

converter conv;

inline int32_t clip(int64_t v)
{
    if (v >= MAD_F_ONE)
        return MAD_F_ONE - 1;
    return v < -MAD_F_ONE ? -MAD_F_ONE : static_cast<int32_t>(v);
}

inline int32_t round_sample(mad_fixed_t sample)
{
    return clip(int64_t{sample} + (1 << (SHIFT - 1))) >> SHIFT;
}

// Triangular noise: the difference of two successive generator outputs, each one step wide.
inline int32_t dither_sample(mad_fixed_t sample)
{
    uint32_t next = conv.random * 1664525u + 1013904223u;
    int32_t noise = static_cast<int32_t>(next & STEP_MASK) - static_cast<int32_t>(conv.random & STEP_MASK);
    conv.random = next;
    return clip(int64_t{sample} + (1 << (SHIFT - 1)) + noise) >> SHIFT;
}

inline void put16(unsigned char *p, int32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(unsigned char *p, uint32_t v)
{
    put16(p, static_cast<int32_t>(v & 0xFFFF));
    put16(p + 2, static_cast<int32_t>(v >> 16));
}

void write_header()
{
    unsigned char header[44];
    unsigned int align = conv.channels * 2;
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, static_cast<uint32_t>(36 + conv.data_bytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, static_cast<int32_t>(conv.channels));
    put32(header + 24, conv.rate);
    put32(header + 28, conv.rate * align);
    put16(header + 32, static_cast<int32_t>(align));
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, static_cast<uint32_t>(conv.data_bytes));
    std::fwrite(header, 1, sizeof header, conv.out);
}

mad_flow write_frame(void *, const mad_header *, mad_pcm *pcm)
{
    if (conv.channels == 0) {
        conv.channels = pcm->channels;
        conv.rate = pcm->samplerate;
        write_header();
    }
    const mad_fixed_t *left = pcm->samples[0];
    const mad_fixed_t *right = pcm->samples[pcm->channels == 2 ? 1 : 0];
    unsigned char *p = conv.block;
    for (unsigned int i = 0; i < pcm->length; ++i) {
        put16(p, conv.dither ? dither_sample(left[i]) : round_sample(left[i]));
        p += 2;
        if (conv.channels == 2) {
            put16(p, conv.dither ? dither_sample(right[i]) : round_sample(right[i]));
            p += 2;
        }
    }
    auto bytes = static_cast<std::size_t>(p - conv.block);
    if (std::fwrite(conv.block, 1, bytes, conv.out) != bytes)
        return MAD_FLOW_BREAK;
    conv.data_bytes += bytes;
    return MAD_FLOW_CONTINUE;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "round") != 0 && std::strcmp(argv[1], "dither") != 0)) {
        std::fprintf(stderr, "usage: %s round|dither FILE OUT.wav\n", argv[0]);
        return 2;
    }
    conv.dither = std::strcmp(argv[1], "dither") == 0;
    conv.input.fd = open(argv[2], O_RDONLY);
    conv.out = std::fopen(argv[3], "wb");
    if (conv.input.fd == -1 || conv.out == nullptr) {
        std::perror(conv.input.fd == -1 ? argv[2] : argv[3]);
        return 1;
    }
    mad_decoder decoder;
    mad_decoder_init(&decoder, &conv.input, feed_input, nullptr, nullptr, write_frame, pass_error, nullptr);
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    close(conv.input.fd);
    if (conv.channels != 0 && std::fseek(conv.out, 0, SEEK_SET) == 0)
        write_header();
    if (std::fclose(conv.out) != 0)
        result = -1;
    return result == 0 ? 0 : 1;
}
