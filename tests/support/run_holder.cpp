// tests/support/run_holder.cpp
#include "tests/support/run_holder.h"

#include <chrono>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

run_holder::run_holder() : fifo(dir.file("hold.mp3"))
{
    mkfifo(fifo.c_str(), 0600);
}

run_holder::~run_holder()
{
    release();
}

bool run_holder::wait_until_held()
{
    // A writer that does not wait can open the pipe only once a reader has it open (or is
    // waiting in open), which is the moment the run reaches it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writer == -1) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer != -1)
            break;
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void run_holder::release()
{
    if (writer != -1)
        close(writer);
    writer = -1;
}
