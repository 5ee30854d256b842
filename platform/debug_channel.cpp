// platform/debug_channel.cpp
#include "platform/debug_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void debug_line(const char *text)
{
    const char *wanted = std::getenv("DOVIV3_DEBUG");
    // The variable is read on every call, so setting or clearing it while the host runs takes
    // effect at once.
    if (wanted == nullptr || wanted[0] == '\0' || std::strcmp(wanted, "0") == 0 || text == nullptr)
        return;
    std::fputs(text, stderr);
}
