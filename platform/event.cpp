// platform/event.cpp
#include "platform/event.h"

void event_signal(auto_event &event)
{
    {
        std::lock_guard<std::mutex> hold(event.lock);
        event.signalled = true;
    }
    // The waiter is notified after the lock is released, so the woken thread need not block on it.
    event.changed.notify_one();
}

bool event_wait(auto_event &event, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(event.lock);
    // The predicate also sees a signal given before the wait began, and it ignores spurious
    // wakeups.
    if (!event.changed.wait_for(hold, timeout, [&event] { return event.signalled; }))
        return false;
    event.signalled = false;
    return true;
}

void event_clear(auto_event &event)
{
    std::lock_guard<std::mutex> hold(event.lock);
    event.signalled = false;
}
