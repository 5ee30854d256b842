// engine/shared/play_queue.h
// The files a run plays after its own, in the order they were queued ("queuefile"): the
// caller's thread adds, the playback thread takes, one after the other, and each queued file
// has a number in its run (1, 2, ...) under which the run tells how it went ("queueresult").
// The run's own file is number 0. A run takes the next file only when the one before has
// ended, so it plays into it without a gap; once it has nothing left to take it closes the
// queue, so a file is either accepted and played or refused, never accepted and lost.
#pragma once

#include <cstddef>
#include <cstdint>

// Files accepted and not yet taken, at most.
inline constexpr uint32_t PLAY_QUEUE_SLOTS = 16;
// Bytes of a queued name with its zero, as a run's staging holds them.
inline constexpr std::size_t PLAY_QUEUE_NAME_SIZE = 4096;
// Results kept: those of the last 1024 files of the run (a caller reads them within a few
// files of their end).
inline constexpr uint32_t PLAY_QUEUE_RESULTS = 1024;

// What "queueresult" answers for a file of the run.
enum play_queue_result {
    QUEUE_WAITING = 0,      // not played yet (or never: the run was closed, or no such file)
    QUEUE_HEARD = 1,        // its first sample has been heard
    QUEUE_NO_AUDIO = 2,     // no audio could be decoded from it; the run went on
    QUEUE_NOT_OPENED = 3,   // it could not be opened; the run went on
};

// Caller's thread, as a run starts (its thread not yet begun): an empty queue, open.
void play_queue_reset();

// Caller's thread: appends a file. Answers its number in the run, or 0 when the name is
// missing or too long, the queue is full or closed (no run, or the run has ended).
int32_t play_queue_add(const char *name);

// Playback thread: takes the next file into name (PLAY_QUEUE_NAME_SIZE bytes) and its number.
// With none waiting it closes the queue and answers false.
bool play_queue_take(char *name, int32_t &number);

// Playback thread: closes the queue (a close request, the run's end); what it holds is
// dropped.
void play_queue_close();

// Playback thread: a file's result; caller's thread: reads it.
void play_queue_set_result(int32_t number, play_queue_result result);
int32_t play_queue_result_of(int32_t number);
