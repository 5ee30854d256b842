// tests/support/fixture_manifest.h
// What the fixture script encoded into each fixture (tests/fixtures/fixtures.tsv).
#pragma once

#include <string>
#include <vector>

struct fixture_info {
    std::string file;
    int layer;          // 1, 2 or 3
    int samplerate;     // Hz
    int mode;           // libmad channel mode of the last frame
    int bitrate;        // kbit/s of the last frame
    int frames;         // audio frames, a Xing or Info frame not counted
    int seconds;        // whole seconds of the audio frames
    int vbr;            // 1 when a Xing header with a frame count leads the stream
    int tag_bytes;      // ID3v2 tag at the start
};

std::vector<fixture_info> fixture_manifest();

// Length in bytes of the MPEG frame whose header starts at bytes[offset], 0 when none does.
unsigned int mpeg_frame_length(const std::vector<unsigned char> &bytes, std::size_t offset);
