// tests/engine/options_test.cpp
// The option parser against a table of argument vectors: where the operands end up, which
// fields of the player record change, and what is said on standard error.
#include "engine/api/options.h"

#include <gtest/gtest.h>
#include <mad.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/output/output.h"
#include "engine/player/player_state.h"
#include "resources/version.h"

namespace {

// The usage line the parser writes to standard error; rows expect it when parsing ends with no
// operand, when an option is refused and with help, and the version row lists it among the texts
// that must not appear.
constexpr const char *USAGE = "Usage: doviv3 [OPTIONS] FILE [...]\n";
// The closing hint after a usage line; the end of the table test checks that it appears at most
// once in any row's output.
constexpr const char *TRY_HELP = "Try `doviv3 --help' for more information.\n";

// Gains as round(10^(dB/20) * 2^28), worked out apart from the engine.
constexpr mad_fixed_t GAIN_MINUS_6_DB = 0x0804DCE8;
// 10^(6/20) is about 1.995, so +6 dB comes out just under twice MAD_F_ONE (2^28).
constexpr mad_fixed_t GAIN_PLUS_6_DB = 0x1FEC982D;
constexpr mad_fixed_t GAIN_MINUS_3_5_DB = 0x0AB18964;
// +18 dB is the top of the accepted range: 10^(18/20) is about 7.943, and 7.943 * 2^28 is about
// 2.132e9, just below 2^31, so the largest gain still fits a signed 32-bit fixed-point value.
constexpr mad_fixed_t GAIN_PLUS_18_DB = 0x7F17AF3B;

// Builds a libmad timer of seconds + numerator/denominator. mad_timer_set takes unsigned seconds,
// so a negative count is set by its magnitude and then negated. For example, timer_of(-3) sets 3 s
// and negates it to -3 s. The negation covers the fraction too, so timer_of(-1, 1, 2) would be
// -1.5 s.
mad_timer_t timer_of(long seconds, unsigned long numerator = 0, unsigned long denominator = 1)
{
    mad_timer_t timer = mad_timer_zero;
    mad_timer_set(&timer, static_cast<unsigned long>(seconds < 0 ? -seconds : seconds),
                  numerator, denominator);
    if (seconds < 0)
        mad_timer_negate(&timer);
    return timer;
}

// Prints the timer's raw seconds and fraction fields, the fraction in units of
// MAD_TIMER_RESOLUTION, so that a failure message shows exactly which part differs.
std::string timer_text(const mad_timer_t &timer)
{
    return std::to_string(timer.seconds) + " s + " + std::to_string(timer.fraction) + "/" +
           std::to_string(MAD_TIMER_RESOLUTION);
}

// mad_timer_compare answers 0 only for equal timers; the field name tells which of the record's
// timers failed.
void expect_timer(const char *field, const mad_timer_t &actual, const mad_timer_t &expected)
{
    EXPECT_EQ(mad_timer_compare(actual, expected), 0)
        << field << ": got " << timer_text(actual) << ", want " << timer_text(expected);
}

// Chooses how expect_output judges the record's output module and path after parsing.
enum class module_expect {
    none,          // no module and no path: the run plays on the audio device
    chosen,        // some module, with the path given in the row
    null_module,   // null_output, with the path given in the row
};

// One row of the option table. Every member has a default, so a row names only what it checks; the
// defaults are no operands, no change to the record, no module or path, and an empty standard
// error.
struct option_case {
    const char *name;
    // The whole vector, with the program name at index 0, as a host passes it.
    std::vector<const char *> argv{};
    int preset_flags = 0;                    // option_flags before parsing, as a host sets them
    std::vector<const char *> operands{};    // argv from the answered index on
    void (*change)(player_state &) = nullptr;   // the fields that differ from the initial record
    // The path is compared only when module is not none; for none, both module and path must stay
    // null.
    module_expect module = module_expect::none;
    const char *path = nullptr;
    std::vector<const char *> messages{};    // each appears on stderr; none: stderr stays empty
    std::vector<const char *> absent{};      // none of these appears on stderr
};

// Compares only the fields that the rows can change: verbosity, flags, repeat count, the output's
// bit depth, dither, gain and channel, and the three timers. Any other field of player_state goes
// unchecked. The timers are structs, so they are compared through mad_timer_compare.
void expect_record(const player_state &actual, const player_state &expected)
{
    EXPECT_EQ(actual.verbose_level, expected.verbose_level);
    EXPECT_EQ(actual.option_flags, expected.option_flags);
    EXPECT_EQ(actual.repeat_count, expected.repeat_count);
    EXPECT_EQ(actual.output.in_bits, expected.output.in_bits);
    EXPECT_EQ(actual.output.dither_mode, expected.output.dither_mode);
    EXPECT_EQ(actual.output.gain, expected.output.gain);
    EXPECT_EQ(actual.output.channel_select, expected.output.channel_select);
    expect_timer("start_time", actual.start_time, expected.start_time);
    expect_timer("stop_time", actual.stop_time, expected.stop_time);
    expect_timer("fade_in_time", actual.fade_in_time, expected.fade_in_time);
}

// For none, both pointers must be null. Otherwise the path must match the row. The check for
// chosen accepts any module, since the row does not name the wav module, while null_module must be
// exactly null_output.
void expect_output(const player_state &player, const option_case &row)
{
    switch (row.module) {
    case module_expect::none:
        EXPECT_EQ(player.output.module, nullptr);
        EXPECT_EQ(player.output.path, nullptr);
        return;
    case module_expect::null_module:
        EXPECT_EQ(player.output.module, &null_output);
        break;
    case module_expect::chosen:
        EXPECT_NE(player.output.module, nullptr);
        break;
    }
    // ASSERT returns from this helper only, so EXPECT_STREQ never sees a null path; the calling
    // test goes on with its other checks.
    ASSERT_NE(player.output.path, nullptr);
    EXPECT_STREQ(player.output.path, row.path);
}

// getopt_long permutes the pointers, and the record keeps pointers into the strings, so a run
// gets its own copy of both.
struct argument_vector {
    // Owned copies of the texts. The record may keep pointers into them after parsing, so they
    // must live as long as the record.
    std::vector<std::string> strings;
    // Pointers into strings, followed by a nullptr as argv[argc]. getopt_long reorders these
    // pointers and never the strings themselves.
    std::vector<char *> pointers;

