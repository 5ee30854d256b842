// platform/event.h
// An auto-reset event: one side signals, the other waits, and a successful wait clears it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

struct auto_event {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

void event_signal(auto_event &event);

// Waits up to timeout. Answers true, and clears the event, when it was signalled.
bool event_wait(auto_event &event, std::chrono::milliseconds timeout);

void event_clear(auto_event &event);
