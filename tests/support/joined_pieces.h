// tests/support/joined_pieces.h
// Two files that a listener hears as one: a sine sweep (16-bit stereo) cut in two at a
// sample that is no frame boundary, each piece encoded with lame (which writes its delay and
// padding into its Info frame). What a gapless player gives of them is the two pieces' gapless
// conversions put end to end. Made at first use with sox and lame into the build tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct joined_pieces {
    std::string first, second;          // the MP3 files; empty when sox or lame failed
    std::vector<int32_t> first_pcm;     // the engine's gapless conversion of each (-dg), 16-bit
    std::vector<int32_t> second_pcm;    // interleaved
    long first_rate = 0, second_rate = 0;
    std::vector<int32_t> joined() const;   // first_pcm then second_pcm
};

// name: a folder of the build tree's "joins" for this pair; the pieces last first_ms and
// second_ms, at first_rate and second_rate (a second rate unlike the first resamples the
// second piece of the sweep).
joined_pieces make_joined_pieces(const std::string &name, long first_ms, long second_ms, long first_rate,
                                 long second_rate);

// A file in the pair's folder that holds no MPEG audio (a WAV file given an .mp3 name).
std::string not_mpeg_piece(const std::string &name);

// Where the recording heard (48 kHz stereo) departs from expected: the index in expected of
// the first sample, from 100 ms into the stream on (a new stream's first milliseconds may be
// missed), that differs by more than tolerance, or that the recording ended before; -1 when
// it holds all of expected from there. -2 when the stream's start was not found at all.
long first_departure(const std::vector<int32_t> &heard, const std::vector<int32_t> &expected, int32_t tolerance);