    // strings is filled completely before any pointer is taken and never grows afterwards, so each
    // data() pointer stays valid.
    explicit argument_vector(const std::vector<const char *> &arguments)
        : strings(arguments.begin(), arguments.end())
    {
        for (std::string &text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    // The terminating nullptr is not counted, so count() is argc.
    int count() const { return static_cast<int>(strings.size()); }
    // Mutable on purpose, because the parser permutes the array in place.
    char **data() { return pointers.data(); }
};

// first is the index answered by options_parse; operands are copied from the array after its
// permutation; messages is everything written to standard error during the call.
struct parse_result {
    int first;
    std::vector<std::string> operands;
    std::string messages;
};

// Standard error is captured only around the parse, so the test's own output stays out of
// messages.
parse_result parse(player_state &player, argument_vector &arguments)
{
    testing::internal::CaptureStderr();
    int first = options_parse(player, arguments.count(), arguments.data());
    parse_result result{first, {}, testing::internal::GetCapturedStderr()};
    // Read after the parse, so the operands come out in the order getopt left them, not in the
    // order of the row's argv.
    for (int i = first; i < arguments.count(); ++i)
        result.operands.emplace_back(arguments.data()[i]);
    return result;
}

// Turns a row's C strings into std::string, so that EXPECT_EQ compares text and not pointers.
std::vector<std::string> strings_of(const std::vector<const char *> &texts)
{
    return {texts.begin(), texts.end()};
}

// Each row becomes one test named after .name. Designated initializers must follow the order in
// which option_case declares its members, so a new row lists its fields in that order.
const std::vector<option_case> option_cases = {
    // Operands and their order
    {.name = "plain_file", .argv = {"doviv3", "a.mp3"}, .operands = {"a.mp3"}},
    {.name = "no_operand_prints_usage", .argv = {"doviv3"}, .messages = {USAGE, TRY_HELP}},
    {.name = "only_options_prints_usage",
     .argv = {"doviv3", "-v"},
     .change = [](player_state &p) { p.verbose_level = 1; },
     .messages = {USAGE, TRY_HELP}},
    {.name = "operand_after_option",
     .argv = {"doviv3", "-owav:x", "a.mp3", "b.mp3"},
     .operands = {"a.mp3", "b.mp3"},
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "option_between_operands_permuted",
     .argv = {"doviv3", "a.mp3", "-owav:x", "b.mp3"},
     .operands = {"a.mp3", "b.mp3"},
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "options_scattered_order_kept",
     .argv = {"doviv3", "c", "-v", "b", "-q", "a"},
     .operands = {"c", "b", "a"},
     .change = [](player_state &p) { p.verbose_level = -1; }},
    {.name = "double_dash_ends_options",
     .argv = {"doviv3", "-q", "--", "-v", "a"},
     .operands = {"-v", "a"},
     .change = [](player_state &p) { p.verbose_level = -1; }},
    {.name = "double_dash_after_operand",
     .argv = {"doviv3", "a", "--", "-v"},
     .operands = {"a", "-v"}},
    {.name = "lone_dash_is_operand", .argv = {"doviv3", "-"}, .operands = {"-"}},
    {.name = "dash_file_name_read_as_options",
     .argv = {"doviv3", "-foo.mp3", "a"},
     .operands = {"a"},
     .messages = {"invalid option -- 'f'", USAGE, TRY_HELP}},

    // Verbosity, decoding, channels
    {.name = "verbose_cluster_and_crc",
     .argv = {"doviv3", "-vi", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // "-vi" is a cluster: -v raises the verbosity to 1 and -i sets the ignore-CRC flag.
         p.verbose_level = 1;
         p.option_flags |= OPTION_IGNORECRC;
     }},
    {.name = "very_quiet",
     .argv = {"doviv3", "--very-quiet", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.verbose_level = -2; }},
    {.name = "downsample_long_only",
     .argv = {"doviv3", "--downsample", "--ignore-crc", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.option_flags |= OPTION_HALFSAMPLERATE | OPTION_IGNORECRC; }},
    {.name = "no_dither_and_shuffle",
     .argv = {"doviv3", "-d", "--shuffle", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // -d turns dither off, and --shuffle only sets its flag.
         p.output.dither_mode = 0;
         p.option_flags |= OPTION_SHUFFLE;
     }},
    {.name = "left", .argv = {"doviv3", "--left", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.channel_select = CHANNEL_LEFT; }},
    {.name = "last_channel_wins", .argv = {"doviv3", "-12", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.channel_select = CHANNEL_RIGHT; }},
    {.name = "mono", .argv = {"doviv3", "-m", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.channel_select = CHANNEL_MONO_MIX; }},
    {.name = "stereo", .argv = {"doviv3", "--stereo", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.channel_select = CHANNEL_STEREO; }},

    // Abbreviations and glibc's own diagnostics
    {.name = "abbreviated_verbose",
     .argv = {"doviv3", "--verb", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.verbose_level = 1; }},
    {.name = "abbreviated_output",
     .argv = {"doviv3", "--out=wav:x", "a"},
     .operands = {"a"},
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "ambiguous_a_stops",
     .argv = {"doviv3", "--a=3", "-v", "a"},
     .operands = {"-v", "a"},
     .messages = {"is ambiguous", USAGE, TRY_HELP}},
    {.name = "ambiguous_ver",
     .argv = {"doviv3", "--ver", "a"},
     .operands = {"a"},
     .messages = {"is ambiguous", USAGE, TRY_HELP}},
    {.name = "unknown_long_option",
     .argv = {"doviv3", "--loud", "a"},
     .operands = {"a"},
     .messages = {"unrecognized option '--loud'", USAGE, TRY_HELP}},
    {.name = "unknown_option_alone_usage_once",
     .argv = {"doviv3", "-x"},
     .messages = {"invalid option -- 'x'", USAGE, TRY_HELP}},
    {.name = "unknown_option_stops",
     .argv = {"doviv3", "-x", "-v", "a"},
     .operands = {"-v", "a"},
     .messages = {"invalid option -- 'x'", USAGE, TRY_HELP}},
    {.name = "operand_before_unknown_option_kept",
     .argv = {"doviv3", "a", "-x", "b"},
     .operands = {"a", "b"},
     .messages = {"invalid option -- 'x'", USAGE, TRY_HELP}},
    {.name = "missing_argument",
     .argv = {"doviv3", "a", "-b"},
     .operands = {"a"},
     .messages = {"requires an argument -- 'b'", USAGE, TRY_HELP}},
    {.name = "argument_to_flag_option",
     .argv = {"doviv3", "--verbose=2", "a"},
     .operands = {"a"},
     .messages = {"doesn't allow an argument", USAGE, TRY_HELP}},

    // Output destination and player control
    {.name = "output_in_next_slot",
     .argv = {"doviv3", "-o", "wav:x", "a"},
     .operands = {"a"},
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "long_output_in_next_slot",
     .argv = {"doviv3", "--output", "null:y", "a"},
     .operands = {"a"},
     .module = module_expect::null_module,
     .path = "y"},
    {.name = "output_drive_letter_after_type",
     .argv = {"doviv3", "-owav:C:\\music\\a.wav", "a"},
     .operands = {"a"},
     .module = module_expect::chosen,
     .path = "C:\\music\\a.wav"},
    {.name = "output_by_extension",
     .argv = {"doviv3", "-oout.wav", "a"},
     .operands = {"a"},
     .module = module_expect::chosen,
     .path = "out.wav"},
    {.name = "output_dev_null",
     .argv = {"doviv3", "-o/dev/null", "a"},
     .operands = {"a"},
     .module = module_expect::null_module,
     .path = "/dev/null"},
    {.name = "output_clears_control",
     .argv = {"doviv3", "-owav:x", "a"},
     .preset_flags = OPTION_TTY_CONTROL,
     .operands = {"a"},
     .change = [](player_state &p) { p.option_flags &= ~OPTION_TTY_CONTROL; },
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "unknown_type_keeps_control",
     .argv = {"doviv3", "-oC:\\a.wav", "a"},
     .preset_flags = OPTION_TTY_CONTROL,
     .operands = {"a"},
     .messages = {"doviv3: unknown output format type for \"C:\\a.wav\"\n"}},
    {.name = "tty_control_before_output_wins",
     .argv = {"doviv3", "--tty-control", "-owav:x", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.option_flags |= OPTION_TTY_CONTROL; },
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "no_tty_control_before_output",
     .argv = {"doviv3", "--no-tty-control", "-owav:x", "a"},
     .preset_flags = OPTION_TTY_CONTROL,
     .operands = {"a"},
     .change = [](player_state &p) { p.option_flags &= ~OPTION_TTY_CONTROL; },
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "tty_control_after_output",
     .argv = {"doviv3", "-owav:x", "--tty-control", "a"},
     .preset_flags = OPTION_TTY_CONTROL,
     .operands = {"a"},
     .module = module_expect::chosen,
     .path = "x"},
    {.name = "second_output_replaces_first",
     .argv = {"doviv3", "-owav:x", "-onull:y", "a"},
     .operands = {"a"},
     .module = module_expect::null_module,
     .path = "y",
     .messages = {"doviv3: multiple output destinations not supported\n"}},
    {.name = "unknown_second_output_leaves_none",
     .argv = {"doviv3", "-owav:x", "-oC:\\a.wav", "a"},
     .preset_flags = OPTION_TTY_CONTROL,
     .operands = {"a"},
     .change = [](player_state &p) { p.option_flags &= ~OPTION_TTY_CONTROL; },
     .messages = {"multiple output destinations not supported",
                  "unknown output format type for \"C:\\a.wav\""}},

    // Bit depth
    {.name = "bit_depth", .argv = {"doviv3", "--bit-depth=16", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.in_bits = 16; }},
    {.name = "bit_depth_next_slot", .argv = {"doviv3", "-b", "24", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.output.in_bits = 24; }},
    {.name = "bit_depth_zero", .argv = {"doviv3", "-b0", "a"}, .operands = {"a"},
     .messages = {"doviv3: invalid bit depth \"0\"\n"}},
    {.name = "bit_depth_not_a_number", .argv = {"doviv3", "-bx", "a"}, .operands = {"a"},
     .messages = {"doviv3: invalid bit depth \"x\"\n"}},
    {.name = "bit_depth_trailing_junk", .argv = {"doviv3", "-b16x", "a"}, .operands = {"a"},
     .messages = {"invalid bit depth \"16x\""}},
    {.name = "bad_bit_depth_keeps_previous",
     .argv = {"doviv3", "-b24", "-b0", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.in_bits = 24; },
     .messages = {"invalid bit depth \"0\""}},

    // Gain
    {.name = "attenuate_6_db_next_slot",
     .argv = {"doviv3", "-a", "-6", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = GAIN_MINUS_6_DB; }},
    {.name = "amplify_with_unit",
     .argv = {"doviv3", "--amplify=+6 DB", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = GAIN_PLUS_6_DB; }},
    {.name = "attenuate_fraction_with_unit",
     .argv = {"doviv3", "--attenuate= -3.5dB ", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = GAIN_MINUS_3_5_DB; }},
    {.name = "zero_db_is_unity",
     .argv = {"doviv3", "-a6", "-a0", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = MAD_F_ONE; }},
    {.name = "upper_db_limit",
     .argv = {"doviv3", "-a18", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = GAIN_PLUS_18_DB; }},
    {.name = "lower_db_limit_is_silence",
     .argv = {"doviv3", "-a-175", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = 0; }},
    {.name = "decibels_not_a_number",
     .argv = {"doviv3", "-aabc", "a"},
     .operands = {"a"},
     .messages = {"doviv3: invalid decibel specification \"abc\"\n"}},
    {.name = "decibels_unknown_unit",
     .argv = {"doviv3", "-a3dBx", "a"},
     .operands = {"a"},
     .messages = {"invalid decibel specification \"3dBx\""}},
    {.name = "decibels_too_high_keeps_previous",
     .argv = {"doviv3", "-a-6", "-a30", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.output.gain = GAIN_MINUS_6_DB; },
     .messages = {"doviv3: decibel value must be in the range -175 to +18\n"}},
    {.name = "decibels_too_low",
     .argv = {"doviv3", "-a-175.5", "a"},
     .operands = {"a"},
     .messages = {"decibel value must be in the range -175 to +18"}},

    // Times
    {.name = "start_time",
     .argv = {"doviv3", "-s1:30", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // "1:30" is minutes and seconds, 60 + 30 = 90 s, and the start flag is set with it.
         p.start_time = timer_of(90);
         p.option_flags |= OPTION_START_TIME;
     }},
    {.name = "negative_start_time_next_slot",
     .argv = {"doviv3", "-s", "-3", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // A start time may be negative, and its value can come in the next slot even though it
         // begins with a dash.
         p.start_time = timer_of(-3);
         p.option_flags |= OPTION_START_TIME;
     }},
    {.name = "start_time_invalid",
     .argv = {"doviv3", "-sabc", "a"},
     .operands = {"a"},
     .messages = {"doviv3: invalid start time specification \"abc\"\n"}},
    {.name = "playing_time",
     .argv = {"doviv3", "--time=1:00-5", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // "1:00-5" is 60 - 5 = 55 s; a playing time is kept in stop_time with OPTION_PLAY_TIME.
         p.stop_time = timer_of(55);
         p.option_flags |= OPTION_PLAY_TIME;
     }},
    {.name = "playing_time_zero",
     .argv = {"doviv3", "-t0", "a"},
     .operands = {"a"},
     .messages = {"doviv3: playing time must be positive\n"}},
    {.name = "playing_time_negative",
     .argv = {"doviv3", "-t", "-5", "a"},
     .operands = {"a"},
     .messages = {"playing time must be positive"}},
    {.name = "playing_time_invalid",
     .argv = {"doviv3", "-t1:", "a"},
     .operands = {"a"},
     .messages = {"invalid playing time specification \"1:\""}},
    {.name = "fade_in_default",
     .argv = {"doviv3", "--fade-in", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // --fade-in with no value gives 5 s.
         p.fade_in_time = timer_of(5);
         p.option_flags |= OPTION_FADE_IN;
     }},
    {.name = "fade_in_value",
     .argv = {"doviv3", "--fade-in=2.5", "a"},
     .operands = {"a"},
     .change = [](player_state &p) {
         // "2.5" is kept as 2 + 5/10 s.
         p.fade_in_time = timer_of(2, 5, 10);
         p.option_flags |= OPTION_FADE_IN;
     }},
    {.name = "fade_in_zero",
     .argv = {"doviv3", "--fade-in=0", "a"},
     .operands = {"a"},
     .messages = {"doviv3: fade-in time must be positive\n"}},
    {.name = "fade_in_invalid",
     .argv = {"doviv3", "--fade-in=soon", "a"},
     .operands = {"a"},
     .messages = {"invalid fade-in time specification \"soon\""}},

    // Repeat
    {.name = "repeat_forever", .argv = {"doviv3", "-r", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.repeat_count = -1; }},
    {.name = "repeat_count", .argv = {"doviv3", "-r3", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.repeat_count = 3; }},
    {.name = "repeat_value_must_be_attached",
     .argv = {"doviv3", "-r", "3", "a"},
     .operands = {"3", "a"},
     .change = [](player_state &p) { p.repeat_count = -1; }},
    {.name = "long_repeat_count", .argv = {"doviv3", "--repeat=2", "a"}, .operands = {"a"},
     .change = [](player_state &p) { p.repeat_count = 2; }},
    {.name = "repeat_zero", .argv = {"doviv3", "-r0", "a"}, .operands = {"a"},
     .messages = {"doviv3: invalid repeat count \"0\"\n"}},
    {.name = "bad_repeat_keeps_previous",
     .argv = {"doviv3", "-r3", "-rx", "a"},
     .operands = {"a"},
     .change = [](player_state &p) { p.repeat_count = 3; },
     .messages = {"invalid repeat count \"x\""}},

    // Options that print and end parsing
    {.name = "help_then_operands",
     .argv = {"doviv3", "-h", "file"},
     .operands = {"file"},
     .messages = {USAGE, "Decode and play MPEG audio FILE(s).\n", "Supported output formats",
                  "cdda", "aiff", "wave, wav", "snd, au", "raw, pcm", "null, nul"}},
    {.name = "help_alone_no_second_usage", .argv = {"doviv3", "--help"},
     .messages = {"Decode and play MPEG audio FILE(s).\n"}, .absent = {TRY_HELP}},
    {.name = "version_alone_no_usage", .argv = {"doviv3", "-V"},
     .messages = {"doviv3 " DOVIV3_VERSION_TEXT}, .absent = {USAGE, TRY_HELP}},
    {.name = "options_after_help_are_operands",
     .argv = {"doviv3", "-h", "-v", "a"},
     .operands = {"-v", "a"},
     .messages = {"Decode and play"}},
    {.name = "options_before_help_apply",
     .argv = {"doviv3", "-q", "a", "--help", "b"},
     .operands = {"a", "b"},
     .change = [](player_state &p) { p.verbose_level = -1; },
     .messages = {"Decode and play"}},
    {.name = "rest_of_cluster_after_help_dropped",
     .argv = {"doviv3", "a", "-hv", "b"},
     .operands = {"a", "b"},
     .messages = {"Decode and play"}},
    {.name = "argument_option_in_cluster_after_stop",
     .argv = {"doviv3", "-Vb", "c"},
     .operands = {"c"},
     .messages = {"doviv3 " DOVIV3_VERSION_TEXT}},
    {.name = "version",
     .argv = {"doviv3", "-V", "a"},
     .operands = {"a"},
     .messages = {"doviv3 " DOVIV3_VERSION_TEXT, mad_version, mad_build}},
    {.name = "license", .argv = {"doviv3", "--license", "a"}, .operands = {"a"},
     .messages = {"General Public License"}},
    {.name = "author", .argv = {"doviv3", "--author", "-v"}, .operands = {"-v"},
     .messages = {"doviv3 developers"}},
};

// Rows print as their names in test listings.
void PrintTo(const option_case &row, std::ostream *out) { *out << row.name; }

// A parameterized fixture over option_case; each row of option_cases is one instance.
class options_table : public testing::TestWithParam<option_case> {};

// The expected record starts as a copy of the initial one, and the row's change is applied to that
// copy only. Any field the row does not change must therefore come out of the parse exactly as
// player_init left it.
TEST_P(options_table, parses)
{
    const option_case &row = GetParam();
    argument_vector arguments(row.argv);

    player_state player;
    player_init(player);
    // The preset flags go in before the copy, so the expected record holds them too, and a row's
    // change can clear them.
    player.option_flags |= row.preset_flags;
    player_state expected = player;
    if (row.change != nullptr)
        row.change(expected);

    parse_result result = parse(player, arguments);

    std::vector<std::string> operands = strings_of(row.operands);
    EXPECT_EQ(result.operands, operands);
    // Checks that the operands are exactly the tail of the array. For example, {"doviv3",
    // "-owav:x", "a.mp3", "b.mp3"} has count 4 and 2 operands, so first must be 2. With no operand
    // at all, first equals count.
    EXPECT_EQ(result.first, arguments.count() - static_cast<int>(operands.size()));
    expect_record(player, expected);
    expect_output(player, row);

    // A row that lists no messages requires a completely silent standard error.
    if (row.messages.empty()) {
        EXPECT_EQ(result.messages, "");
    }
    // Each message is matched as a substring anywhere in the output, so a row may give a whole
    // line or only a part of it.
    for (const char *text : row.messages) {
        EXPECT_NE(result.messages.find(text), std::string::npos)
            << "missing \"" << text << "\" in:\n" << result.messages;
    }
    for (const char *text : row.absent) {
        EXPECT_EQ(result.messages.find(text), std::string::npos)
            << "unexpected \"" << text << "\" in:\n" << result.messages;
    }
    // Usage help is offered once at most, even when parsing stopped and no operand remains.
    std::size_t offer = result.messages.find(TRY_HELP);
    // Searches again from just past the first hint; a second find would mean the hint was printed
    // twice.
    if (offer != std::string::npos) {
        EXPECT_EQ(result.messages.find(TRY_HELP, offer + 1), std::string::npos) << result.messages;
    }
}

// Test names come from the row names, which must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(options, options_table, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<option_case> &info) {
                             return std::string(info.param.name);
                         });

// Each call scans afresh: nothing of a permuted, a stopped or a failed scan carries over.
TEST(options_parse, consecutive_parses_are_independent)
{
    // One parse with a fresh record, checked only for verbosity and operands.
    struct step {
        const char *name;
        std::vector<const char *> argv;
        int verbose_level;
        std::vector<const char *> operands;
    };
    // The order matters: each step follows one that leaves the scan permuted, stopped inside a
    // cluster or failed. "-xQ" stops at x, so Q is not applied and the verbosity stays 0; the next
    // step's "-Q" must then still give -2.
    const step steps[] = {
        {"permuted", {"doviv3", "a", "b", "-v", "c"}, 1, {"a", "b", "c"}},
        {"fresh", {"doviv3", "-q", "x"}, -1, {"x"}},
        {"stopped_in_cluster", {"doviv3", "-xQ", "y"}, 0, {"y"}},
        {"after_stop", {"doviv3", "-Q", "z"}, -2, {"z"}},
        {"missing_argument", {"doviv3", "z", "-o"}, 0, {"z"}},
        {"after_failure", {"doviv3", "w", "--verbose"}, 1, {"w"}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        // A new vector and a new record for each step, so only the parser's own scan state could
        // carry over from one step to the next.
        argument_vector arguments(s.argv);
        player_state player;
        player_init(player);
        parse_result result = parse(player, arguments);
        EXPECT_EQ(player.verbose_level, s.verbose_level);
        EXPECT_EQ(result.operands, strings_of(s.operands));
    }
}

// With POSIXLY_CORRECT glibc stops at the first operand; the parser leaves that alone.
TEST(options_parse, posixly_correct_stops_at_first_operand)
{
    // Set just for this parse. glibc reads the variable when a scan starts.
    setenv("POSIXLY_CORRECT", "1", 1);
    argument_vector arguments({"doviv3", "-q", "a", "-v"});
    player_state player;
    player_init(player);
    parse_result result = parse(player, arguments);
    // Unset before the checks, so that the later tests in the process get glibc's default
    // permutation back.
    unsetenv("POSIXLY_CORRECT");

    EXPECT_EQ(player.verbose_level, -1);
    // The scan stops at "a", so "-v" is kept as an operand and only -q has been applied.
    EXPECT_EQ(result.operands, strings_of({"a", "-v"}));
}

// One text for time_parse, with the value it must give or a mark that it is refused.
struct time_case {
    const char *name;
    const char *text;
    bool valid = true;
    // The value is seconds + numerator / denominator; seconds may be negative.
    long seconds = 0;
    // With the default denominator of 1 and numerator 0, a row with whole seconds only adds no
    // fraction.
    unsigned long numerator = 0;
    unsigned long denominator = 1;
};

// Worked values: "1:02:03" = 3600 + 120 + 3 = 3723 s. "1:75" = 60 + 75 = 135 s. "1:30/2" divides
// the whole term, 90 / 2 = 45 s. "1:00/30" = 60 / 30 = 2 s. "1:30.25" = 90 s + 1/4. A fraction
// longer than nine digits is cut to 123456789 / 10^9.
const std::vector<time_case> time_cases = {
    {.name = "seconds", .text = "7", .seconds = 7},
    {.name = "minutes_seconds", .text = "0:05", .seconds = 5},
    {.name = "minute_and_half", .text = "1:30", .seconds = 90},
    {.name = "hours", .text = "1:02:03", .seconds = 3723},
    {.name = "fields_over_59", .text = "1:75", .seconds = 135},
    {.name = "decimal_fraction", .text = "2.5", .seconds = 2, .numerator = 5, .denominator = 10},
    {.name = "fraction_after_fields", .text = "1:30.25", .seconds = 90, .numerator = 1,
     .denominator = 4},
    {.name = "long_fraction_cut_to_9_digits", .text = "0.1234567890123456789012",
     .numerator = 123456789, .denominator = 1000000000},
    {.name = "rational", .text = "1/75", .numerator = 1, .denominator = 75},
    {.name = "rational_over_one", .text = "150/75", .seconds = 2},
    {.name = "rational_of_the_whole_term", .text = "1:30/2", .seconds = 45},
    {.name = "rational_of_minutes", .text = "1:00/30", .seconds = 2},
    {.name = "sum", .text = "10+0.5", .seconds = 10, .numerator = 1, .denominator = 2},
    {.name = "difference", .text = "1:00-5", .seconds = 55},
    {.name = "negative_result", .text = "2-3", .seconds = -1},
    {.name = "blanks_around", .text = " 7 ", .seconds = 7},
    {.name = "blanks_around_operators", .text = "1 + 1", .seconds = 2},
    {.name = "leading_minus", .text = "-3", .seconds = -3},
    {.name = "leading_minus_fraction", .text = "-0.25", .seconds = -1, .numerator = 3,
     .denominator = 4},
    {.name = "leading_plus", .text = "+4", .seconds = 4},
    {.name = "zero", .text = "0", .seconds = 0},
    {.name = "empty", .text = "", .valid = false},
    {.name = "blanks_only", .text = "  ", .valid = false},
    {.name = "letters", .text = "abc", .valid = false},
    {.name = "trailing_colon", .text = "1:", .valid = false},
    {.name = "leading_colon", .text = ":1", .valid = false},
    {.name = "two_points", .text = "1..2", .valid = false},
    {.name = "point_without_digits", .text = "1.", .valid = false},
    {.name = "point_first", .text = ".5", .valid = false},
    {.name = "zero_denominator", .text = "1/0", .valid = false},
    {.name = "missing_denominator", .text = "1/", .valid = false},
    {.name = "fraction_and_denominator", .text = "1.5/2", .valid = false},
    {.name = "trailing_junk", .text = "5x", .valid = false},
    {.name = "trailing_operator", .text = "1+", .valid = false},
    {.name = "double_sign", .text = "--3", .valid = false},
    {.name = "blank_inside_term", .text = "1 2", .valid = false},
    {.name = "comma_in_c_locale", .text = "2,5", .valid = false},
    {.name = "too_many_seconds", .text = "99999999999999999999", .valid = false},
    {.name = "too_large_denominator", .text = "1/10000000000", .valid = false},
};

// gtest finds this overload through the parameter's namespace and prints the row's name instead of
// a dump of its bytes.
void PrintTo(const time_case &row, std::ostream *out) { *out << row.name; }

class time_table : public testing::TestWithParam<time_case> {};

TEST_P(time_table, parses)
{
    const time_case &row = GetParam();
    // Preset to 42 s, so that a refused text can be shown to leave the timer unchanged; a reset to
    // zero would fail the check.
    mad_timer_t before = timer_of(42);
    mad_timer_t timer = before;
    // time_parse answers 0 when it takes the text and -1 when it refuses it.
    int answer = time_parse(timer, row.text);
    if (!row.valid) {
        EXPECT_EQ(answer, -1);
        expect_timer("untouched", timer, before);
        return;
    }
    // ASSERT, because a refused text leaves nothing worth comparing.
    ASSERT_EQ(answer, 0);
    // Expected is whole seconds plus a non-negative fraction. A negative value is therefore
    // written that way: "-0.25" is -1 s + 3/4.
    mad_timer_t expected = timer_of(row.seconds);
    mad_timer_t fraction = mad_timer_zero;
    // The fraction alone, with zero seconds, so that it can be added to the whole seconds.
    mad_timer_set(&fraction, 0, row.numerator, row.denominator);
    mad_timer_add(&expected, fraction);
    expect_timer(row.text, timer, expected);
}

// Instances are named by the rows' names.
INSTANTIATE_TEST_SUITE_P(time_parse, time_table, testing::ValuesIn(time_cases),
                         [](const testing::TestParamInfo<time_case> &info) {
                             return std::string(info.param.name);
                         });

}   // namespace
