// engine/shared/run_news.h
// News of a run for callers that wait on it ("runwait"): the playback thread tells when it
// has published something a caller may wait for (the first frame described, the length
// final, the run's end), and a caller's wait wakes then rather than at its next poll.
#pragma once

#include <chrono>
#include <cstdint>

// Playback thread (and "test3"), after the values are published: wakes every waiter, which
// looks at the published values again.
void run_news_tell();

// Caller's thread: waits until reached(id) answers true, or limit has passed. reached reads
// published values only; it is asked at once and after each piece of news. Answers its
// last answer.
bool run_news_wait(int32_t id, bool (*reached)(int32_t id), std::chrono::milliseconds limit);
