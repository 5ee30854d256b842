// engine/shared/play_queue.cpp
// One adder (the caller's thread) and one taker (the playback thread). The count of files
// added and the closed mark share one word, so an add and the taker's close cannot cross: an
// add either lands before the close (and is taken) or finds the queue closed.
#include "engine/shared/play_queue.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint64_t CLOSED = uint64_t{1} << 32;

struct play_queue {
    char names[PLAY_QUEUE_SLOTS][PLAY_QUEUE_NAME_SIZE];
    std::atomic<uint64_t> state{CLOSED};   // bits 0-31: files added; bit 32: closed
    std::atomic<uint32_t> taken{0};        // files taken (playback thread)
    std::atomic<int8_t> results[PLAY_QUEUE_RESULTS]{};
};

play_queue queue;

uint32_t added_of(uint64_t state) { return static_cast<uint32_t>(state); }

std::atomic<int8_t> &result_slot(int32_t number)
{
    return queue.results[static_cast<uint32_t>(number) % PLAY_QUEUE_RESULTS];
}

}   // namespace

void play_queue_reset()
{
    queue.taken.store(0, std::memory_order_relaxed);
    for (std::atomic<int8_t> &result : queue.results)
        result.store(QUEUE_WAITING, std::memory_order_relaxed);
    queue.state.store(0, std::memory_order_release);
}

int32_t play_queue_add(const char *name)
{
    if (name == nullptr || name[0] == '\0' || strnlen(name, PLAY_QUEUE_NAME_SIZE) >= PLAY_QUEUE_NAME_SIZE)
        return 0;
    uint64_t state = queue.state.load(std::memory_order_acquire);
    const uint32_t added = added_of(state);
    if ((state & CLOSED) || added == INT32_MAX ||
        added - queue.taken.load(std::memory_order_acquire) >= PLAY_QUEUE_SLOTS)
        return 0;
    // The slot is free: the taker has copied the name that was in it before moving taken on.
    char *slot = queue.names[added % PLAY_QUEUE_SLOTS];
    std::memset(slot, 0, PLAY_QUEUE_NAME_SIZE);
    std::memcpy(slot, name, std::strlen(name));
    result_slot(static_cast<int32_t>(added + 1)).store(QUEUE_WAITING, std::memory_order_relaxed);
    if (!queue.state.compare_exchange_strong(state, state + 1, std::memory_order_acq_rel))
        return 0;   // closed meanwhile
    return static_cast<int32_t>(added + 1);
}

bool play_queue_take(char *name, int32_t &number)
{
    const uint32_t taken = queue.taken.load(std::memory_order_relaxed);
    uint64_t state = queue.state.load(std::memory_order_acquire);
    for (;;) {
        if (state & CLOSED)
            return false;
        if (added_of(state) != taken)
            break;
        if (queue.state.compare_exchange_weak(state, state | CLOSED, std::memory_order_acq_rel))
            return false;
    }
    std::memcpy(name, queue.names[taken % PLAY_QUEUE_SLOTS], PLAY_QUEUE_NAME_SIZE);
    name[PLAY_QUEUE_NAME_SIZE - 1] = '\0';
    queue.taken.store(taken + 1, std::memory_order_release);
    number = static_cast<int32_t>(taken + 1);
    return true;
}

void play_queue_close() { queue.state.fetch_or(CLOSED, std::memory_order_acq_rel); }

void play_queue_set_result(int32_t number, play_queue_result result)
{
    if (number >= 0)
        result_slot(number).store(static_cast<int8_t>(result), std::memory_order_release);
}

int32_t play_queue_result_of(int32_t number)
{
    if (number < 0)
        return QUEUE_WAITING;
    return result_slot(number).load(std::memory_order_acquire);
}
