// fuzz/fuzz_support.cpp
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "engine/api/engine_main.h"

memory_file::memory_file(const uint8_t *data, std::size_t size)
{
    fd = memfd_create("doviv3-fuzz", 0);
    if (fd == -1)
        std::abort();   // no way to hand the input over: the run would test nothing
    for (std::size_t done = 0; done < size;) {
        ssize_t count = write(fd, data + done, size - done);
        if (count <= 0)
            std::abort();
        done += static_cast<std::size_t>(count);
    }
    lseek(fd, 0, SEEK_SET);
    path = "/proc/self/fd/" + std::to_string(fd);
}

memory_file::~memory_file()
{
    if (fd != -1)
        close(fd);
}

int run_engine_main(const char *const *strings, int count)
{
    // getopt_long permutes argv, so the routine gets writable copies.
    std::vector<std::vector<char>> copies;
    std::vector<char *> argv;
    for (int i = 0; i < count; ++i)
        copies.emplace_back(strings[i], strings[i] + std::strlen(strings[i]) + 1);
    for (auto &copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    return engine_main(count, argv.data());
}
