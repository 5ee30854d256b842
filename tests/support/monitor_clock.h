// tests/support/monitor_clock.h
// The sound server's monitor recorded with parec into this process, each sample placed on the
// steady clock. parec hands the samples over in fragments of a few milliseconds; a fragment
// that arrives at time a and ends at frame N says frame n was there by a − (N − n) / rate. The
// earliest of these bounds over the fragments near n (a second either way, so a stretch the
// recorder lost on a busy machine shifts only its own neighbourhood) is taken as the time
// frame n was heard: scheduling delays of single fragments drop out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

inline constexpr long MONITOR_RATE = 48000;   // the sink's rate; two channels of 16 bits

struct monitor_arrival {
    long frames;      // frames received up to and including this fragment
    double seconds;   // steady clock when the fragment was read
};

struct monitor_clock {
    pid_t recorder = -1;
    int pipe = -1;
    std::thread reader;
    std::mutex lock;                        // guards the two vectors while the reader runs
    std::vector<int16_t> samples;           // interleaved left, right
    std::vector<monitor_arrival> arrivals;
};

// The steady clock in seconds.
double steady_seconds();

// Starts parec on SINK.monitor with a fragment latency of latency_ms and waits for its first
// fragment. Answers false when parec could not be started or sent nothing within 5 s.
bool monitor_start(monitor_clock &monitor, const std::string &sink, int latency_ms);
// Stops the recorder; the samples stay for the analysis.
void monitor_stop(monitor_clock &monitor);

// When frame was heard, on the steady clock (seconds); and the frame heard at a time.
// Only after monitor_stop.
double monitor_heard_at(const monitor_clock &monitor, long frame);
long monitor_frame_at(const monitor_clock &monitor, double seconds);
long monitor_frame_count(const monitor_clock &monitor);

// Largest magnitude of either channel in frame.
int monitor_level(const monitor_clock &monitor, long frame);
// First frame from `from` on whose level exceeds threshold, or -1.
long monitor_first_sound(const monitor_clock &monitor, long from, int threshold);
// First frame from `from` on that starts at least `length` frames of exact silence, or -1.
long monitor_first_silence(const monitor_clock &monitor, long from, long length);
