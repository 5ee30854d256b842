// engine/shared/output_names.cpp
#include "engine/shared/output_names.h"

#include <cstddef>
#include <cstring>
#include <strings.h>

namespace {

struct output_name {
    const char *name;
    output_kind kind;
};

// Matched without regard to case against the whole text before the first colon. Several spellings
// name one kind: "wave" and "wav" both give WAV, "null" and "nul" both NULL.
const output_name prefix_names[] = {
    {"cdda", OUTPUT_KIND_CDDA}, {"aiff", OUTPUT_KIND_AIFF}, {"wave", OUTPUT_KIND_WAV},
    {"wav", OUTPUT_KIND_WAV},   {"snd", OUTPUT_KIND_SND},   {"au", OUTPUT_KIND_SND},
    {"raw", OUTPUT_KIND_RAW},   {"pcm", OUTPUT_KIND_RAW},   {"null", OUTPUT_KIND_NULL},
    {"nul", OUTPUT_KIND_NULL},
};

// Compared with everything after the last dot, so "a.tar.wav" gives WAV. A dot in a directory name
// with none in the file yields an extension such as "d/file", which matches nothing.
const output_name extension_names[] = {
    {"cdr", OUTPUT_KIND_CDDA}, {"cda", OUTPUT_KIND_CDDA}, {"cdda", OUTPUT_KIND_CDDA},
    {"aif", OUTPUT_KIND_AIFF}, {"aiff", OUTPUT_KIND_AIFF}, {"wav", OUTPUT_KIND_WAV},
    {"snd", OUTPUT_KIND_SND},  {"au", OUTPUT_KIND_SND},    {"raw", OUTPUT_KIND_RAW},
    {"pcm", OUTPUT_KIND_RAW},  {"out", OUTPUT_KIND_RAW},   {"bin", OUTPUT_KIND_RAW},
};

template <std::size_t N>
output_kind find_name(const output_name (&names)[N], const char *name, std::size_t length)
{
    for (const output_name &entry : names) {
        // Lengths are compared first so that a name only matches an entry of the same length: "wa"
        // does not match "wav", and "wavx" does not match "wav".
        if (std::strlen(entry.name) == length && strncasecmp(entry.name, name, length) == 0)
            return entry.kind;
    }
    return OUTPUT_KIND_UNKNOWN;
}

}   // namespace

output_kind output_kind_of(const char **argument)
{
    // No argument at all names the audio device.
    if (argument == nullptr || *argument == nullptr)
        return OUTPUT_KIND_DEVICE;
    const char *text = *argument;

    // Only the first colon counts. "wav:C:\a.wav" matches "wav" and moves *argument to "C:\a.wav".
    // A text whose part before the colon is no type answers UNKNOWN and leaves *argument as it
    // was.
    if (const char *colon = std::strchr(text, ':')) {
        output_kind kind = find_name(prefix_names, text, static_cast<std::size_t>(colon - text));
        if (kind != OUTPUT_KIND_UNKNOWN)
            *argument = colon + 1;
        return kind;
    }
    return output_kind_of_path(text);
}

output_kind output_kind_of_path(const char *text)
{
    if (text == nullptr)
        return OUTPUT_KIND_UNKNOWN;
    if (std::strcmp(text, "/dev/null") == 0)
        return OUTPUT_KIND_NULL;
    // Checked after "/dev/null", so only other /dev/ paths become the device.
    if (std::strncmp(text, "/dev/", 5) == 0)
        return OUTPUT_KIND_DEVICE;
    const char *dot = std::strrchr(text, '.');
    if (dot == nullptr)
        return OUTPUT_KIND_UNKNOWN;
    return find_name(extension_names, dot + 1, std::strlen(dot + 1));
}
