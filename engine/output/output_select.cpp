// engine/output/output_select.cpp
// The output argument names its module by a "type:" prefix, a device path or the file's
// extension. A Windows drive-letter path must carry a prefix ("wav:C:\a.wav"): its letter
// would otherwise be taken as a type.
#include "engine/output/output_select.h"

#include <cstring>
#include <strings.h>

#include "engine/output/writers.h"

namespace {

struct output_type {
    const char *name;
    output_module module;
};

const output_type prefix_types[] = {
    {"cdda", cdda_output}, {"aiff", aiff_output}, {"wave", wav_output}, {"wav", wav_output},
    {"snd", snd_output},   {"au", snd_output},    {"raw", raw_output},  {"pcm", raw_output},
    {"null", null_output}, {"nul", null_output},
};

const output_type extension_types[] = {
    {"cdr", cdda_output}, {"cda", cdda_output}, {"cdda", cdda_output}, {"aif", aiff_output},
    {"aiff", aiff_output}, {"wav", wav_output}, {"snd", snd_output},   {"au", snd_output},
    {"raw", raw_output},  {"pcm", raw_output},  {"out", raw_output},   {"bin", raw_output},
};

template <std::size_t N>
output_module find_type(const output_type (&types)[N], const char *name, std::size_t length)
{
    for (const output_type &type : types) {
        if (std::strlen(type.name) == length && strncasecmp(type.name, name, length) == 0)
            return type.module;
    }
    return nullptr;
}

}   // namespace

output_module output_select(const char **argument)
{
    if (argument == nullptr || *argument == nullptr)
        return waveout_output;
    const char *text = *argument;

    if (const char *colon = std::strchr(text, ':')) {
        output_module module = find_type(prefix_types, text, static_cast<std::size_t>(colon - text));
        if (module != nullptr)
            *argument = colon + 1;
        return module;
    }
    if (std::strcmp(text, "/dev/null") == 0)
        return null_output;
    if (std::strncmp(text, "/dev/", 5) == 0)
        return waveout_output;
    const char *dot = std::strrchr(text, '.');
    if (dot == nullptr)
        return nullptr;
    return find_type(extension_types, dot + 1, std::strlen(dot + 1));
}
