// engine/api/options.cpp
// The run's command-line options. glibc's getopt_long does the scanning (permutation,
// abbreviations, "--", its own diagnostics); this file turns each option into settings of
// the player record. A value that draws a message is not used: the setting and its
// option_flags bit keep what they had.
#include "engine/api/options.h"

#include <getopt.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/output/output_select.h"
#include "engine/shared/option_table.h"
#include "resources/version.h"

namespace {

// getopt_long's arrays, made from the engine's option table once.
struct option_arrays {
    std::string short_options;
    std::vector<option> long_options;   // ends with a zero entry
};

option_arrays make_option_arrays()
{
    option_arrays arrays;
    for (std::size_t i = 0; i < engine_option_count; ++i) {
        const engine_option &entry = engine_options[i];
        arrays.long_options.push_back({entry.long_name, static_cast<int>(entry.argument), nullptr, entry.key});
        if (entry.short_name != 0)   // "o:" takes a value, "r::" may
            arrays.short_options += entry.short_name + std::string(static_cast<std::size_t>(entry.argument), ':');
    }
    arrays.long_options.push_back({nullptr, 0, nullptr, 0});
    return arrays;
}

const option_arrays &option_arrays_made()
{
    static const option_arrays made = make_option_arrays();
    return made;
}

const char *short_options() { return option_arrays_made().short_options.c_str(); }
const option *long_options() { return option_arrays_made().long_options.data(); }

constexpr const char *FADE_IN_DEFAULT = "0:05";

const char help_text[] =
    "Decode and play MPEG audio FILE(s).\n"
    "\n"
    "Verbosity:\n"
    "  -v, --verbose               show more information while playing\n"
    "  -q, --quiet                 show only warnings and errors\n"
    "  -Q, --very-quiet            show nothing\n"
    "\n"
    "Decoding:\n"
    "      --downsample            halve the output sample rate\n"
    "  -i, --ignore-crc            play frames whose CRC check fails\n"
    "  -g, --gapless               drop the encoder's delay and padding that a LAME\n"
    "                              tag gives, and the decoder's 529-sample delay\n"
    "\n"
    "Audio output:\n"
    "  -o, --output=[TYPE:]PATH    write the decoded audio to PATH (formats below)\n"
    "  -b, --bit-depth=DEPTH       ask the output for DEPTH bits per sample:\n"
    "                              8, 16, 20, 24 or 32\n"
    "  -d, --no-dither             round samples instead of dithering them\n"
    "  -a, --attenuate=DECIBELS,\n"
    "      --amplify=DECIBELS      change the volume by DECIBELS, -175 to +18;\n"
    "                              the sign gives the direction (\"-6 dB\")\n"
    "\n"
    "Channel selection:\n"
    "  -1, --left                  play only the left channel\n"
    "  -2, --right                 play only the right channel\n"
    "  -m, --mono                  mix both channels into one\n"
    "  -S, --stereo                always play two channels\n"
    "  -D, --dual-channels         play both channels of a dual-channel stream\n"
    "\n"
    "Playback:\n"
    "  -s, --start=TIME            begin at TIME; a negative TIME plays silence first\n"
    "  -t, --time=DURATION         play for DURATION only\n"
    "  -z, --shuffle               play the files in random order\n"
    "  -r, --repeat[=MAX]          play the list MAX times, or without end\n"
    "      --fade-in[=DURATION]    fade in over DURATION (default 0:05)\n"
    "      --tty-control           let the player be paused and closed while it plays\n"
    "      --no-tty-control        do not\n"
    "\n"
    "Information (each ends option parsing):\n"
    "  -V, --version               show version and build information\n"
    "  -h, --help                  show this help\n"
    "      --license               show the licence notice\n"
    "      --author                show who wrote the player\n"
    "\n"
    "TIME and DURATION are terms joined by \"+\" or \"-\"; a term is seconds, m:s or h:m:s,\n"
    "with a decimal fraction on its last field, or \"/\" and a denominator that divides it:\n"
    "90, 1:30, 1:02:03.5, 1/75 (one 75th of a second), 1:00/30 (2 seconds), 1:00-5 (55 seconds).\n"
    "\n"
    "Supported output formats:\n"
    "  cdda          CD audio\n"
    "  aiff          Audio Interchange File Format\n"
    "  wave, wav     RIFF WAVE\n"
    "  snd, au       Sun/NeXT audio\n"
    "  raw, pcm      raw 16-bit samples\n"
    "  null, nul     no output: decode only\n";

// What one parse remembers between its options.
struct parse_state {
    const char *program;     // argv[0], the prefix of every message
    bool tty_given;          // --tty-control or --no-tty-control seen
    bool output_given;       // an -o seen, usable or not
    int cluster;             // argv index of a short-option cluster being read, -1 none
};

__attribute__((format(printf, 2, 3)))
void message(const parse_state &state, const char *format, ...)
{
    std::fprintf(stderr, "%s: ", state.program);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

void usage_line(const parse_state &state)
{
    std::fprintf(stderr, "Usage: %s [OPTIONS] FILE [...]\n", state.program);
}

void usage_print(const parse_state &state)
{
    usage_line(state);
    std::fprintf(stderr, "Try `%s --help' for more information.\n", state.program);
}

void help_print(const parse_state &state)
{
    usage_line(state);
    std::fputs(help_text, stderr);
}

void version_print()
{
    std::fprintf(stderr, "doviv3 %s - MPEG audio player engine\n", DOVIV3_VERSION_TEXT);
    std::fprintf(stderr, "Decoder: %s (libmad headers %s)\n", mad_version, MAD_VERSION);
    std::fprintf(stderr, "Decoder build options: %s\n", mad_build);
}

void license_print()
{
    version_print();
    std::fprintf(stderr,
                 "\nDecoding by libmad, %s.\n"
                 "libmad is distributed under the GNU General Public License, version 2 or later.\n"
                 "This program comes with NO WARRANTY, to the extent permitted by law.\n",
                 mad_copyright);
}

void author_print()
{
    std::fprintf(stderr, "doviv3 is written by the doviv3 developers.\n");
    std::fprintf(stderr, "libmad is written by %s.\n", mad_author);
}

mad_fixed_t gain_from_decibels(double decibels)
{
    return static_cast<mad_fixed_t>(std::lround(std::pow(10.0, decibels / 20.0) * MAD_F_ONE));
}

// Reads the value of the option getopt_long answered key for by the table's rule; false after
// saying why it is unusable.
bool value_read(const parse_state &state, int key, const char *text, option_value &value)
{
    const engine_option *entry = engine_options;
    while (entry->key != key)
        ++entry;   // every key getopt_long answers is the table's
    char why[160];
    if (option_value_read(*entry, text, value, why, sizeof why))
        return true;
    message(state, "%s", why);
    return false;
}

void bit_depth_option(player_state &player, const parse_state &state, const char *text)
{
    option_value value{};
    if (value_read(state, 'b', text, value))
        player.output.in_bits = static_cast<unsigned int>(value.count);
}

void repeat_option(player_state &player, const parse_state &state, const char *text)
{
    option_value value{};
    if (text == nullptr)
        player.repeat_count = -1;
    else if (value_read(state, 'r', text, value))
        player.repeat_count = value.count;
}

void gain_option(player_state &player, const parse_state &state, const char *text)
{
    option_value value{};
    if (value_read(state, 'a', text, value))
        player.output.gain = gain_from_decibels(value.decibels);
}

// Sets timer from the value of the time option key and answers true, or reports why the
// value is unusable. A duration must be positive; a start time may be negative (silence
// before the first frame).
bool time_option(const parse_state &state, mad_timer_t &timer, int key, const char *text)
{
    option_value value{};
    if (!value_read(state, key, text, value))
        return false;
    timer = value.time;
    return true;
}

void output_option(player_state &player, parse_state &state, const char *text)
{
    if (state.output_given)
        message(state, "multiple output destinations not supported");
    state.output_given = true;

    const char *path = text;
    output_module module = output_select(&path);
    if (module == nullptr) {
        // An unknown type leaves no destination, so the run falls back to the audio device;
        // pausing and closing must keep working there, hence the control bit stays as it is.
        message(state, "unknown output format type for \"%s\"", text);
        player.output.module = nullptr;
        player.output.path = nullptr;
        return;
    }
    player.output.module = module;
    player.output.path = path;
    // Writing to a destination of the user's choice turns player control off, unless the
    // user said explicitly, earlier on the line, what they want.
    if (!state.tty_given)
        player.option_flags &= ~OPTION_TTY_CONTROL;
}

void tty_control_option(player_state &player, parse_state &state, bool enable)
{
    state.tty_given = true;
    if (enable)
        player.option_flags |= OPTION_TTY_CONTROL;
    else
        player.option_flags &= ~OPTION_TTY_CONTROL;
}

// Applies one option; answers false when the option ends option parsing.
bool option_apply(player_state &player, parse_state &state, int key, const char *value)
{
    switch (key) {
    case 'v': player.verbose_level = 1; break;
    case 'q': player.verbose_level = -1; break;
    case 'Q': player.verbose_level = -2; break;
    case 'i': player.option_flags |= OPTION_IGNORECRC; break;
    case OPTION_KEY_DOWNSAMPLE: player.option_flags |= OPTION_HALFSAMPLERATE; break;
    case 'g': player.option_flags |= OPTION_GAPLESS; break;
    case 'o': output_option(player, state, value); break;
    case 'b': bit_depth_option(player, state, value); break;
    case 'd': player.output.dither_mode = 0; break;
    case 'a': gain_option(player, state, value); break;
    case '1': player.output.channel_select = CHANNEL_LEFT; break;
    case '2': player.output.channel_select = CHANNEL_RIGHT; break;
    case 'm': player.output.channel_select = CHANNEL_MONO_MIX; break;
    case 'S': player.output.channel_select = CHANNEL_STEREO; break;
    case 'D': player.output.channel_select = CHANNEL_BOTH; break;
    case 's':
        if (time_option(state, player.start_time, 's', value))
            player.option_flags |= OPTION_START_TIME;
        break;
    case 't':
        if (time_option(state, player.stop_time, 't', value))
            player.option_flags |= OPTION_PLAY_TIME;
        break;
    case 'z': player.option_flags |= OPTION_SHUFFLE; break;
    case 'r': repeat_option(player, state, value); break;
    case OPTION_KEY_FADE_IN:
        if (time_option(state, player.fade_in_time, OPTION_KEY_FADE_IN, value != nullptr ? value : FADE_IN_DEFAULT))
            player.option_flags |= OPTION_FADE_IN;
        break;
    case OPTION_KEY_TTY_CONTROL: tty_control_option(player, state, true); break;
    case OPTION_KEY_NO_TTY_CONTROL: tty_control_option(player, state, false); break;
    case 'V': version_print(); return false;
    case 'h': help_print(state); return false;
    case OPTION_KEY_LICENSE: license_print(); return false;
    case OPTION_KEY_AUTHOR: author_print(); return false;
    default:
        // glibc has already said what was wrong with the option.
        usage_print(state);
        return false;
    }
    return true;
}

bool is_option_element(const char *element)
{
    return element[0] == '-' && element[1] != '\0';
}

// The argv element the next getopt_long call reads its option from. glibc does not tell
// where it is inside a cluster ("-hv"); we follow it from optind: an unfinished cluster
// goes on, otherwise the next element that looks like an option (operands are skipped).
int next_element(const parse_state &state, int argc, char **argv)
{
    if (state.cluster >= 0)
        return state.cluster;
    int index = optind < 1 ? 1 : optind;
    while (index < argc && !is_option_element(argv[index]))
        ++index;
    return index;
}

// After an option that ends parsing, lets getopt_long finish its permutation without acting
// on anything more: the operands it had already skipped move in front of the unread rest,
// and what is left of the stopping option's cluster ("-hv") is dropped rather than taken
// for a file name. Answers the index of the first operand.
int operands_after_stop(const parse_state &state, char **argv)
{
    int end = state.cluster >= 0 ? state.cluster + 1 : optind;
    opterr = 0;
    while (getopt_long(end, argv, short_options(), long_options(), nullptr) != -1) {
    }
    opterr = 1;
    return optind;
}

}   // namespace

int options_parse(player_state &player, int argc, char **argv)
{
    parse_state state{argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME, false, false, -1};

    // optind 0 makes glibc forget everything of an earlier scan, including the
    // permutation bookkeeping and a half-read cluster.
    optind = 0;
    opterr = 1;

    bool stopped = false;
    while (argc > 0) {
        int element = next_element(state, argc, argv);
        int key = getopt_long(argc, argv, short_options(), long_options(), nullptr);
        if (key == -1)
            break;
        state.cluster = optind == element ? element : -1;
        if (!option_apply(player, state, key, optarg)) {
            stopped = true;
            break;
        }
    }

    int first = stopped ? operands_after_stop(state, argv) : optind;
    if (first < argc)
        return first;
    // An option that ended parsing has already said what it had to say.
    if (!stopped)
        usage_print(state);
    return argc;
}
