// engine/player/report.cpp
#include "engine/player/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void report(const char *prefix, const char *text, const char *argument)
{
    // errno is read first because later calls such as fprintf may change it before strerror reads
    // it.
    int error = errno;
    if (text == nullptr)
        text = "unknown error";
    if (text[0] == ':') {
        // Given report("input", ":", "a.mp3"), the bare colon takes the argument and prints
        // "input: a.mp3: " followed by the error text.
        const char *name = text[1] != '\0' ? text + 1 : argument;
        std::fprintf(stderr, "%s: %s: %s\n", prefix, name != nullptr ? name : "", std::strerror(error));
    } else if (argument != nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", prefix, argument, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", prefix, text);
    }
}

void reportf(const char *prefix, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", prefix, line);
}
