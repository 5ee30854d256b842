// tests/support/wav_file.h
// Reading RIFF/WAVE files back, and comparing decoded sample streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_file {
    bool valid = false;
    uint32_t riff_length = 0;
    uint16_t format_tag = 0;       // 1 PCM, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    uint32_t data_length = 0;      // as the header says
    std::vector<unsigned char> data;   // the data chunk's bytes as found in the file
    std::size_t file_size = 0;
};

wav_file wav_read(const std::string &path);

// Expects a RIFF file's sizes to agree with each other and with the file: RIFF length =
// file - 8, data chunk = 44-byte header + data + pad, whole sample frames.
void expect_consistent_sizes(const wav_file &wav);

// Signed samples of a data chunk of 8 (unsigned), 16, 24 or 32-bit little-endian PCM,
// interleaved as stored. 32-bit samples are taken at 24-bit resolution.
std::vector<int32_t> wav_samples(const wav_file &wav);

// One channel of interleaved samples.
std::vector<int32_t> channel_of(const std::vector<int32_t> &samples, unsigned int channels, unsigned int channel);

// Raw signed 16-bit little-endian samples.
std::vector<int32_t> s16_samples(const std::vector<unsigned char> &bytes);

struct difference {
    double rms = 0;            // in units of the samples
    int32_t max = 0;
    std::size_t compared = 0;
    std::size_t differing = 0;
};

// Compares a and b over their common length, b shifted by offset samples (b[i + offset]).
difference compare_samples(const std::vector<int32_t> &a, const std::vector<int32_t> &b, long offset = 0,
                           std::size_t limit = SIZE_MAX);

// Runs a shell command; answers its exit status.
int run_command(const std::string &command);
