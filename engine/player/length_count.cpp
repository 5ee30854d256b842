// engine/player/length_count.cpp
#include "engine/player/length_count.h"

#include <atomic>
#include <thread>

#include <unistd.h>

#include "engine/player/frame_count.h"

namespace {

// The one count: written by its thread until finished is set, read by the playback thread
// after it sees finished; the thread is started and joined by the playback thread alone.
struct count_state {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    bool started = false;   // a count was started for the file, and its result not taken
    bool taken = false;
    length_count_result result{};
};

count_state count;

bool stop_asked(const void *) { return count.stop.load(std::memory_order_relaxed); }

// The thread's body. fd is its own copy, closed here. Nothing may leave a thread: a count
// that fails is no count.
void count_frames(int fd, long long audio_start, void (*done)())
{
    length_count_result result{false, mad_timer_zero, false};
    try {
        const frame_landing landing = frame_count_to(fd, audio_start, {0x7fffffff, 0}, {stop_asked, nullptr});
        result = {landing.at_end && mad_timer_sign(landing.time) > 0, landing.time, landing.bitrate_varies};
    } catch (...) {
    }
    close(fd);
    count.result = result;
    count.finished.store(true, std::memory_order_release);
    if (done != nullptr)
        done();
}

}   // namespace

bool length_count_start(int fd, long long audio_start, void (*done)())
{
    length_count_stop();
    const int own = dup(fd);
    if (own < 0)
        return false;
    count.stop.store(false, std::memory_order_relaxed);
    count.finished.store(false, std::memory_order_relaxed);
    count.taken = false;
    try {
        count.thread = std::thread(count_frames, own, audio_start, done);
    } catch (...) {
        close(own);
        count.started = false;
        return false;
    }
    count.started = true;
    return true;
}

bool length_count_take(length_count_result &result)
{
    if (!count.started || count.taken || !count.finished.load(std::memory_order_acquire))
        return false;
    result = count.result;
    count.taken = true;
    return true;
}

void length_count_stop(bool let_finish)
{
    if (!count.thread.joinable())
        return;
    if (!let_finish)
        count.stop.store(true, std::memory_order_relaxed);
    count.thread.join();
}
