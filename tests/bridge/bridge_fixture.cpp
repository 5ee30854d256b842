// tests/bridge/bridge_fixture.cpp
#include "tests/bridge/bridge_fixture.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include <sys/wait.h>

unsigned long long mapped_inode(const void *address)
{
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t start, end;
        unsigned long long inode;
        // Fields are the address range, then skipped permissions, offset and device, then the
        // inode; all three must parse and the range end is exclusive.
        if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*x %*x:%*x %llu", &start, &end, &inode) == 3 &&
            wanted >= start && wanted < end)
            return inode;
    }
    // No mapping line covers the address.
    return 0;
}

std::string in_child(const std::function<std::string()> &work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        // The child keeps only the write end.
        close(channel[0]);
        std::string report = work();
        const char *at = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            ssize_t put = write(channel[1], at, left);
            // A failed or zero write stops sending, so the parent gets whatever part arrived.
            if (put <= 0)
                break;
            at += put;
            left -= static_cast<std::size_t>(put);
        }
        // _exit skips atexit handlers and static destructors, which belong to the parent's copied
        // state.
        _exit(0);
    }
    // Closing the parent's write end lets read return zero once the child exits.
    close(channel[1]);
    std::string report;
    char part[512];
    for (ssize_t got; (got = read(channel[0], part, sizeof part)) > 0;)
        report.append(part, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Only a child that ended by a signal has a note appended.
    if (!WIFEXITED(status))
        report += "the child died of signal " + std::to_string(WTERMSIG(status)) + "\n";
    return report;
}
