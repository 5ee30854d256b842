// tests/support/sound_monitor.h
// What the test sound server heard: its null sink's monitor recorded with parec, at the
// sink's own rate and channel count (48 kHz stereo), so a 48 kHz stereo stream is recorded
// sample for sample as the engine converted it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// True when the tests' sound server is running (the test script exports DOVIV3_TEST_SINK).
bool sound_server_available();

struct monitor_recording {
    pid_t recorder = -1;
    std::string path;

    // Starts recording into path.
    explicit monitor_recording(const std::string &path);
    ~monitor_recording();

    // Waits until the recorder has written ms more of audio than it holds now (the sink
    // plays silence between streams, so it always goes on): what the sink played before the
    // call, which reaches the monitor a latency later, is then in the file. False when the
    // recorder stalled for 5 s.
    bool catch_up(std::chrono::milliseconds ms);
    // Stops the recorder so it closes its file, and answers the interleaved 16-bit samples.
    std::vector<int32_t> stop();
};

// Index of the first sample whose magnitude exceeds threshold, or -1.
long first_sound(const std::vector<int32_t> &samples, int32_t threshold = 64);

// Offset of needle inside haystack (in samples, on a stride of channels) where they agree
// best, searched from from to to; -1 when none agrees to within tolerance.
long find_segment(const std::vector<int32_t> &haystack, const std::vector<int32_t> &needle, long from, long to,
                  unsigned int channels, int32_t tolerance);
