// engine/shared/option_table.h
// The engine's command-line options in one table: the run's parser builds its getopt_long
// arrays from it, and a program that checks options before it starts a run (the terminal
// program's convert) takes their names, what their values are, the rules for the values and
// the messages from it too, so both say the same of the same value.
#pragma once

#include <cstddef>

#include <mad.h>

// Keys of the long options without a short form: above the character range.
enum engine_option_key {
    OPTION_KEY_DOWNSAMPLE = 0x100,
    OPTION_KEY_FADE_IN,
    OPTION_KEY_TTY_CONTROL,
    OPTION_KEY_NO_TTY_CONTROL,
    OPTION_KEY_LICENSE,
    OPTION_KEY_AUTHOR,
};

// What an option's value is, and so which rule checks it.
enum option_value_kind {
    OPTION_VALUE_NONE,       // a flag
    OPTION_VALUE_TEXT,       // taken as it is (an output destination)
    OPTION_VALUE_BITS,       // a bit depth the writers make: 8, 16, 20, 24 or 32
    OPTION_VALUE_COUNT,      // a positive count
    OPTION_VALUE_DECIBELS,   // DECIBEL_MIN to DECIBEL_MAX
    OPTION_VALUE_START,      // a time, negative for silence first
    OPTION_VALUE_DURATION,   // a positive time
};

// The arguments getopt_long knows (getopt.h's no_argument, required_argument, optional_argument).
enum option_argument {
    OPTION_ARGUMENT_NONE = 0,
    OPTION_ARGUMENT_REQUIRED = 1,
    OPTION_ARGUMENT_OPTIONAL = 2,
};

struct engine_option {
    const char *long_name;
    char short_name;          // 0: a long name only
    option_argument argument;
    int key;                  // what getopt_long answers: the short name, or an engine_option_key
    option_value_kind value;
    const char *label;        // the value in messages ("bit depth"); "" for a flag
    const char *value_name;   // the value in a program's help ("BITS"); "" for a flag
};

extern const engine_option engine_options[];
extern const std::size_t engine_option_count;

// The option of a long name, or none.
const engine_option *engine_option_named(const char *long_name);

// A value as its rule reads it.
struct option_value {
    int count;             // OPTION_VALUE_BITS, OPTION_VALUE_COUNT
    double decibels;       // OPTION_VALUE_DECIBELS
    mad_timer_t time;      // OPTION_VALUE_START, OPTION_VALUE_DURATION
};

// Reads text by the option's rule. Answers true with value set, or false with the message
// for the user in message ("invalid bit depth \"7\"", "playing time must be positive"),
// without the program's prefix. Flags and text values are always usable.
bool option_value_read(const engine_option &option, const char *text, option_value &value, char *message,
                       std::size_t size);
