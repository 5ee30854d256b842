// tests/support/not_mpeg.h
// Files that are not MPEG audio, made into a test's folder: PCM WAV (a quiet tone, whose
// samples near zero are full of bytes that look like frame headers, and noise), FLAC and Ogg
// Vorbis when sox is at hand, a PNG picture, text and random bytes.
#pragma once

#include <string>
#include <vector>

struct not_mpeg_file {
    std::string name;   // what it is, for the test's trace
    std::string path;   // empty when no tool here can make it (the row is skipped)
};

// Makes the files in folder (which must exist) and answers them.
std::vector<not_mpeg_file> make_not_mpeg_files(const std::string &folder);

// A RIFF/WAVE file of format_tag around data: 1 for PCM with the given layout, 0x55 for an
// MP3 stream.
std::vector<unsigned char> riff_wave(unsigned int format_tag, unsigned int channels, unsigned int rate,
                                     unsigned int bits, const std::vector<unsigned char> &data);
