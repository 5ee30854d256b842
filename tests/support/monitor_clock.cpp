// tests/support/monitor_clock.cpp
#include "tests/support/monitor_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two channels of 16-bit samples, so each frame is four bytes and two int16_t entries of samples.
constexpr long BYTES_PER_FRAME = 4;

// Runs on the reader thread until read gives end of file or an error, which happens once parec has
// exited and no write end of the pipe is left open. Each read appends the whole frames it
// completes to samples and records one arrival with the running frame total and the time read
// returned.
void read_fragments(monitor_clock &monitor)
{
    std::vector<char> block(1 << 16);
    std::vector<char> partial;   // a read may end inside a frame
    for (;;) {
        ssize_t count = read(monitor.pipe, block.data(), block.size());
        // The time is taken before the lock is waited for, so contention with the analysing side
        // does not make a fragment look late.
        double now = steady_seconds();
        if (count <= 0)
            return;
        partial.insert(partial.end(), block.begin(), block.begin() + count);
        // Only whole frames go into samples; the rest waits for the next read. Example: with
        // nothing carried and 1030 bytes read, whole is 1028 (257 frames, 514 samples) and 2 bytes
        // stay in partial.
        std::size_t whole = partial.size() - partial.size() % BYTES_PER_FRAME;
        std::lock_guard<std::mutex> hold(monitor.lock);
        std::size_t at = monitor.samples.size();
        monitor.samples.resize(at + whole / 2);
        std::copy_n(partial.data(), whole, reinterpret_cast<char *>(monitor.samples.data() + at));
        partial.erase(partial.begin(), partial.begin() + static_cast<long>(whole));
        monitor.arrivals.push_back({static_cast<long>(monitor.samples.size() / 2), now});
    }
}

// The earliest bound on when frame n was there, from the fragments within a second of it.
double earliest_offset(const monitor_clock &monitor, long frame)
{
    // Arrivals are in increasing frame order, so a binary search finds the first fragment ending
    // at or after frame − MONITOR_RATE, and the loop stops past frame + MONITOR_RATE. Each arrival
    // gives seconds − frames / rate as the clock time of frame 0, and the least is kept. Example:
    // a read at 10.0 s with 48000 frames in gives 9.0. No arrival in range leaves infinity.
    auto first = std::lower_bound(monitor.arrivals.begin(), monitor.arrivals.end(), frame - MONITOR_RATE,
                                  [](const monitor_arrival &a, long f) { return a.frames < f; });
    double best = std::numeric_limits<double>::infinity();
    for (auto at = first; at != monitor.arrivals.end() && at->frames <= frame + MONITOR_RATE; ++at)
        best = std::min(best, at->seconds - static_cast<double>(at->frames) / MONITOR_RATE);
    return best;
}

}   // namespace

double steady_seconds()
{
    // Only differences of these values mean anything, since the steady clock's epoch is
    // unspecified.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool monitor_start(monitor_clock &monitor, const std::string &sink, int latency_ms)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    std::string device = "--device=" + sink + ".monitor";
    std::string latency = "--latency-msec=" + std::to_string(latency_ms);
    // The child's standard output becomes the pipe's write end; 127 is its exit code when parec
    // cannot be executed.
    monitor.recorder = fork();
    if (monitor.recorder == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execlp("parec", "parec", device.c_str(), "--format=s16le", "--rate=48000", "--channels=2", "--raw",
               latency.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file after parec exits
    // and the reader thread could not end.
    close(ends[1]);
    if (monitor.recorder < 0) {
        close(ends[0]);
        return false;
    }
    monitor.pipe = ends[0];
    // After a timeout parec and the reader are still running, so monitor_stop is needed on every
    // path once fork succeeded.
    monitor.reader = std::thread(read_fragments, std::ref(monitor));
    // Connected once the first fragment is in: a stream started from then on is heard from its
    // start (the sink keeps a silent stream running, so fragments come at once).
    double deadline = steady_seconds() + 5;
    while (steady_seconds() < deadline) {
        {
            std::lock_guard<std::mutex> hold(monitor.lock);
            if (!monitor.arrivals.empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void monitor_stop(monitor_clock &monitor)
{
    if (monitor.recorder > 0) {
        // Order matters: parec must exit first so the pipe reaches end of file and the reader
        // returns; joining first would wait for ever. The pipe is closed only after the reader has
        // stopped using it.
        kill(monitor.recorder, SIGINT);
        int status;
        waitpid(monitor.recorder, &status, 0);
        monitor.recorder = -1;
    }
    if (monitor.reader.joinable())
        monitor.reader.join();
    if (monitor.pipe >= 0)
        close(monitor.pipe);
    monitor.pipe = -1;
}

double monitor_heard_at(const monitor_clock &monitor, long frame)
{
    return earliest_offset(monitor, frame) + static_cast<double>(frame) / MONITOR_RATE;
}

long monitor_frame_at(const monitor_clock &monitor, double seconds)
{
    // Two steps: a first guess from the whole recording's start, refined near it.
    if (monitor.arrivals.empty())
        return 0;
    const monitor_arrival &start = monitor.arrivals.front();
    // The first guess assumes frames came at exactly the rate since the first fragment; each
    // refinement takes the offset near the guess, which corrects for frames lost or delayed since
    // then.
    long guess = static_cast<long>((seconds - start.seconds) * MONITOR_RATE) + start.frames;
    for (int step = 0; step < 2; ++step) {
        double offset = earliest_offset(monitor, guess);
        if (!std::isfinite(offset))
            break;   // no fragment near the guess: the recording does not reach that time
        guess = static_cast<long>((seconds - offset) * MONITOR_RATE);
    }
    return std::clamp(guess, 0L, monitor_frame_count(monitor));
}

long monitor_frame_count(const monitor_clock &monitor)
{
    return static_cast<long>(monitor.samples.size() / 2);
}

int monitor_level(const monitor_clock &monitor, long frame)
{
    // The samples are promoted to int before abs, so −32768 gives 32768. frame must be below
    // monitor_frame_count.
    return std::max(std::abs(int{monitor.samples[2 * frame]}), std::abs(int{monitor.samples[2 * frame + 1]}));
}

long monitor_first_sound(const monitor_clock &monitor, long from, int threshold)
{
    for (long frame = std::max(0L, from); frame < monitor_frame_count(monitor); ++frame) {
        if (monitor_level(monitor, frame) > threshold)
            return frame;
    }
    return -1;
}

long monitor_first_silence(const monitor_clock &monitor, long from, long length)
{
    long run = 0;
    for (long frame = std::max(0L, from); frame < monitor_frame_count(monitor); ++frame) {
        // Example with length 3 and levels 5, 0, 0, 0 from frame 0: run reaches 3 at frame 3 and
        // the answer is 1.
        run = monitor_level(monitor, frame) == 0 ? run + 1 : 0;
        if (run == length)
            return frame - length + 1;
    }
    return -1;
}
