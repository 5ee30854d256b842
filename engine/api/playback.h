// engine/api/playback.h
// Staging the strings of the next run and starting the playback thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Every staging buffer and argument slot holds a path of up to 4095 bytes and its zero.
// Longer strings are refused, never cut: a cut path would name another file.
inline constexpr std::size_t STAGING_SIZE = 4096;

// Slots of a run's argument vector: the program name and four strings.
inline constexpr int RUN_SLOTS = 5;

// "test1": stages the file name and the first two extra strings.
// Answers 1, or 0 when a string is missing or too long: then nothing is staged and the three
// strings are left empty.
int32_t playback_stage(const char *file, const char *first, const char *second);

// "test2": stages the third extra string. Answers 1, or 0 as above.
int32_t playback_stage_third(const char *third);

// "test3": starts a run with the staged strings and the first count slots; the run gets the
// next run number ("runid"). Answers 1, or 0 when the count is outside 1 to 5, a run is
// still active or no thread could be made for it.
int32_t playback_start_staged(int32_t count);

// Export "test": starts a run with the given strings. Answers 123, or 0 when refused as above.
int32_t playback_start(const char *file, const char *first, const char *second, const char *third,
                       int32_t count);

// "queuefile": appends a file to the active run, played when the files before it have ended,
// from the sample after their last (engine/shared/play_queue.h). Answers its number in the
// run (1, 2, ...), or 0 when no run is active, the run has ended, the name is missing or too
// long, or PLAY_QUEUE_SLOTS files wait already.
int32_t playback_queue(const char *file);

// "queueresult": how the file of that number in the latest run went (a play_queue_result;
// 0 is the run's own file).
int32_t playback_queue_result(int32_t number);

// "runwait": waits until run id has reached goal (a run_goal) or is no longer active (it
// ended, or a later run replaced it), for at most limit_ms (a negative limit asks once).
// Answers 1 when it has, 0 when the limit passed first. The wait wakes when the playback
// thread publishes the news, not at a poll.
int32_t playback_wait(int32_t id, int32_t limit_ms, int32_t goal);
