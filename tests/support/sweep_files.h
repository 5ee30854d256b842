// tests/support/sweep_files.h
// A 120 s MP3 at 48 kHz stereo whose bitrate is low for its first minute (a sine sweep) and
// high for its second (noise), so a share of its bytes is far from the same share of its
// time. Made at first use with sox and lame into the build tree, once for every test program.
#pragma once

#include <string>
#include <vector>

inline constexpr long SWEEP_SECONDS = 120;

enum class sweep_kind {
    seek_table,   // VBR with a Xing header and its seek table (lame's default)
    no_table,     // VBR without any header frame (lame -t)
};

// Path of the file; empty when sox or lame is missing or failed (the test then skips).
std::string sweep_mp3(sweep_kind kind);

// The frames of an MPEG-1 layer III file as their headers give them, from its first frame
// header on (lame writes no tag before it).
struct sweep_frame {
    unsigned long long offset;   // bytes from the start of the file
    unsigned int kbps;
};
std::vector<sweep_frame> sweep_frames(const std::string &path);
