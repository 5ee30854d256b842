// engine/shared/run_news.cpp
#include "engine/shared/run_news.h"

#include <condition_variable>
#include <mutex>

#include "engine/shared/lasting.h"

namespace {

// A count of the news rather than a flag: any number of callers may wait, and none of them
// clears what another has not seen yet.
struct run_news_record {
    std::mutex lock;
    std::condition_variable told;
    uint64_t count = 0;
};

run_news_record &news = lasting_record<run_news_record>();

}   // namespace

void run_news_tell()
{
    {
        // Counted under the lock: a waiter asks reached() under it too, so news told after
        // its ask changes the count it waits on, and news told before is in what it read.
        std::lock_guard<std::mutex> hold(news.lock);
        ++news.count;
    }
    news.told.notify_all();
}

bool run_news_wait(int32_t id, bool (*reached)(int32_t id), std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> hold(news.lock);
    for (;;) {
        if (reached(id))
            return true;
        const uint64_t seen = news.count;
        if (!news.told.wait_until(hold, deadline, [seen] { return news.count != seen; }))
            return reached(id);
    }
}
