// tests/support/process_counts.cpp
#include "tests/support/process_counts.h"

#include <filesystem>
#include <thread>

namespace {

// Entries of a folder; the folder's own descriptor, open while it is read, is not counted.
int entries(const char *folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

}   // namespace

process_counts count_process()
{
    return {entries("/proc/self/fd") - 1, entries("/proc/self/task")};
}

process_counts settle_to(const process_counts &before, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    process_counts now = count_process();
    while ((now.descriptors > before.descriptors || now.threads > before.threads) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = count_process();
    }
    return now;
}
