// engine/output/output_pipe.cpp
#include "engine/output/output_pipe.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "engine/output/writers.h"
#include "engine/shared/lasting.h"

namespace {

// Samples per channel a slot holds: the largest frame (MPEG-1 layers II and III). A larger
// play (a resampled piece, the lead-in's silence, what a gapless end held back) waits until
// the ring is empty and goes to the file writer on the playback thread.
constexpr unsigned int SLOT_SAMPLES = 1152;

// Slots in the ring: 8 frames, 0.2 s at 44.1 kHz, 72 KiB. Enough to carry the decoder over
// the writer thread's wake-up and its write calls (256 KiB at a time) on a machine with a
// processor to spare; where there is none, the playback thread writes the oldest play
// itself. 16 slots, woken at 2, measured no faster.
constexpr unsigned int SLOT_COUNT = 8;

// The sleeping writer thread is woken, once, when this many plays wait: a wake-up per frame
// would cost the decoder more than the frame's encoding.
constexpr unsigned int WAKE_AT = SLOT_COUNT / 2;

enum slot_layout {
    ONE_CHANNEL = 0,    // the second channel none
    SAME_TWICE = 1,     // the first channel for both
    TWO_CHANNELS = 2,
};

struct pipe_slot {
    unsigned int sample_count;   // samples per channel
    int layout;                  // a slot_layout
    int mode;                    // 0 round, 1 dither
    clip_stats *stats;
    pcm_dither *dither;
    mad_fixed_t samples[2][SLOT_SAMPLES];
};

struct pipe_state {
    output_module writer;        // the file writer behind the pipe
    std::thread thread;          // started at the run's first queued play, joined at finish
    std::mutex lock;
    std::condition_variable work;     // the writer thread waits for plays, or for its end
    std::condition_variable done_one; // the playback thread waits for a free slot or an
                                      // empty ring
    // Under lock:
    unsigned long long queued;   // plays put in the ring in this run
    unsigned long long done;     // of them, handed to the file writer (or dropped after a
                                 // failure)
    bool taking;                 // a thread is handing the oldest play to the file writer
    bool writer_waits;           // the writer thread sleeps on work
    bool woken;                  // and has been woken: once is enough
    bool ending;                 // the writer thread is to end once the ring is empty
    bool failed;                 // the file writer answered -1 to a queued play
    const char *error_text;      // its output_error_text and output_write_errno
    int write_errno;
    unsigned long long written;  // samples per channel of the plays it answered 0
    // The playback thread's:
    unsigned long long accepted;   // samples per channel of the plays queued
    bool failure_told;             // output_withdrawn has been given for the failure
    bool direct;                   // no thread could be started: every play goes straight on
    pipe_slot slots[SLOT_COUNT];
};

// The one pipe (one run at a time), never destroyed: at the process's exit a run may still be
// going (a conversion waiting for input that a host left behind), its writer thread waiting on
// a condition variable (engine/shared/lasting.h).
pipe_state &ring = lasting_record<pipe_state>();

bool is_file_writer(output_module module)
{
    return module == wav_output || module == aiff_output || module == snd_output || module == raw_output ||
           module == cdda_output;
}

// The writer thread's part: one slot to the file writer. Answers its answer.
int write_slot(const pipe_slot &slot)
{
    output_request request = output_request_make(OUTPUT_PLAY);
    request.play.sample_count = slot.sample_count;
    request.play.samples[0] = slot.samples[0];
    request.play.samples[1] = slot.layout == TWO_CHANNELS ? slot.samples[1]
                              : slot.layout == SAME_TWICE ? slot.samples[0]
                                                          : nullptr;
    request.play.mode = slot.mode;
    request.play.stats = slot.stats;
    request.play.dither = slot.dither;
    return ring.writer(request);
}

// Hands the oldest queued play to the file writer: on the writer thread, or on the playback
// thread when the ring is full or must be emptied and the writer thread has not taken it (a
// writer thread waiting for a processor must not hold the decoder up). One thread at a time:
// taking marks it, so the plays reach the file writer one after another, in order. After a
// failure the rest are taken and dropped. Called and answers with the lock held.
void write_oldest(std::unique_lock<std::mutex> &hold)
{
    ring.taking = true;
    const pipe_slot &slot = ring.slots[ring.done % SLOT_COUNT];
    if (!ring.failed) {
        hold.unlock();
        const int answer = write_slot(slot);
        hold.lock();
        if (answer == -1) {
            ring.failed = true;
            ring.error_text = output_error_text;
            ring.write_errno = output_write_errno;
        } else {
            ring.written += slot.sample_count;
        }
    }
    ring.taking = false;
    ++ring.done;
    ring.done_one.notify_one();
}

// Whether the oldest play waits for a thread to take it.
bool oldest_waits() { return ring.done != ring.queued && !ring.taking; }

// The writer thread: takes the plays in order until it is told to end and the ring is empty.
void writer_loop()
{
    std::unique_lock<std::mutex> hold(ring.lock);
    for (;;) {
        // Each wait asks for its own wake-up: the plays that woke it may have been written by
        // the playback thread meanwhile.
        while (!oldest_waits() && !(ring.ending && ring.done == ring.queued)) {
            ring.writer_waits = true;
            ring.woken = false;
            ring.work.wait(hold);
        }
        ring.writer_waits = false;
        if (!oldest_waits())
            return;
        write_oldest(hold);
    }
}

// Nothing may leave a thread: a writer thread that cannot go on fails like a write.
void writer_thread()
{
    // Named, so that a profile or a debugger tells it from the playback thread.
    pthread_setname_np(pthread_self(), "doviv3 writer");
    try {
        writer_loop();
    } catch (...) {
        // The playback thread then writes every play itself (it never waits for a thread that
        // does not wait for plays), and answers the failure at the next.
        std::lock_guard<std::mutex> hold(ring.lock);
        ring.failed = true;
        ring.error_text = "output thread failed";
        ring.write_errno = 0;
        ring.writer_waits = false;
    }
}

// Answers the writer's failure on the playback thread; the first answer gives back what was
// answered 0 and never written. Call with the failure seen under the lock.
int tell_failure()
{
    output_error_text = ring.error_text;
    output_write_errno = ring.write_errno;
    if (!ring.failure_told) {
        output_withdrawn = ring.accepted - ring.written;
        ring.failure_told = true;
    }
    return -1;
}

// Waits until every queued play has been taken, taking the oldest itself while the writer
// thread has not. Answers false when one failed.
bool drain()
{
    std::unique_lock<std::mutex> hold(ring.lock);
    while (ring.done != ring.queued) {
        if (oldest_waits())
            write_oldest(hold);
        else
            ring.done_one.wait(hold);
    }
    return !ring.failed;
}

// Answers false when the plays are to go straight on: no thread could be started.
bool start_thread()
{
    if (ring.direct)
        return false;
    if (ring.thread.joinable())
        return true;
    try {
        ring.thread = std::thread(writer_thread);
        return true;
    } catch (const std::system_error &) {
        ring.direct = true;
        return false;
    }
}

// A play: copied into the next free slot, or, when it does not fit in one, is rounded or no
// thread could be started, handed on here once the ring is empty. Rounding costs the decoder
// less than handing the play over does: measured, a rounding conversion through the ring was
// no faster, and up to 14 % slower (bench/README.md), while a dithering one gained.
int pipe_play(output_request &request)
{
    const unsigned int count = request.play.sample_count;
    if (count > SLOT_SAMPLES || request.play.samples[0] == nullptr || request.play.mode == 0 || !start_thread())
        return drain() ? ring.writer(request) : tell_failure();
    std::unique_lock<std::mutex> hold(ring.lock);
    while (ring.queued - ring.done == SLOT_COUNT && !ring.failed) {
        if (oldest_waits())
            write_oldest(hold);
        else
            ring.done_one.wait(hold);
    }
    if (ring.failed)
        return tell_failure();
    pipe_slot &slot = ring.slots[ring.queued % SLOT_COUNT];
    hold.unlock();

    // The slot is the playback thread's until it is counted in queued.
    const mad_fixed_t *left = request.play.samples[0];
    const mad_fixed_t *right = request.play.samples[1];
    slot.sample_count = count;
    slot.layout = right == nullptr ? ONE_CHANNEL : right == left ? SAME_TWICE : TWO_CHANNELS;
    slot.mode = request.play.mode;
    slot.stats = request.play.stats;
    slot.dither = request.play.dither;
    std::memcpy(slot.samples[0], left, count * sizeof *left);
    if (slot.layout == TWO_CHANNELS)
        std::memcpy(slot.samples[1], right, count * sizeof *right);
    ring.accepted += count;

    hold.lock();
    ++ring.queued;
    if (ring.writer_waits && !ring.woken && ring.queued - ring.done >= WAKE_AT) {
        ring.woken = true;
        ring.work.notify_one();
    }
    return 0;
}

// The end of the writer thread: what is queued is taken first.
void stop_thread()
{
    if (!ring.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(ring.lock);
        ring.ending = true;
    }
    ring.work.notify_one();
    ring.thread.join();
}

int pipe_init(output_request &request)
{
    output_pipe_end();
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.queued = ring.done = 0;
    ring.taking = ring.writer_waits = ring.woken = ring.ending = ring.failed = false;
    ring.error_text = nullptr;
    ring.write_errno = 0;
    ring.written = ring.accepted = 0;
    ring.failure_told = ring.direct = false;
    return ring.writer(request);
}

// The finish reaches the file writer whatever happened before: it patches the header to what
// the file holds and closes it. A failure of a queued play not answered yet fails it too
// (a failed write fails the file writer's finish by itself, with the same errno).
int pipe_finish(output_request &request)
{
    drain();
    stop_thread();
    int answer = ring.writer(request);
    if (ring.failed && !ring.failure_told) {
        if (answer == 0) {
            output_error_text = ring.error_text;
            output_write_errno = ring.write_errno;
            answer = -1;
        }
        output_withdrawn = ring.accepted - ring.written;
        ring.failure_told = true;
    }
    return answer;
}

int pipe_command(output_request &request)
{
    switch (request.command) {
    case OUTPUT_INIT: return pipe_init(request);
    case OUTPUT_PLAY: return pipe_play(request);
    case OUTPUT_CONFIG:
    case OUTPUT_DRAIN: return drain() ? ring.writer(request) : tell_failure();
    case OUTPUT_FINISH: return pipe_finish(request);
    default: return ring.writer(request);   // stop, delay, volume: nothing of the file's
    }
}

}   // namespace

output_module output_pipe_over(output_module module)
{
    if (!is_file_writer(module))
        return module;
    ring.writer = module;
    return output_pipe;
}

int output_pipe(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    return pipe_command(request);
}

void output_pipe_end()
{
    if (ring.thread.joinable()) {
        drain();
        stop_thread();
    }
}
