// tests/bridge/decoy_library.cpp
// A library another user might put in the engine's place. Loading it leaves a mark: its
// constructor creates the file named by DOVIV3_DECOY_MARKER, and its interface1 answers
// DECOY_ANSWER to every command.
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t DECOY_ANSWER = -4242;

__attribute__((constructor)) void leave_a_mark()
{
    if (const char *marker = std::getenv("DOVIV3_DECOY_MARKER")) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
}

}   // namespace

extern "C" __attribute__((visibility("default"))) int32_t interface1(const char *, intptr_t, intptr_t, intptr_t)
{
    return DECOY_ANSWER;
}
