// tests/support/process_counts.h
// What a process holds that a leaking run would leave behind: open file descriptors and
// threads, counted from /proc/self, for load tests that repeat a run many times.
#pragma once

#include <chrono>

struct process_counts {
    int descriptors;   // entries of /proc/self/fd
    int threads;       // entries of /proc/self/task
};

process_counts count_process();

// A thread that has ended its work can still be listed for a moment while it exits (and an
// audio library may let one go a little after a device is closed): polls until both counts
// are back to at most before's, or the time is up. Answers the last counts.
process_counts settle_to(const process_counts &before,
                         std::chrono::milliseconds limit = std::chrono::seconds(2));
