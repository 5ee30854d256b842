// engine/api/playback.cpp
// The caller stages up to four strings, then "test3" copies them into the run's argument
// vector and starts a playback thread that runs the engine main routine.
#include "engine/api/playback.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/api/engine_main.h"
#include "engine/api/options.h"
#include "engine/api/queries.h"
#include "engine/api/requests.h"
#include "engine/shared/play_queue.h"
#include "engine/shared/run_news.h"
#include "engine/shared/shared_values.h"
#include "platform/debug_channel.h"

namespace {

struct staging_area {
    char arquivo[STAGING_SIZE];
    char argumento1[STAGING_SIZE];
    char argumento2[STAGING_SIZE];
    char argumento3[STAGING_SIZE];
};

// The run's argument vector. Owned by the active run from "test3" until the run is published
// ended; the next start may only rewrite it after that.
struct run_vector {
    char slots[RUN_SLOTS][STAGING_SIZE];
    char *runargv[RUN_SLOTS + 1];
    int runargc;
};

staging_area staging;
run_vector run;

// The playback thread is never waited for while the library is in use: "test3" returns at
// once and the caller polls bstatus. It is joined only when it has already ended (before the
// next start) and when the library is unloaded or the process exits, so no code of the
// library can still be running when its pages go away.
struct playback_thread {
    std::thread worker;
    ~playback_thread();
};

// Made at the first start, after every namespace-scope object of the library, and so
// destroyed before all of them: a run still going at unload or exit is stopped and joined
// while the state it uses (the audio output's event and buffers) still exists.
playback_thread &playback()
{
    static playback_thread record;
    return record;
}

// How long unloading waits for an active run to honour the close request.
constexpr std::chrono::seconds UNLOAD_WAIT{3};

bool fits(const char *text)
{
    return text != nullptr && strnlen(text, STAGING_SIZE) < STAGING_SIZE;
}

void copy_into(char (&buffer)[STAGING_SIZE], const char *text)
{
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, text, std::strlen(text));
}

// An exception that leaves the engine main routine is the run's failure, not a success: the
// caller hears of it through the outcome.
void playerthread(int32_t id)
{
    debug_line("DLL_THREAD_ATTACH \n");
    try {
        engine_main(run.runargc, run.runargv);
    } catch (...) {
        put(shared.runerrno, 0);
        put(shared.runwritten_ms, 0);
        put(shared.runresult, RUN_FAILED);
    }
    debug_line("DLL_THREAD_DETACH \n");
    // Last touch of shared state: from here on the next run may take the argument vector.
    run_publish({id, false, get(shared.runresult)});
    run_news_tell();
}

playback_thread::~playback_thread()
{
    if (!worker.joinable())
        return;
    if (playstatus() != 0) {
        request_close();
        auto deadline = std::chrono::steady_clock::now() + UNLOAD_WAIT;
        while (playstatus() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A run that will not end (blocked reading a pipe) is left to the process.
    if (playstatus() == 0)
        worker.join();
    else
        worker.detach();
}

}   // namespace

// A refused string clears what it would have replaced: a caller that starts anyway gets a
// run that reports the missing file, never the file staged before.
int32_t playback_stage(const char *file, const char *first, const char *second)
{
    if (!fits(file) || !fits(first) || !fits(second)) {
        copy_into(staging.arquivo, "");
        copy_into(staging.argumento1, "");
        copy_into(staging.argumento2, "");
        return 0;
    }
    copy_into(staging.arquivo, file);
    copy_into(staging.argumento1, first);
    copy_into(staging.argumento2, second);
    return 1;
}

int32_t playback_stage_third(const char *third)
{
    if (!fits(third)) {
        copy_into(staging.argumento3, "");
        return 0;
    }
    copy_into(staging.argumento3, third);
    return 1;
}

int32_t playback_start_staged(int32_t count)
{
    return playback_start(staging.arquivo, staging.argumento1, staging.argumento2,
                          staging.argumento3, count) == 0 ? 0 : 1;
}

int32_t playback_start(const char *file, const char *first, const char *second, const char *third,
                       int32_t count)
{
    if (count < 1 || count > RUN_SLOTS)
        return 0;
    if (!fits(file) || !fits(first) || !fits(second) || !fits(third))
        return 0;
    // Claim the run here rather than in the thread: bstatus answers 1 from now on, and a
    // second start can never slip in before the new thread has begun.
    uint64_t before = shared.run.load(std::memory_order_acquire);
    const run_state previous = run_unpack(before);
    if (previous.active)
        return 0;
    // From here on bstatus answers 1: the queries answer this run or nothing yet, and a seek
    // asked before its first frame is kept until its size is known, never aimed by the last
    // file's size and seek map.
    published_forget();
    play_queue_reset();
    const int32_t id = previous.id == INT32_MAX ? 1 : previous.id + 1;
    if (!shared.run.compare_exchange_strong(before, run_pack({id, true, RUN_PLAYED}), std::memory_order_acq_rel))
        return 0;
    put(shared.runresult, RUN_PLAYED);

    try {
        // The previous run has ended, but its thread may still be on its way out. It is joined
        // before the argument vector is rewritten, so none of its last reads can see the new
        // strings.
        playback_thread &playing = playback();
        if (playing.worker.joinable())
            playing.worker.join();
        const char *strings[RUN_SLOTS] = {PROGRAM_NAME, file, first, second, third};
        for (int slot = 0; slot < RUN_SLOTS; ++slot) {
            copy_into(run.slots[slot], strings[slot]);
            run.runargv[slot] = run.slots[slot];
        }
        run.runargv[count] = nullptr;   // getopt_long wants argv[argc] to be none
        run.runargc = count;
        playing.worker = std::thread(playerthread, id);
    } catch (const std::exception &) {
        // No thread (the process's thread limit): nothing runs and the number is not used.
        // The caller is told at once rather than left to find a run that never began.
        shared.run.store(before, std::memory_order_release);
        return 0;
    }
    run_news_tell();   // a caller waiting on the run before hears that it was replaced
    return 123;
}

int32_t playback_queue(const char *file)
{
    if (!run_read().active)
        return 0;
    return play_queue_add(file);
}

int32_t playback_queue_result(int32_t number) { return play_queue_result_of(number); }

namespace {

bool ended(int32_t id) { return query_runoutcome(id) != RUN_STILL_ACTIVE; }
bool described(int32_t id) { return ended(id) || query_bitrate() != 0; }
bool length_final(int32_t id) { return ended(id) || query_getlenfinal() != 0; }

}   // namespace

int32_t playback_wait(int32_t id, int32_t limit_ms, int32_t goal)
{
    bool (*reached)(int32_t) = ended;
    if (goal == RUN_GOAL_DESCRIBED)
        reached = described;
    else if (goal == RUN_GOAL_LENGTH_FINAL)
        reached = length_final;
    return run_news_wait(id, reached, std::chrono::milliseconds(limit_ms < 0 ? 0 : limit_ms)) ? 1 : 0;
}
