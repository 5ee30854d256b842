// platform/debug_channel.cpp
#include "platform/debug_channel.h"

#include <cstdio>
#include <cstdlib>

void debug_line(const char *text)
{
    if (std::getenv("DOVIV3_DEBUG") == nullptr || text == nullptr)
        return;
    std::fputs(text, stderr);
}
