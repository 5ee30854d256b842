// engine/shared/option_table.cpp
#include "engine/shared/option_table.h"

#include <cstdio>
#include <cstring>

#include "engine/shared/option_values.h"

// Each entry holds the long name, the short letter (0 for none), the argument kind, the key that
// handling switches on, the value kind, and the label and placeholder used in messages. "amplify"
// has no letter and shares key 'a' and decibel reading with "attenuate", so both arrive as the
// same key.
const engine_option engine_options[] = {
    {"verbose", 'v', OPTION_ARGUMENT_NONE, 'v', OPTION_VALUE_NONE, "", ""},
    {"quiet", 'q', OPTION_ARGUMENT_NONE, 'q', OPTION_VALUE_NONE, "", ""},
    {"very-quiet", 'Q', OPTION_ARGUMENT_NONE, 'Q', OPTION_VALUE_NONE, "", ""},
    {"ignore-crc", 'i', OPTION_ARGUMENT_NONE, 'i', OPTION_VALUE_NONE, "", ""},
    {"downsample", 0, OPTION_ARGUMENT_NONE, OPTION_KEY_DOWNSAMPLE, OPTION_VALUE_NONE, "", ""},
    {"gapless", 'g', OPTION_ARGUMENT_NONE, 'g', OPTION_VALUE_NONE, "", ""},
    {"output", 'o', OPTION_ARGUMENT_REQUIRED, 'o', OPTION_VALUE_TEXT, "output", "[TYPE:]PATH"},
    {"bit-depth", 'b', OPTION_ARGUMENT_REQUIRED, 'b', OPTION_VALUE_BITS, "bit depth", "BITS"},
    {"no-dither", 'd', OPTION_ARGUMENT_NONE, 'd', OPTION_VALUE_NONE, "", ""},
    {"attenuate", 'a', OPTION_ARGUMENT_REQUIRED, 'a', OPTION_VALUE_DECIBELS, "decibel", "DECIBELS"},
    {"amplify", 0, OPTION_ARGUMENT_REQUIRED, 'a', OPTION_VALUE_DECIBELS, "decibel", "DECIBELS"},
    {"left", '1', OPTION_ARGUMENT_NONE, '1', OPTION_VALUE_NONE, "", ""},
    {"right", '2', OPTION_ARGUMENT_NONE, '2', OPTION_VALUE_NONE, "", ""},
    {"mono", 'm', OPTION_ARGUMENT_NONE, 'm', OPTION_VALUE_NONE, "", ""},
    {"stereo", 'S', OPTION_ARGUMENT_NONE, 'S', OPTION_VALUE_NONE, "", ""},
    {"dual-channels", 'D', OPTION_ARGUMENT_NONE, 'D', OPTION_VALUE_NONE, "", ""},
    {"start", 's', OPTION_ARGUMENT_REQUIRED, 's', OPTION_VALUE_START, "start time", "TIME"},
    {"time", 't', OPTION_ARGUMENT_REQUIRED, 't', OPTION_VALUE_DURATION, "playing time", "DURATION"},
    {"shuffle", 'z', OPTION_ARGUMENT_NONE, 'z', OPTION_VALUE_NONE, "", ""},
    {"repeat", 'r', OPTION_ARGUMENT_OPTIONAL, 'r', OPTION_VALUE_COUNT, "repeat count", "MAX"},
    {"fade-in", 0, OPTION_ARGUMENT_OPTIONAL, OPTION_KEY_FADE_IN, OPTION_VALUE_DURATION, "fade-in time", "DURATION"},
    {"tty-control", 0, OPTION_ARGUMENT_NONE, OPTION_KEY_TTY_CONTROL, OPTION_VALUE_NONE, "", ""},
    {"no-tty-control", 0, OPTION_ARGUMENT_NONE, OPTION_KEY_NO_TTY_CONTROL, OPTION_VALUE_NONE, "", ""},
    {"version", 'V', OPTION_ARGUMENT_NONE, 'V', OPTION_VALUE_NONE, "", ""},
    {"help", 'h', OPTION_ARGUMENT_NONE, 'h', OPTION_VALUE_NONE, "", ""},
    {"license", 0, OPTION_ARGUMENT_NONE, OPTION_KEY_LICENSE, OPTION_VALUE_NONE, "", ""},
    {"author", 0, OPTION_ARGUMENT_NONE, OPTION_KEY_AUTHOR, OPTION_VALUE_NONE, "", ""},
};

// The count is derived from the array's size, so it stays right as entries are added or removed.
const std::size_t engine_option_count = sizeof engine_options / sizeof engine_options[0];

// A null name answers null rather than reaching strcmp.
const engine_option *engine_option_named(const char *long_name)
{
    if (long_name == nullptr)
        return nullptr;
    // A linear scan with an exact, case-sensitive match: the first entry with that long name wins,
    // and an unknown or abbreviated name answers null.
    for (const engine_option &option : engine_options) {
        if (std::strcmp(option.long_name, long_name) == 0)
            return &option;
    }
    return nullptr;
}

namespace {

// Only these depths are accepted: "12" reads as a count but is refused here.
bool is_bit_depth(int bits)
{
    return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
}

// The message for a value the syntax refuses: counts are named as they are, the others by
// their specification.
void unreadable(const engine_option &option, const char *text, char *message, std::size_t size)
{
    // Bit depths and counts read "invalid bit depth \"12\"", the others "invalid decibel
    // specification \"x\""; a null text prints as empty.
    const bool counted = option.value == OPTION_VALUE_BITS || option.value == OPTION_VALUE_COUNT;
    std::snprintf(message, size, counted ? "invalid %s \"%s\"" : "invalid %s specification \"%s\"", option.label,
                  text != nullptr ? text : "");
}

}   // namespace

bool option_value_read(const engine_option &option, const char *text, option_value &value, char *message,
                       std::size_t size)
{
    // NONE and TEXT accept any text unread; each other kind either returns true or falls through
    // by break to the generic message at the end.
    switch (option.value) {
    case OPTION_VALUE_NONE:
    case OPTION_VALUE_TEXT: return true;
    case OPTION_VALUE_BITS:
    case OPTION_VALUE_COUNT:
        // count_parse fills value.count; a count needs only to parse, and a bit depth must also be
        // one of the listed values.
        if (count_parse(text, value.count) && (option.value == OPTION_VALUE_COUNT || is_bit_depth(value.count)))
            return true;
        break;
    case OPTION_VALUE_DECIBELS:
        if (!decibel_parse(text, value.decibels))
            break;
        // A readable value out of range gets its own message naming the range, not the generic
        // one.
        if (value.decibels >= DECIBEL_MIN && value.decibels <= DECIBEL_MAX)
            return true;
        std::snprintf(message, size, "decibel value must be in the range %+d to %+d", DECIBEL_MIN, DECIBEL_MAX);
        return false;
    case OPTION_VALUE_START:
    case OPTION_VALUE_DURATION:
        // The time is zeroed before parsing, so time_parse starts from a known value.
        value.time = mad_timer_zero;
        if (time_parse(value.time, text) == -1)
            break;
        // A start may be any parsed time, zero included; a duration must be above zero, so "-t 0"
        // answers "playing time must be positive".
        if (option.value == OPTION_VALUE_START || mad_timer_sign(value.time) > 0)
            return true;
        std::snprintf(message, size, "%s must be positive", option.label);
        return false;
    }
    // Reached by every break above: text the syntax refuses.
    unreadable(option, text, message, size);
    return false;
}
