// tests/apps/terminal_test.cpp
// The doviv3 terminal program, run on a pseudo-terminal against the real control, engine
// and test sound server: its status line, keys, file list, subcommands and exit codes.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cmath>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/apps/pty_process.h"
#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/not_mpeg.h"
#include "tests/support/small_file_system.h"
#include "tests/support/sound_monitor.h"
#include "tests/support/sweep_files.h"
#include "tests/support/joined_pieces.h"
#include "test_paths.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const std::string program = DOVIV3_TERMINAL;
// 5 s at 48 kHz: long enough to look at, and recorded sample for sample by the monitor.
const std::string long_fixture = fixture_path("l3_cbr160_48k_stereo.mp3");

std::vector<std::string> command(std::initializer_list<std::string> words)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), words);
    return args;
}

// "doviv3 convert" with the words of a table's row.
std::vector<std::string> convert_command(const std::vector<std::string> &words)
{
    std::vector<std::string> args{program, "convert"};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

long elapsed_ms(clock_type::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

// The last status line drawn in text: its percentage and time played in seconds.
struct status_reading {
    bool found = false;
    int percent = -1;
    int seconds = -1;
};

status_reading last_status(const std::string &text)
{
    static const std::regex status(R"(\]\s+(\d+)%[^\r\n]*?(\d\d):(\d\d):(\d\d)/)");
    status_reading reading;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), status); it != std::sregex_iterator(); ++it) {
        const std::smatch &match = *it;
        reading = {true, std::stoi(match[1]),
                   std::stoi(match[2]) * 3600 + std::stoi(match[3]) * 60 + std::stoi(match[4])};
    }
    return reading;
}

// Lines of text that start with the program's error prefix, also where a progress line was
// cleared for them.
std::vector<std::string> error_lines(const std::string &text)
{
    static const std::regex line(R"((?:^|[\r\n]|\x1b\[K)(doviv3: [^\r\n]*))");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back((*it)[1]);
    return lines;
}

// A 1.5 s Layer I stream at 48 kHz, 384 kbit/s, stereo tones.
std::string write_layer1(const scratch_dir &dir, const std::string &name)
{
    layer1_params params;
    params.frames = 188;   // 188 x 384 samples at 48 kHz = 1.5 s
    const std::string path = dir.file(name);
    write_file(path, layer1_make_stream(params));
    return path;
}

class TerminalSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "the test sound server is not running (scripts/test.sh starts it)";
    }
    scratch_dir dir;
};

TEST_F(TerminalSound, StatusLineAdvances)
{
    pty_process run(command({"play", long_fixture}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    run.read_for(1200ms);
    const status_reading first = last_status(run.output);
    run.read_for(1200ms);
    const status_reading second = last_status(run.output);
    ASSERT_TRUE(first.found) << run.output;
    EXPECT_GT(second.percent, first.percent) << run.output;
    EXPECT_GT(second.seconds, first.seconds) << run.output;
    EXPECT_NE(run.output.find("III 160 kbps 48000 Hz stereo"), std::string::npos) << run.output;
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

TEST_F(TerminalSound, SpacePausesAndResumes)
{
    pty_process run(command({"play", long_fixture}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    {
        monitor_recording playing(dir.file("playing.wav"));
        run.read_for(700ms);
        EXPECT_GE(first_sound(playing.stop()), 0) << "nothing was heard before the pause";
    }
    const std::size_t before_pause = run.output.size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("paused", 2s, before_pause)) << run.output;
    run.read_for(300ms);   // what the device had queued plays out
    {
        monitor_recording paused(dir.file("paused.wav"));
        run.read_for(700ms);
        EXPECT_EQ(first_sound(paused.stop()), -1) << "sound while paused";
    }
    const status_reading at_pause = last_status(run.output);
    run.send(" ");
    {
        monitor_recording resumed(dir.file("resumed.wav"));
        run.read_for(700ms);
        EXPECT_GE(first_sound(resumed.stop()), 0) << "nothing was heard after resuming";
    }
    // The percentage moves in whole seconds of the 5 s file, so give it time to turn over.
    for (int step = 0; step < 10 && last_status(run.output).percent <= at_pause.percent; ++step)
        run.read_for(200ms);
    EXPECT_GT(last_status(run.output).percent, at_pause.percent) << run.output;
    run.send("q");
    ASSERT_TRUE(run.wait_exit(3s));
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(TerminalSound, QQuitsAtOnce)
{
    pty_process run(command({"play", long_fixture, long_fixture}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    const auto pressed = clock_type::now();
    run.send("q");
    ASSERT_TRUE(run.wait_exit(3s));
    EXPECT_LT(elapsed_ms(pressed), 1000);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find("Playing 2/2"), std::string::npos) << run.output;
}

// The Layer I file's status says "384 kbps", the Layer II fixture's "192 kbps": each status
// line shows which file was playing.
// Each file that played to its end says so on a line of its own, under its status line, and
// with -v the engine's summary of a file stays under that file's header.
TEST_F(TerminalSound, PlaysFilesInOrder)
{
    const std::string first = write_layer1(dir, "first.mp1");
    const std::string second = fixture_path("l2_192k_48k_dual.mp3");
    const auto started = clock_type::now();
    pty_process run(command({"play", "-v", first, second}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_GE(elapsed_ms(started), 3000) << "both files should play to their end";
    const std::size_t header1 = run.output.find("Playing 1/2: " + first);
    const std::size_t header2 = run.output.find("Playing 2/2: " + second);
    ASSERT_NE(header1, std::string::npos) << run.output;
    ASSERT_NE(header2, std::string::npos) << run.output;
    EXPECT_LT(header1, header2);
    const std::string during_first = run.output.substr(header1, header2 - header1);
    EXPECT_NE(during_first.find("I 384 kbps"), std::string::npos) << during_first;
    EXPECT_NE(run.output.find("II 192 kbps", header2), std::string::npos) << run.output;
    EXPECT_NE(during_first.find("frames decoded"), std::string::npos) << during_first;
    EXPECT_NE(during_first.find("\nPlayed to the end: " + first + " (00:00:01)\r\n"), std::string::npos)
        << during_first;
    const std::size_t end2 = run.output.find("\nPlayed to the end: " + second + " (");
    EXPECT_NE(end2, std::string::npos) << run.output;
    EXPECT_LT(run.output.find("frames decoded", header2), end2) << run.output;
}

// Two pieces cut from one sweep are heard as the sweep: their gapless conversions end to end
// (the program plays with dither: a sample may differ by a few steps, a silent or repeated
// stretch by far more). With --gap the second piece is opened after the first has ended, and
// the recording leaves the sweep at the join.
TEST_F(TerminalSound, PiecesOfOneSweepPlayWithoutAGapUnlessAsked)
{
    const joined_pieces made = make_joined_pieces("terminal", 1200, 700, 48000, 48000);
    ASSERT_FALSE(made.first.empty()) << "sox, lame or the engine's conversion failed";
    const long join = static_cast<long>(made.first_pcm.size());
    for (const bool gap : {false, true}) {
        SCOPED_TRACE(gap ? "--gap" : "gapless");
        monitor_recording recording(dir.file("heard.wav"));
        pty_process run(gap ? command({"play", "--gap", made.first, made.second}) : command({"play", made.first, made.second}));
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_TRUE(recording.catch_up(200ms));   // the last samples, on their way to the monitor
        const std::vector<int32_t> heard = recording.stop();
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("Played to the end: " + made.first), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Playing 2/2: " + made.second), std::string::npos) << run.output;
        const long departure = first_departure(heard, made.joined(), 4);
        if (gap) {
            EXPECT_GE(departure, join - 48000 / 10 * 2) << "--gap left no pause";
            EXPECT_LE(departure, join + 48000 / 10 * 2);
        } else {
            EXPECT_EQ(departure, -1) << "the join is at " << join;
        }
    }
}

TEST_F(TerminalSound, MissingFileIsReportedAndTheNextPlays)
{
    const std::string missing = dir.file("missing.mp3");
    const std::string present = write_layer1(dir, "present.mp1");
    pty_process run(command({"play", missing, present}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    const std::size_t error = run.output.find("doviv3: " + missing + ": The input file or path is invalid");
    const std::size_t next = run.output.find("Playing 2/2: " + present);
    ASSERT_NE(error, std::string::npos) << run.output;
    ASSERT_NE(next, std::string::npos) << run.output;
    EXPECT_LT(error, next);
    EXPECT_NE(run.output.find("I 384 kbps", next), std::string::npos) << run.output;
}

// A word that is no device number is a usage error; a number no device has is not.
TEST_F(TerminalSound, BadDeviceNumbersAreOneLine)
{
    struct row {
        const char *name;
        const char *device;
        int exit_code;
    };
    const row rows[] = {
        {"not a number", "two", 2},
        {"negative", "-1", 2},
        {"past the last device", "99", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(command({"play", "--device", r.device, long_fixture}));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, r.exit_code);
        EXPECT_EQ(error_lines(run.output).size(), 1u) << run.output;
        EXPECT_EQ(run.output.find("Playing"), std::string::npos) << run.output;
    }
}

// Options in both forms, anywhere among the files, and "--" before a file named like one.
TEST_F(TerminalSound, OptionsAsAParserTakesThem)
{
    const std::string tone = write_layer1(dir, "tone.mp1");
    // A name that reads as an option, relative to where the program runs.
    const std::filesystem::path dashed = std::filesystem::current_path() / "-v.mp1";
    std::filesystem::copy_file(tone, dashed, std::filesystem::copy_options::overwrite_existing);
    struct row {
        const char *name;
        std::vector<std::string> args;
        const char *played;
    };
    const row rows[] = {
        {"--device=0", command({"play", "--device=0", tone}), "Playing 1/1: "},
        {"an option after the file", command({"play", tone, "--device", "0"}), "Playing 1/1: "},
        {"a file after --", command({"play", "--", "-v.mp1"}), "Playing 1/1: -v.mp1"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(r.args);
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find(r.played), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("I 384 kbps"), std::string::npos) << run.output;
    }
    std::filesystem::remove(dashed);
}

// The engine's banner, summaries and channel notes never land in the status line; with -v
// each is a line of its own above it.
TEST_F(TerminalSound, EngineLinesOnlyWithVerbose)
{
    const std::string dual = fixture_path("l2_192k_48k_dual.mp3");
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "default");
        pty_process run(verbose ? command({"play", "-v", dual}) : command({"play", dual}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        for (const char *line : {"MPEG audio decoder", "frames decoded", "no channel selected"}) {
            const std::size_t at = run.output.find(line);
            if (!verbose) {
                EXPECT_EQ(at, std::string::npos) << line << " in " << run.output;
                continue;
            }
            ASSERT_NE(at, std::string::npos) << line << " missing from " << run.output;
            // What shares the terminal line with it: nothing of the status line.
            const std::size_t line_start = run.output.find_last_of("\n\r", at);
            const std::string before = run.output.substr(line_start + 1, at - line_start - 1);
            EXPECT_EQ(before.find('%'), std::string::npos) << "\"" << line << "\" follows \"" << before << "\"";
        }
    }
}

// After "n" the new file's header is followed by the new file's status only, and "p" goes
// back to the file before.
TEST_F(TerminalSound, NextAndPreviousStartAFreshStatusLine)
{
    const std::string first = long_fixture;   // III 160 kbps
    const std::string second = write_layer1(dir, "second.mp1");   // I 384 kbps
    pty_process run(command({"play", first, second}));
    ASSERT_TRUE(run.wait_for_text("III 160 kbps", 3s)) << run.output;
    run.send("n");
    ASSERT_TRUE(run.wait_for_text("Playing 2/2", 3s)) << run.output;
    const std::size_t second_header = run.output.find("Playing 2/2");
    ASSERT_TRUE(run.wait_for_text("I 384 kbps", 3s, second_header)) << run.output;
    run.send("p");
    ASSERT_TRUE(run.wait_for_text("Playing 1/2", 3s, second_header)) << run.output;
    const std::size_t back = run.output.find("Playing 1/2", second_header);
    const std::string during_second = run.output.substr(second_header, back - second_header);
    EXPECT_EQ(during_second.find("III 160 kbps"), std::string::npos) << during_second;
    ASSERT_TRUE(run.wait_for_text("III 160 kbps", 3s, back)) << run.output;
    EXPECT_EQ(run.output.find("I 384 kbps", back), std::string::npos) << run.output.substr(back);
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

TEST_F(TerminalSound, DigitsJumpAndHListsTheKeys)
{
    pty_process run(command({"play", long_fixture}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    const std::size_t before = run.output.size();
    run.send("7");
    run.read_for(600ms);
    const status_reading jumped = last_status(run.output.substr(before));
    // 70 % of the file is 3.5 s of its 5 s; the position counts whole seconds.
    EXPECT_GE(jumped.percent, 60) << run.output;
    EXPECT_LT(jumped.percent, 90) << run.output;
    run.send("h");
    ASSERT_TRUE(run.wait_for_text("the previous file", 2s, before)) << run.output;
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

// On a VBR file whose bytes are not its time, 5 is half the playing time and the arrows
// move by five seconds of it.
TEST_F(TerminalSound, DigitsAndArrowsSeekByTime)
{
    const std::string sweep = sweep_mp3(sweep_kind::seek_table);
    if (sweep.empty())
        GTEST_SKIP() << "sox or lame is missing";
    pty_process run(command({"play", sweep}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    struct row {
        const char *keys;
        int seconds;   // the time played the status line shows after the keys
    };
    for (const row &r : {row{"5", 60}, row{"\x1b[C", 65}, row{"\x1b[D\x1b[D", 55}}) {
        SCOPED_TRACE(r.seconds);
        const std::size_t before = run.output.size();
        run.send(r.keys);
        run.read_for(600ms);
        const status_reading reading = last_status(run.output.substr(before));
        ASSERT_TRUE(reading.found) << run.output.substr(before);
        EXPECT_GE(reading.seconds, r.seconds);
        EXPECT_LE(reading.seconds, r.seconds + 1);   // 600 ms played since
    }
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

// The loudest sample of 400 ms of what the sink plays now.
int32_t peak_heard(pty_process &run, const std::string &path)
{
    monitor_recording recording(path);
    run.read_for(400ms);
    int32_t loudest = 0;
    for (int32_t sample : recording.stop())
        loudest = std::max(loudest, std::abs(sample));
    return loudest;
}

// + and - move the volume by 5 points and m mutes and unmutes, as the status line shows and
// the sink hears; the setting is kept for the next file.
TEST_F(TerminalSound, PlusMinusAndMSetTheVolume)
{
    layer1_params params;
    params.frames = 750;   // 6 s of steady tones
    const std::string tone = dir.file("tone.mp3");
    write_file(tone, layer1_make_stream(params));
    pty_process run(command({"play", tone, write_layer1(dir, "next.mp3")}));
    ASSERT_TRUE(run.wait_for_text("vol 100%", 3s)) << run.output;
    const int32_t full = peak_heard(run, dir.file("full.wav"));
    ASSERT_GT(full, 4000) << "the tone is not heard";

    std::size_t from = run.output.size();
    run.send("--");
    ASSERT_TRUE(run.wait_for_text("vol 90%", 2s, from)) << run.output.substr(from);
    from = run.output.size();
    run.send("+");
    ASSERT_TRUE(run.wait_for_text("vol 95%", 2s, from)) << run.output.substr(from);
    from = run.output.size();
    run.send("---------");
    ASSERT_TRUE(run.wait_for_text("vol 50%", 2s, from)) << run.output.substr(from);
    run.read_for(200ms);   // the change on its way to the ear
    // The tone's peak holds steady to well within 3 %.
    EXPECT_NEAR(peak_heard(run, dir.file("half.wav")), full / 2, 0.03 * full);

    from = run.output.size();
    run.send("m");
    ASSERT_TRUE(run.wait_for_text("muted", 2s, from)) << run.output.substr(from);
    run.read_for(200ms);
    EXPECT_EQ(peak_heard(run, dir.file("muted.wav")), 0) << "sound while muted";
    from = run.output.size();
    run.send("m");
    ASSERT_TRUE(run.wait_for_text("vol 50%", 2s, from)) << run.output.substr(from);
    run.read_for(200ms);
    EXPECT_NEAR(peak_heard(run, dir.file("unmuted.wav")), full / 2, 0.03 * full);

    from = run.output.size();
    run.send("n");
    ASSERT_TRUE(run.wait_for_text("Playing 2/2", 2s, from)) << run.output.substr(from);
    ASSERT_TRUE(run.wait_for_text("vol 50%", 2s, run.output.find("Playing 2/2", from))) << run.output.substr(from);
    EXPECT_NEAR(peak_heard(run, dir.file("next.wav")), full / 2, 0.03 * full);
    run.send("h");
    ASSERT_TRUE(run.wait_for_text("volume up and down by 5 points", 2s, from)) << run.output;
    ASSERT_TRUE(run.wait_for_text("mute and unmute", 2s, from)) << run.output;
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

TEST_F(TerminalSound, HeaderShowsTheTags)
{
    pty_process run(command({"play", fixture_path("l3_id3v2.mp3")}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    run.send("q");
    ASSERT_TRUE(run.wait_exit(3s));
    EXPECT_TRUE(std::regex_search(run.output, std::regex(R"(Playing 1/1: [^\r\n]*l3_id3v2\.mp3\r\n)"
                                                         R"(  Title:  doviv3 title\r\n)"
                                                         R"(  Artist: doviv3 artist\r\n)"
                                                         R"(  Album:  doviv3 album\r\n)")))
        << run.output;
}

// As other players do, doviv3 plays the files it is given without a command, and "-" is
// standard input; the line of a file played to its end shows it whole.
TEST_F(TerminalSound, FilesWithoutACommandAndStandardInputPlayToTheWhole)
{
    const std::string tone = write_layer1(dir, "tone.mp1");
    struct row {
        const char *name;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {"play FILE", command({"play", tone})},
        {"a file, no command", command({tone})},
        {"play -", {"/bin/sh", "-c", "exec \"$0\" play - <\"$1\"", program, tone}},
        {"a file then -", {"/bin/sh", "-c", "exec \"$0\" \"$1\" - <\"$1\"", program, tone}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(r.args);
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(error_lines(run.output).empty()) << run.output;
        EXPECT_NE(run.output.find("Played to the end"), std::string::npos) << run.output;
        for (std::size_t at = 0; (at = run.output.find("Played to the end", at)) != std::string::npos; ++at) {
            const status_reading ended = last_status(run.output.substr(0, at));
            ASSERT_TRUE(ended.found) << run.output;
            EXPECT_EQ(ended.percent, 100) << run.output;
        }
    }
}

// The h key lists the keys of the table the help gives.
TEST_F(TerminalSound, HListsTheKeysOfTheHelp)
{
    pty_process help(command({"play", "--help"}));
    ASSERT_TRUE(help.wait_exit(5s)) << help.output;
    const std::size_t from = help.output.find("Keys:\r\n");
    ASSERT_NE(from, std::string::npos) << help.output;
    const std::string keys = help.output.substr(from + 7, help.output.find("\r\n\r\n", from) - from - 7);

    pty_process run(command({"play", long_fixture}));
    ASSERT_TRUE(run.wait_for_text("%", 3s)) << run.output;
    const std::size_t before = run.output.size();
    run.send("h");
    ASSERT_TRUE(run.wait_for_text("keys:\r\n" + keys, 2s, before)) << run.output << "\n---\n" << keys;
    run.send("q");
    EXPECT_TRUE(run.wait_exit(3s));
}

TEST_F(TerminalSound, DeviceZeroPlays)
{
    pty_process run(command({"play", "--device", "0", write_layer1(dir, "tone.mp1")}));
    ASSERT_TRUE(run.wait_exit(6s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("I 384 kbps"), std::string::npos) << run.output;
}

TEST_F(TerminalSound, DevicesListsTheTestSink)
{
    pty_process run(command({"devices"}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(std::regex_search(run.output, std::regex(R"((^|\n)\d+: doviv3-test-sink\r?\n)"))) << run.output;
}

TEST_F(TerminalSound, InfoPrintsLayerAndRateOfEveryFixture)
{
    const char *layers[] = {"", "I", "II", "III"};
    for (const fixture_info &row : fixture_manifest()) {
        SCOPED_TRACE(row.file);
        pty_process run(command({"info", fixture_path(row.file)}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find(std::string("layer: ") + layers[row.layer] + "\r\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("sample rate: " + std::to_string(row.samplerate) + " Hz"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(std::string("vbr: ") + (row.vbr ? "yes" : "no")), std::string::npos)
            << run.output;
    }
}

// No sound server at all: info decodes to nowhere. A VBR file's bitrate is its average
// (48592 bytes of audio in the 4.048 s of 155 frames its Xing header counts), not its first
// frame's 32 kbit/s. The size counts from the first frame: a tag before it (3195 bytes
// here) is not in it. The length is given once.
TEST(TerminalInfo, NeedsNoAudioDeviceAndAveragesVbr)
{
    const std::vector<std::pair<std::string, std::string>> no_sound = {
        {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent/doviv3-no-server"}};
    struct row {
        const char *file;
        const char *bitrate;
        int audio_bytes;
    };
    const row rows[] = {
        {"l3_vbr_44k_joint.mp3", "bitrate: 96 kbps average\r\n", 48592},
        {"l3_cbr128_44k_stereo.mp3", "bitrate: 128 kbps\r\n", 48483},
        {"l3_id3v2.mp3", "bitrate: 128 kbps\r\n", 48483},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        pty_process run(command({"info", fixture_path(r.file)}), no_sound);
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find(r.bitrate), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("audio size: " + std::to_string(r.audio_bytes) +
                                  " bytes (from the first frame to the end of the file)\r\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("seconds:"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("MPEG audio decoder"), std::string::npos) << run.output;
    }
}

// A length past 99 hours is written in full: a 16 kbit/s stream of 1,153,433,000 bytes (its
// frames, then a hole the file system keeps sparse) lasts 576,716 s, 160:11:56.
TEST(TerminalInfo, HoursPast99AreWrittenInFull)
{
    scratch_dir dir;
    const std::string input = dir.file("long.mp3");
    std::filesystem::copy_file(fixture_path("l3_mpeg25_8k_mono.mp3"), input);
    std::filesystem::resize_file(input, 1'153'433'000);
    pty_process run(command({"info", input}));
    ASSERT_TRUE(run.wait_exit(6s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("length time: 160:11:56 (576716500 ms)\r\n"), std::string::npos) << run.output;
}

// The audio size counts from the first frame: junk before it is left out as a tag is.
TEST(TerminalInfo, AudioSizeLeavesOutJunkBeforeTheFirstFrame)
{
    scratch_dir dir;
    const std::vector<unsigned char> audio = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    const std::vector<unsigned char> tagged = read_file(fixture_path("l3_id3v2.mp3"));
    const auto text = [](const char *words) { return std::vector<unsigned char>(words, words + std::strlen(words)); };
    struct row {
        const char *name;
        std::vector<unsigned char> before;
        const std::vector<unsigned char> &file;
    };
    const row rows[] = {
        {"zeros", std::vector<unsigned char>(1000, 0), audio},
        {"text", text("a line of text that is no audio\n"), audio},
        {"junk before a tag", text("junk"), tagged},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<unsigned char> bytes = r.before;
        bytes.insert(bytes.end(), r.file.begin(), r.file.end());
        const std::string input = dir.file("junk.mp3");
        write_file(input, bytes);
        pty_process run(command({"info", input}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("audio size: 48483 bytes (from the first frame"), std::string::npos) << run.output;
    }
}

// A VBR file without a header frame is described by its frames, counted before the
// description is printed: VBR, its average bitrate, its exact length (mpg123's count of its
// samples, to the millisecond).
TEST(TerminalInfo, VbrWithoutAHeaderIsDescribedByItsFrames)
{
    scratch_dir dir;
    const std::string wav = dir.file("noise.wav"), input = dir.file("vbr.mp3"), decoded = dir.file("mpg123.wav");
    const std::string making = "sox -n -r 44100 -c 2 '" + wav + "' synth 9 pinknoise vol 0.5 tremolo 0.3 90 && " +
                               "lame --quiet -V 2 -t '" + wav + "' '" + input + "' && mpg123 -q --no-gapless -w '" +
                               decoded + "' '" + input + "'";
    ASSERT_EQ(run_command(making), 0) << making;
    const std::size_t samples = wav_samples(wav_read(decoded)).size() / 2;
    const auto ms = static_cast<long long>(samples * 1000 / 44100);
    const auto bytes = static_cast<long long>(std::filesystem::file_size(input));
    pty_process run(command({"info", input}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("vbr: yes\r\n"), std::string::npos) << run.output;
    const std::regex average("bitrate: ([0-9]+) kbps average\r\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.output, found, average)) << run.output;
    EXPECT_NEAR(std::stoll(found[1]), bytes * 8 / ms, 1);
    const std::regex length("length time: 00:00:09 \\(([0-9]+) ms\\)\r\n");
    ASSERT_TRUE(std::regex_search(run.output, found, length)) << run.output;
    EXPECT_NEAR(std::stoll(found[1]), ms, 1);
}

// The MPEG version, which the sample rate decides (each version has rates of its own), and
// the tags the control reads, of either ID3 version; a file without tags shows none.
TEST(TerminalInfo, ShowsTheMpegVersionAndTheTags)
{
    for (const fixture_info &row : fixture_manifest()) {
        SCOPED_TRACE(row.file);
        pty_process run(command({"info", fixture_path(row.file)}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        const char *version = row.samplerate >= 32000 ? "1" : (row.samplerate >= 16000 ? "2" : "2.5");
        EXPECT_NE(run.output.find(std::string("mpeg version: ") + version + "\r\n"), std::string::npos) << run.output;
    }
    struct tagged {
        const char *file;
        const char *lines;   // "" for none
    };
    const tagged rows[] = {
        {"l3_id3v2.mp3", "title: doviv3 title\r\nartist: doviv3 artist\r\nalbum: doviv3 album\r\n"},
        {"l3_id3v1.mp3", "title: doviv3 title\r\nartist: doviv3 artist\r\n"},
        {"l3_cbr128_44k_stereo.mp3", ""},
    };
    for (const tagged &r : rows) {
        SCOPED_TRACE(r.file);
        pty_process run(command({"info", fixture_path(r.file)}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        if (*r.lines != '\0')
            EXPECT_NE(run.output.find(r.lines), std::string::npos) << run.output;
        else
            EXPECT_EQ(run.output.find("title: "), std::string::npos) << run.output;
    }
}

// A file that is not MPEG audio is described by one line that says so, and exit code 1.
TEST(TerminalInfo, NotMpegAudioIsOneLine)
{
    scratch_dir dir;
    for (const not_mpeg_file &file : make_not_mpeg_files(dir.path)) {
        SCOPED_TRACE(file.name);
        if (file.path.empty())
            continue;
        pty_process run(command({"info", file.path}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(error_lines(run.output),
                  std::vector<std::string>{"doviv3: " + file.path +
                                           ": No audio could be decoded from the input file: not MPEG audio"})
            << run.output;
    }
}

TEST_F(TerminalSound, InfoOfAMissingFileIsItsErrorLine)
{
    const std::string missing = dir.file("missing.mp3");
    pty_process run(command({"info", missing}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(error_lines(run.output), std::vector<std::string>{"doviv3: " + missing + ": The input file or path is invalid"});
}

// The one line says why for each audio system tried: the sound server's client and SDL.
TEST_F(TerminalSound, NoAudioDeviceIsOneLine)
{
    const std::vector<std::pair<std::string, std::string>> no_sound = {
        {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent/doviv3-no-server"}};
    for (const auto &words : {command({"play", long_fixture}), command({"devices"})}) {
        SCOPED_TRACE(words[1]);
        pty_process run(words, no_sound);
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 1);
        const std::vector<std::string> errors = error_lines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_TRUE(std::regex_match(errors[0], std::regex("doviv3: no audio device: no audio system available "
                                                           R"(\(PulseAudio: .+; SDL: .+\))")))
            << errors[0];
    }
}

// A machine with no sound server and no sound card: no server's socket where the client looks
// (a runtime and a home folder of their own, no PULSE_SERVER) and an ALSA configuration that
// names no card. SDL's ALSA driver starts there all the same with nothing to play on; the one
// line names it with its reason, beside the server's client, and alone when SDL is the only
// system tried.
TEST(TerminalNoSoundCard, NoDeviceLineNamesEverySystemTried)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir.file("runtime"));
    chmod(dir.file("runtime").c_str(), 0700);
    std::filesystem::create_directories(dir.file("home"));
    write_file(dir.file("alsa.conf"), {});
    struct row {
        const char *name;
        const char *audio;   // DOVIV3_AUDIO
        const char *line;
    };
    const row rows[] = {
        {"every system", "", R"(doviv3: no audio device: no audio system available \(PulseAudio: [^;]+; SDL: no output device \(alsa\)\))"},
        {"SDL alone", "sdl", R"(doviv3: no audio device: no audio system available \(SDL: no output device \(alsa\)\))"},
    };
    for (const row &r : rows) {
        for (const std::string &word : {std::string("play"), std::string("devices")}) {
            SCOPED_TRACE(std::string(r.name) + ", " + word);
            std::vector<std::string> words = {"/usr/bin/env", "-u", "SDL_AUDIODRIVER"};
            for (char **variable = environ; *variable != nullptr; ++variable)   // where a server was found
                if (std::string setting = *variable; setting.rfind("PULSE_", 0) == 0)
                    words.insert(words.end(), {"-u", setting.substr(0, setting.find('='))});
            words.insert(words.end(), {program, word});
            if (word == "play")
                words.push_back(long_fixture);
            pty_process run(words, {{"XDG_RUNTIME_DIR", dir.file("runtime")}, {"HOME", dir.file("home")},
                                    {"ALSA_CONFIG_PATH", dir.file("alsa.conf")}, {"DOVIV3_AUDIO", r.audio}});
            ASSERT_TRUE(run.wait_exit(10s)) << run.output;
            EXPECT_EQ(run.exit_code, 1);
            const std::vector<std::string> errors = error_lines(run.output);
            ASSERT_EQ(errors.size(), 1u) << run.output;
            EXPECT_TRUE(std::regex_match(errors[0], std::regex(r.line))) << errors[0];
        }
    }
}

// The engine's own conversion form, run in a child process, so this test program's own
// process never loads the engine.
bool engine_form_conversion(const std::string &input, const std::string &output,
                            const std::vector<std::string> &options = {})
{
    const pid_t child = fork();
    if (child == 0) {
        std::vector<std::string> strings = {input, "-owav:" + output};
        strings.insert(strings.end(), options.begin(), options.end());
        const bool started = engine_start(strings) == 1;
        _exit(started && engine_wait_idle() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Conversion needs no sound server: the engine writes the file.
class TerminalConvert : public ::testing::Test
{
protected:
    scratch_dir dir;
};

TEST_F(TerminalConvert, EveryFixtureGivesTheEngineFormsBytesAndReaches100Percent)
{
    for (const fixture_info &row : fixture_manifest()) {
        SCOPED_TRACE(row.file);
        const std::string input = fixture_path(row.file);
        const std::string reference = dir.file(row.file + ".engine.wav");
        const std::string output = dir.file(row.file + ".wav");
        // convert is gapless, and keeps both channels of a dual-channel file
        ASSERT_TRUE(engine_form_conversion(input, reference, {"-gD"}));

        pty_process run(command({"convert", input, output}));
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(std::regex_search(run.output, std::regex(R"(\] 100%\r?\n)"))) << run.output;
        const std::vector<unsigned char> expected = read_file(reference);
        EXPECT_FALSE(expected.empty());
        const std::vector<unsigned char> converted = read_file(output);
        EXPECT_TRUE(converted == expected) << "differs from the engine's own conversion: " << converted.size()
                                           << " bytes, the engine's " << expected.size();
    }
}

// A dual-channel file converts to both its channels, as mpg123 writes them (1 LSB apart at
// most: both keep more than 16 bits), unless a channel is asked for.
TEST_F(TerminalConvert, DualChannelKeepsBothUnlessAChannelIsAsked)
{
    const std::string input = fixture_path("l2_192k_48k_dual.mp3");
    const std::string theirs = dir.file("mpg123.wav");
    ASSERT_EQ(run_command("mpg123 -q -w '" + theirs + "' '" + input + "'"), 0);
    const std::vector<int32_t> both = wav_samples(wav_read(theirs));
    struct row {
        const char *name;
        std::vector<std::string> options;
        unsigned int channels;
        std::vector<int32_t> expected;
    };
    const row rows[] = {
        {"both by default", {}, 2, both},
        {"the first asked", {"-1"}, 1, channel_of(both, 2, 0)},
        {"the second asked", {"-2"}, 1, channel_of(both, 2, 1)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = command({"convert", "-d", input, dir.file("ours.wav")});
        args.insert(args.end(), r.options.begin(), r.options.end());
        pty_process run(args);
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        const wav_file ours = wav_read(dir.file("ours.wav"));
        ASSERT_EQ(ours.channels, r.channels);
        const difference d = compare_samples(wav_samples(ours), r.expected);
        EXPECT_EQ(d.compared, r.expected.size());
        EXPECT_LE(d.max, 1);
    }
}

TEST_F(TerminalConvert, WithoutATerminalNoProgressIsShown)
{
    const std::string log = dir.file("log.txt");
    const int status = run_command(program + " convert " + fixture_path("l3_cbr128_44k_stereo.mp3") + " " +
                                   dir.file("out.wav") + " </dev/null >" + log + " 2>&1");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<unsigned char> bytes = read_file(log);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

// The folder and those above it are made when missing, as mkdir -p makes them.
TEST_F(TerminalConvert, ToFolderWritesOneWavPerFile)
{
    const std::string a = fixture_path("l3_mpeg2_22k_mono.mp3");
    const std::string b = fixture_path("l2_128k_44k_stereo.mp2");
    const std::string folder = dir.file("made/for/it");
    pty_process run(command({"convert", "--to", folder, a, b}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char *name : {"l3_mpeg2_22k_mono.wav", "l2_128k_44k_stereo.wav"}) {
        SCOPED_TRACE(name);
        const wav_file wav = wav_read(folder + "/" + name);
        EXPECT_TRUE(wav.valid);
        EXPECT_GT(wav.data.size(), 0u);
    }
}

// A folder that cannot be made is one line, before any file is tried.
TEST_F(TerminalConvert, ToFolderThatCannotBeMadeIsOneLine)
{
    write_file(dir.file("plain"), {1, 2, 3});
    const std::string folder = dir.file("plain/sub");
    pty_process run(command({"convert", "--to", folder, fixture_path("l3_mpeg2_22k_mono.mp3")}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(error_lines(run.output),
              std::vector<std::string>{"doviv3: cannot make the folder " + folder + ": Not a directory"});
}

// Each file's bar counts its own bytes: a small file after a large one once read 673 %.
TEST_F(TerminalConvert, ProgressStartsAfreshForEachFile)
{
    const std::string large = fixture_path("l3_cbr160_48k_stereo.mp3");
    const std::string small = fixture_path("l2_mpeg25_8k_stereo.mp2");
    const std::string large_again = dir.file("large again.mp3");
    std::filesystem::copy_file(large, large_again);
    pty_process run(command({"convert", "-j", "1", "--to", dir.file("out"), large, small, large_again}));
    ASSERT_TRUE(run.wait_exit(15s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    static const std::regex percent(R"((\d+)%)");
    int bars = 0;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), percent); it != std::sregex_iterator();
         ++it, ++bars)
        EXPECT_LE(std::stoi((*it)[1]), 100) << run.output;
    EXPECT_GE(bars, 3);
}

TEST_F(TerminalConvert, BadPathsAreOneLineAndExit1)
{
    struct row {
        const char *name;
        std::string input;
        std::string output;
        std::string line;
    };
    const std::string good_in = fixture_path("l3_cbr128_44k_stereo.mp3");
    const std::string missing = dir.file("missing.mp3");
    const std::string unwritable = dir.file("no-such-folder/out.wav");
    const row rows[] = {
        {"unreadable input", missing, dir.file("a.wav"), "doviv3: cannot read " + missing},
        {"unwritable output", good_in, unwritable,
         "doviv3: cannot write " + unwritable + ": No such file or directory"},
        {"unwritable output behind a type", good_in, "wav:" + unwritable,
         "doviv3: cannot write wav:" + unwritable + ": No such file or directory"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(command({"convert", r.input, r.output}));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(error_lines(run.output), std::vector<std::string>{r.line}) << run.output;
        EXPECT_EQ(run.output.find('%'), std::string::npos) << "the engine started: " << run.output;
    }
}

// Flags share one of the engine's two option words, and a short option with a value may
// close it: "-d -m -q -b 24 --start=1" is "-dmqb24 --start=1", as the engine's form shows.
TEST_F(TerminalConvert, EngineOptionsArePackedIntoTheEnginesTwoWords)
{
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    ASSERT_TRUE(engine_form_conversion(input, dir.file("engine.wav"), {"-gdmqb24", "--start=1"}));
    pty_process run(command({"convert", "-d", "-m", "-q", input, dir.file("ours.wav"), "-b", "24", "--start=1"}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const wav_file ours = wav_read(dir.file("ours.wav"));
    ASSERT_TRUE(ours.valid);
    EXPECT_EQ(ours.channels, 1);
    EXPECT_EQ(ours.bits, 24);
    EXPECT_TRUE(read_file(dir.file("ours.wav")) == read_file(dir.file("engine.wav")));

    pty_process crowded(command({"convert", input, dir.file("o.wav"), "-b24", "--downsample", "--fade-in", "1"}));
    ASSERT_TRUE(crowded.wait_exit(5s)) << crowded.output;
    EXPECT_EQ(crowded.exit_code, 2);
    EXPECT_EQ(error_lines(crowded.output).size(), 1u) << crowded.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
}

// Whatever is wrong with the command line is found before the engine starts: nothing is
// created, nothing is played, and the exit code is 2.
TEST_F(TerminalConvert, BadCommandLinesStartNothing)
{
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    struct row {
        const char *name;
        std::vector<std::string> words;
        std::string created;
        const char *error;
    };
    const row rows[] = {
        {"FLAC output", {input, dir.file("out.flac")}, dir.file("out.flac"), "unknown output type"},
        {"Ogg output", {input, dir.file("out.ogg")}, dir.file("out.ogg"), "unknown output type"},
        {"MP3 output", {input, dir.file("out.mp3")}, dir.file("out.mp3"), "unknown output type"},
        {"no extension", {input, dir.file("out")}, dir.file("out"), "unknown output type"},
        {"a device", {input, "/dev/dsp"}, "", "unknown output type"},
        {"unknown option", {input, dir.file("a.wav"), "--bogus"}, dir.file("a.wav"), "Unknown option 'bogus'"},
        {"bit depth 7", {input, dir.file("a.wav"), "-b", "7"}, dir.file("a.wav"), "invalid bit depth \"7\""},
        {"bad time", {input, dir.file("a.wav"), "--start=1:xx"}, dir.file("a.wav"),
         "invalid start time specification \"1:xx\""},
        {"loud", {input, dir.file("a.wav"), "-a", "+30"}, dir.file("a.wav"), "decibel value must be in the range"},
        {"a third operand", {input, dir.file("a.wav"), dir.file("b.wav")}, dir.file("a.wav"),
         "convert takes one input and one output"},
        {"no jobs", {"-j", "0", "--to", dir.path, input, input}, dir.file("l3_cbr128_44k_stereo.wav"),
         "--jobs needs a number of files at once from 1, not \"0\""},
        {"jobs not a number", {"--jobs=two", "--to", dir.path, input, input}, dir.file("l3_cbr128_44k_stereo.wav"),
         "--jobs needs a number of files at once from 1, not \"two\""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto started = clock_type::now();
        pty_process run(convert_command(r.words));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_LT(elapsed_ms(started), 3000) << "it played the file";
        EXPECT_EQ(run.exit_code, 2) << run.output;
        const std::vector<std::string> errors = error_lines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors[0].find(r.error), std::string::npos) << errors[0];
        if (!r.created.empty()) {
            EXPECT_FALSE(std::filesystem::exists(r.created));
        }
    }
}

// The output may not be the input, under any of its names.
TEST_F(TerminalConvert, ConvertingAFileOntoItselfIsRefused)
{
    const std::string input = dir.file("song.mp3");
    write_file(input, read_file(fixture_path("l3_cbr128_44k_stereo.mp3")));
    std::filesystem::create_symlink(input, dir.file("link.wav"));
    std::filesystem::create_hard_link(input, dir.file("hard.wav"));
    for (const std::string &output : {"wav:" + input, dir.file("link.wav"), dir.file("hard.wav")}) {
        SCOPED_TRACE(output);
        pty_process run(command({"convert", input, output}));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(error_lines(run.output),
                  std::vector<std::string>{"doviv3: " + input + ": The input file is the same as the output"});
        EXPECT_TRUE(read_file(input) == read_file(fixture_path("l3_cbr128_44k_stereo.mp3")));
    }
}

// Nothing decoded is a failure, and leaves no empty file behind.
TEST_F(TerminalConvert, NothingDecodedExits1AndRemovesTheFile)
{
    std::vector<unsigned char> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    write_file(dir.file("noise.mp3"), noise);
    write_file(dir.file("empty.mp3"), {});
    std::vector<unsigned char> quiet_tone;
    for (int i = 0; i < 44100; ++i) {
        const auto sample = static_cast<int16_t>(33 * std::sin(i * 0.0627));   // 440 Hz at 44.1 kHz
        quiet_tone.insert(quiet_tone.end(), {static_cast<unsigned char>(sample), static_cast<unsigned char>(sample >> 8)});
    }
    write_file(dir.file("tone.wav"), riff_wave(1, 1, 44100, 16, quiet_tone));
    const std::string not_mpeg = ": No audio could be decoded from the input file: not MPEG audio";
    struct row {
        const char *name;
        std::vector<std::string> words;
        std::string error;   // after "doviv3: " and the input
    };
    const row rows[] = {
        {"noise", {dir.file("noise.mp3"), dir.file("out.wav")}, not_mpeg},
        {"empty file", {dir.file("empty.mp3"), dir.file("out.wav")}, not_mpeg},
        {"PCM WAV", {dir.file("tone.wav"), dir.file("out.wav")}, not_mpeg},
        {"start past the end", {fixture_path("l3_cbr128_44k_stereo.mp3"), dir.file("out.wav"), "-s", "10"},
         ": No audio could be decoded from the input file"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(convert_command(r.words));
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 1) << run.output;
        const std::vector<std::string> errors = error_lines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_EQ(errors[0], "doviv3: " + r.words[0] + r.error);
        EXPECT_EQ(run.output.find("100%"), std::string::npos) << "a failed file's bar was shown whole";
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

// convert is gapless unless told otherwise: a lame-encoded file gives the 3 s that were
// encoded (3 × 44100 samples), and with --no-gapless its 116 audio frames of 1152 samples.
TEST_F(TerminalConvert, GaplessUnlessNoGaplessIsGiven)
{
    struct row {
        const char *name;
        std::vector<std::string> options;
        uint32_t samples;
    };
    const row rows[] = {
        {"by default", {}, 3 * 44100},
        {"--no-gapless", {"--no-gapless"}, 116 * 1152},
        {"--no-gapless beside other options", {"--no-gapless", "-d", "-b", "24"}, 116 * 1152},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = command({"convert", fixture_path("l3_cbr128_44k_info.mp3"), dir.file("out.wav")});
        args.insert(args.end(), r.options.begin(), r.options.end());
        pty_process run(args);
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        const wav_file wav = wav_read(dir.file("out.wav"));
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.data_length / wav.block_align, r.samples);
    }
}

// The test's current folder for a scope; the programs it starts inherit it.
struct working_folder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit working_folder(const std::string &path) { std::filesystem::current_path(path); }
    ~working_folder() { std::filesystem::current_path(before); }
};

// Names as the file system holds them: a relative name that begins with "-" is a name, not
// engine options, and a name that is not UTF-8 (Latin-1 "é", a byte 0xFF) keeps its bytes on
// the way in and out. Each conversion gives the bytes a fresh doviv3 makes of the fixture.
TEST_F(TerminalConvert, NamesAreTheFileSystemsBytes)
{
    const std::string fixture = fixture_path("l3_cbr128_44k_stereo.mp3");
    pty_process reference(command({"convert", fixture, dir.file("reference.wav")}));
    ASSERT_TRUE(reference.wait_exit(10s)) << reference.output;
    ASSERT_EQ(reference.exit_code, 0) << reference.output;
    const std::vector<unsigned char> expected = read_file(dir.file("reference.wav"));
    ASSERT_FALSE(expected.empty());

    const std::string latin1 = "caf\xe9 \xff.mp3";
    for (const std::string &name : {std::string("-s5.mp3"), std::string("-o-.mp3"), latin1})
        write_file(dir.file(name), read_file(fixture));
    struct row {
        const char *name;
        std::vector<std::string> words;
        std::string written;   // relative to the scratch folder
    };
    const row rows[] = {
        {"input that reads as a start time", {"--", "-s5.mp3", "out.wav"}, "out.wav"},
        {"output that begins with a dash", {"--", "-o-.mp3", "-x.wav"}, "-x.wav"},
        {"input and output not UTF-8", {dir.file(latin1), dir.file("\xe9t\xe9 \xff.wav")}, "\xe9t\xe9 \xff.wav"},
        {"not UTF-8 into a folder", {"--to", dir.file("to"), dir.file(latin1)}, "to/caf\xe9 \xff.wav"},
    };
    std::filesystem::create_directory(dir.file("to"));
    const working_folder inside(dir.path);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(convert_command(r.words));
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(read_file(dir.file(r.written)) == expected) << "not the whole fixture: " << run.output;
    }
    for (const std::string &name : {std::string("-o-.mp3"), latin1}) {
        SCOPED_TRACE(name);
        pty_process run(command({"info", "--", name}));
        ASSERT_TRUE(run.wait_exit(6s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("file: " + name + "\r\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("audio size: 48483 bytes (from the first frame to the end of the file)\r\n"), std::string::npos) << run.output;
    }
}

// No base folder can hold the engine: TMPDIR is a regular file, and the runtime folder and the
// cache folder lie under it. Each command that needs the engine tells bridge error 70 in one line and exits 1
// (it once aborted); convert leaves no file behind.
void expect_one_line_of_error_70(const scratch_dir &dir, std::initializer_list<std::string> words)
{
    write_file(dir.file("plain-file"), {'x'});
    const std::vector<std::pair<std::string, std::string>> unusable_base = {
        {"TMPDIR", dir.file("plain-file")}, {"XDG_RUNTIME_DIR", dir.file("plain-file/runtime")},
        {"XDG_CACHE_HOME", dir.file("plain-file/cache")}};
    pty_process run(command(words), unusable_base);
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 1) << run.output;
    const std::vector<std::string> errors = error_lines(run.output);
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_EQ(errors[0].rfind("doviv3: error 70: Unable to ", 0), 0u) << errors[0];
}

TEST_F(TerminalConvert, UnusableBaseFolderIsOneLineAndExit1)
{
    const std::string fixture = fixture_path("l3_cbr128_44k_stereo.mp3");
    {
        SCOPED_TRACE("info");
        expect_one_line_of_error_70(dir, {"info", fixture});
    }
    {
        SCOPED_TRACE("convert");
        expect_one_line_of_error_70(dir, {"convert", fixture, dir.file("out.wav")});
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

// The per-user base taken (here by a file of that name, as another user's folder would take
// it): each process loads the engine from a private folder instead, and the later processes
// reuse the one the first made rather than leave a copy of the engine each.
TEST_F(TerminalConvert, TakenBaseGivesWayToOnePrivateFolder)
{
    const std::string fixture = fixture_path("l3_cbr128_44k_stereo.mp3");
    const std::string own = "doviv3-" + std::to_string(geteuid());
    write_file(dir.file(own), {'x'});
    const std::vector<std::pair<std::string, std::string>> taken_base = {{"TMPDIR", dir.path},
                                                                         {"XDG_RUNTIME_DIR", ""}};
    for (int run = 0; run < 3; ++run) {
        pty_process info(command({"info", fixture}), taken_base);
        ASSERT_TRUE(info.wait_exit(10s)) << info.output;
        EXPECT_EQ(info.exit_code, 0) << info.output;
    }
    int private_folders = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename();
        if (name.rfind(own + "-", 0) == 0 && entry.is_directory())
            ++private_folders;
    }
    EXPECT_EQ(private_folders, 1);
}

// These two count the audio devices before they need the engine.
TEST_F(TerminalSound, UnusableBaseFolderIsOneLineAndExit1)
{
    {
        SCOPED_TRACE("play");
        expect_one_line_of_error_70(dir, {"play", long_fixture});
    }
    {
        SCOPED_TRACE("devices");
        expect_one_line_of_error_70(dir, {"devices"});
    }
}

// An output that cannot be written, and how convert is run onto it: a shell command with
// PROGRAM, INPUT, OUTPUT and LOG (the program's standard error) in it.
struct unwritable_output {
    const char *name;
    const char *shell;
    int error;                                           // the reason the line must give
    std::string (*output)(const scratch_dir &dir);       // the OUTPUT word; "" when it cannot be made here
    bool made;                                           // a file the program made, to be removed
};

void PrintTo(const unwritable_output &row, std::ostream *out) { *out << row.name; }

const unwritable_output unwritable_outputs[] = {
    {"full device", "PROGRAM convert INPUT OUTPUT 2>LOG", ENOSPC,
     [](const scratch_dir &) { return std::string("wav:/dev/full"); }, false},
    {"file size limit", "bash -c \"trap '' XFSZ; ulimit -f 100; exec PROGRAM convert INPUT OUTPUT\" 2>LOG", EFBIG,
     [](const scratch_dir &dir) { return dir.file("out.wav"); }, true},
    // The limit's signal left to end the process, as in a plain shell: the engine holds it back.
    {"file size limit with its signal", "bash -c \"ulimit -f 100; exec PROGRAM convert INPUT OUTPUT\" 2>LOG", EFBIG,
     [](const scratch_dir &dir) { return dir.file("out.wav"); }, true},
    {"pipe whose reader has gone", "bash -c 'set -o pipefail; PROGRAM convert INPUT OUTPUT 2>LOG | true'", EPIPE,
     [](const scratch_dir &) { return std::string("wav:-"); }, false},
    {"full file system", "PROGRAM convert INPUT OUTPUT 2>LOG", ENOSPC, mount_small_file_system, true},
};

std::string with_words(std::string shell, const std::vector<std::pair<std::string, std::string>> &words)
{
    for (const auto &[word, value] : words) {
        for (std::size_t at; (at = shell.find(word)) != std::string::npos;)
            shell.replace(at, word.size(), value);
    }
    return shell;
}

class TerminalConvertOnto : public testing::TestWithParam<unwritable_output>
{
protected:
    scratch_dir dir;
};

// A conversion whose output cannot be written says why in one line, exits 1 (not ended by
// SIGPIPE), and removes the file it made; a device it wrote to stays.
TEST_P(TerminalConvertOnto, ExitsOneWithTheReasonAndNoFile)
{
    const unwritable_output &row = GetParam();
    const std::string output = row.output(dir);
    if (output.empty())
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    const std::string log = dir.file("log.txt");
    const int status = run_command(with_words(row.shell, {{"PROGRAM", program},
                                                          {"INPUT", fixture_path("l3_cbr128_44k_stereo.mp3")},
                                                          {"OUTPUT", output},
                                                          {"LOG", log}}));
    if (row.made)
        unmount_small_file_system(dir);
    const std::vector<unsigned char> bytes = read_file(log);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_EQ(error_lines(text), std::vector<std::string>{"doviv3: " + output +
                                                          ": The output file could not be written: " +
                                                          std::strerror(row.error)})
        << text;
    if (row.made) {
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

INSTANTIATE_TEST_SUITE_P(TerminalConvert, TerminalConvertOnto, testing::ValuesIn(unwritable_outputs),
                         [](const testing::TestParamInfo<unwritable_output> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The size of the file a conversion to name in folder writes before it takes the name
// (".NAME.XXXXXX"), or 0 while there is none.
std::uintmax_t staged_size(const std::string &folder, const std::string &name)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("." + name + ".", 0) == 0 && file.size() == name.size() + 8)
            return entry.file_size(error);
    }
    return 0;
}

// A signal that interrupts a conversion: the one sent, and the option words of the run.
struct interruption {
    const char *name;
    int signal_number;
    std::vector<std::string> options;
    bool kept;               // the run follows close, so its file stays, whole and valid
};

const interruption interruptions[] = {
    {"SIGINT", SIGINT, {}, true},
    {"SIGTERM", SIGTERM, {}, true},
    {"SIGHUP", SIGHUP, {}, true},
    {"SIGINT with an option", SIGINT, {"-d"}, true},
    // Two option words leave the run no room to follow close: its file cannot be finished.
    {"SIGINT with two option words", SIGINT, {"-d", "--downsample"}, false},
};

void PrintTo(const interruption &row, std::ostream *out) { *out << row.name; }

class TerminalConvertInterrupted : public testing::TestWithParam<interruption>
{
protected:
    scratch_dir dir;
};

// The input is a pipe that gives a 5 s stream and then nothing more, so the conversion is
// still running, waiting for input, whenever the signal comes. It stops: the file says its
// true length and holds the start of the whole conversion, the line says where it stopped,
// and the exit code is 130.
TEST_P(TerminalConvertInterrupted, KeepsAValidFileAndSaysWhere)
{
    const interruption &row = GetParam();
    const std::string fixture = fixture_path("l3_cbr160_48k_stereo.mp3");
    ASSERT_TRUE(engine_form_conversion(fixture, dir.file("whole.wav"), row.options));
    const wav_file whole = wav_read(dir.file("whole.wav"));
    ASSERT_TRUE(whole.valid);

    const std::string input = dir.file("in.mp3");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const int feed = open(input.c_str(), O_RDWR | O_NONBLOCK);   // never the end of the input
    ASSERT_GE(feed, 0);
    const std::vector<unsigned char> stream = read_file(fixture);
    std::size_t fed = 0;

    const std::string output = dir.file("out.wav");
    std::vector<std::string> args = command({"convert", input, output});
    args.insert(args.end(), row.options.begin(), row.options.end());
    pty_process run(args);
    const auto started = clock_type::now();
    while (!run.exited() && elapsed_ms(started) < 10000) {
        const ssize_t wrote = fed < stream.size() ? write(feed, stream.data() + fed, stream.size() - fed) : 0;
        fed += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        if (fed == stream.size() && staged_size(dir.path, "out.wav") > 0)
            break;
        run.read_for(20ms);
    }
    ASSERT_FALSE(run.exited()) << run.output;
    ASSERT_EQ(fed, stream.size());
    kill(run.pid, row.signal_number);
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    close(feed);
    EXPECT_EQ(run.exit_code, 130) << run.output;

    const std::vector<std::string> errors = error_lines(run.output);
    ASSERT_EQ(errors.size(), 1u) << run.output;
    if (!row.kept) {
        EXPECT_NE(errors[0].find("interrupted at "), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(output + " was not written"), std::string::npos) << errors[0];
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(staged_size(dir.path, "out.wav"), 0u) << "the file written was left";
        return;
    }
    const wav_file wav = wav_read(output);
    ASSERT_TRUE(wav.valid);
    expect_consistent_sizes(wav);
    EXPECT_GT(wav.data_length, 0u);
    ASSERT_LE(wav.data.size(), whole.data.size());
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), whole.data.begin()))
        << "not the start of the whole conversion";

    const long tenths = static_cast<long>(uint64_t{wav.data_length} * 10 / wav.bytes_per_second);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%ld.%ld s", tenths / 10, tenths % 10);
    char at[32];
    std::snprintf(at, sizeof at, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    EXPECT_EQ(errors[0], std::string("doviv3: interrupted at ") + at + " of in.mp3; " + output + " holds the first " +
                             seconds);
}

INSTANTIATE_TEST_SUITE_P(TerminalConvert, TerminalConvertInterrupted, testing::ValuesIn(interruptions),
                         [](const testing::TestParamInfo<interruption> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Several files at once (-j N): each converted by a process of its own, under one line for
// the whole batch. Conversion needs no sound server.
class TerminalConvertBatch : public ::testing::Test
{
protected:
    scratch_dir dir;
};

// The output a batch makes of input in folder: its name with ".wav".
std::string batch_output(const std::string &folder, const std::string &input)
{
    return folder + "/" + std::filesystem::path(input).stem().string() + ".wav";
}

// Each file as a conversion of it alone makes it, whatever the number of jobs: the engine
// state one file leaves (the dither's) never reaches the next.
TEST_F(TerminalConvertBatch, EveryJobCountGivesTheBytesOfSingleConversions)
{
    std::filesystem::create_directories(dir.file("alone"));
    const std::vector<std::string> inputs = {
        fixture_path("l3_cbr160_48k_stereo.mp3"), fixture_path("l3_mpeg2_22k_mono.mp3"),
        fixture_path("l3_vbr_44k_joint.mp3"),     fixture_path("l2_mpeg25_8k_stereo.mp2"),
        fixture_path("l2_128k_44k_stereo.mp2"),   fixture_path("l3_cbr128_44k_stereo.mp3")};
    for (const std::string &input : inputs)   // gapless, as convert is
        ASSERT_TRUE(engine_form_conversion(input, batch_output(dir.file("alone"), input), {"-g"}));

    for (const char *jobs : {"2", "3", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string folder = dir.file(std::string("jobs") + jobs);
        std::vector<std::string> args = command({"convert", "-j", jobs, "--to", folder});
        args.insert(args.end(), inputs.begin(), inputs.end());
        pty_process run(args);
        ASSERT_TRUE(run.wait_exit(30s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        for (const std::string &input : inputs) {
            SCOPED_TRACE(input);
            const std::vector<unsigned char> expected = read_file(batch_output(dir.file("alone"), input));
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(read_file(batch_output(folder, input)) == expected) << "differs from a conversion alone";
        }
    }
}

// The engine options reach every file's process as this one packs them: each file is what the
// engine's own conversion form makes with the packed words.
TEST_F(TerminalConvertBatch, EngineOptionsReachEveryProcess)
{
    struct row {
        const char *name;
        std::vector<std::string> ours;     // on doviv3 convert's command line
        std::vector<std::string> engine;   // the engine's words they pack into
    };
    const row rows[] = {
        {"flags and a value", {"-m", "-b", "24", "--start=1"}, {"-gmb24", "--start=1"}},
        // Gapless takes a word of its own beside two long options: they need it off.
        {"long options", {"--no-gapless", "--downsample", "--fade-in", "1"}, {"--downsample", "--fade-in=1"}},
    };
    const std::vector<std::string> inputs = {fixture_path("l3_cbr160_48k_stereo.mp3"),
                                             fixture_path("l3_vbr_44k_joint.mp3"),
                                             fixture_path("l2_128k_44k_stereo.mp2")};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string alone = dir.file(std::string("alone ") + r.name);
        const std::string folder = dir.file(std::string("batch ") + r.name);
        std::filesystem::create_directories(alone);
        std::vector<std::string> args = command({"convert", "-j", "2", "--to", folder});
        args.insert(args.end(), r.ours.begin(), r.ours.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        pty_process run(args);
        ASSERT_TRUE(run.wait_exit(30s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        for (const std::string &input : inputs) {
            SCOPED_TRACE(input);
            ASSERT_TRUE(engine_form_conversion(input, batch_output(alone, input), r.engine));
            const std::vector<unsigned char> expected = read_file(batch_output(alone, input));
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(read_file(batch_output(folder, input)) == expected);
        }
    }
}

// Where what a file's process said ends in text, from its start at from: at the progress line
// drawn again, or cleared for the next file.
std::size_t block_end(const std::string &text, std::size_t from)
{
    return std::min(text.find("\rfiles", from), text.find("\x1b[K", from));
}

// With -v the engine's lines of each file come whole under its name, whichever ends first.
TEST_F(TerminalConvertBatch, VerboseLinesComeUnderTheirFilesName)
{
    const std::vector<std::string> inputs = {fixture_path("l3_cbr160_48k_stereo.mp3"),
                                             fixture_path("l3_mpeg2_22k_mono.mp3")};
    const char *frames[] = {"210", "79"};   // the engine's summary of each
    pty_process run(command({"convert", "-v", "-j", "2", "--to", dir.path, inputs[0], inputs[1]}));
    ASSERT_TRUE(run.wait_exit(30s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::regex summary(R"(\n(\d+) frames decoded)");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const std::size_t at = run.output.find(inputs[i] + ":\r\n");
        ASSERT_NE(at, std::string::npos) << run.output;
        const std::size_t end = block_end(run.output, at);
        const std::string block = run.output.substr(at, end - at);
        auto found = std::sregex_iterator(block.begin(), block.end(), summary);
        ASSERT_NE(found, std::sregex_iterator()) << block;
        EXPECT_EQ((*found)[1], frames[i]) << block;
        EXPECT_EQ(++found, std::sregex_iterator()) << "two files' lines in one block: " << block;
    }
}

// The parts of text between carriage returns and line ends, without the empty ones.
std::vector<std::string> redrawn_parts(const std::string &text)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text + '\n') {
        if (c != '\r' && c != '\n') {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    return parts;
}

// On a terminal the batch is one line, redrawn: files done of all, the input read of all and
// the speed; no file's own bar comes between, and the count of files done only grows.
TEST_F(TerminalConvertBatch, OneLineForTheWholeBatch)
{
    pty_process run(command({"convert", "-j", "2", "--to", dir.path, fixture_path("l3_cbr160_48k_stereo.mp3"),
                             fixture_path("l3_vbr_44k_joint.mp3"), fixture_path("l3_mpeg2_22k_mono.mp3"),
                             fixture_path("l2_128k_44k_stereo.mp2")}));
    ASSERT_TRUE(run.wait_exit(30s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.rfind('\n')) << "more than one line: " << run.output;
    static const std::regex line(R"(files (\d)/4 \[[#-]{20}\] +(\d+)% (x\d+\.\d|\d+\.\d MB/s)(\x1b\[K)?)");
    const std::vector<std::string> parts = redrawn_parts(run.output);
    ASSERT_FALSE(parts.empty());
    int done = 0;
    for (const std::string &part : parts) {
        if (part == "\x1b[K")
            continue;   // the line cleared for what a file said: here nothing
        std::smatch match;
        ASSERT_TRUE(std::regex_match(part, match, line)) << part;
        EXPECT_GE(std::stoi(match[1]), done) << run.output;
        done = std::stoi(match[1]);
        EXPECT_LE(std::stoi(match[2]), 100) << part;
    }
    EXPECT_TRUE(std::regex_match(parts.back(), std::regex(R"(files 4/4 \[#{20}\] 100% .*)"))) << parts.back();
}

// A file that fails among good ones is reported under its name, whole (its line and the
// engine's lines below it), and its output goes; the others convert, and the exit code is 1.
TEST_F(TerminalConvertBatch, AFailingFileIsReportedUnderItsNameWhileTheOthersConvert)
{
    std::vector<unsigned char> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    write_file(dir.file("noise.mp3"), noise);
    const std::vector<std::string> good = {fixture_path("l3_cbr160_48k_stereo.mp3"),
                                           fixture_path("l3_mpeg2_22k_mono.mp3"),
                                           fixture_path("l2_128k_44k_stereo.mp2")};
    std::filesystem::create_directories(dir.file("alone"));
    for (const std::string &input : good)
        ASSERT_TRUE(engine_form_conversion(input, batch_output(dir.file("alone"), input), {"-g"}));
    const std::string folder = dir.file("out");
    pty_process run(command({"convert", "-j", "2", "--to", folder, good[0], dir.file("noise.mp3"), good[1], good[2]}));
    ASSERT_TRUE(run.wait_exit(30s)) << run.output;
    EXPECT_EQ(run.exit_code, 1) << run.output;
    const std::string error =
        "doviv3: " + dir.file("noise.mp3") + ": No audio could be decoded from the input file: not MPEG audio";
    EXPECT_EQ(error_lines(run.output), std::vector<std::string>{error});
    const std::size_t at = run.output.find(error);
    ASSERT_NE(at, std::string::npos);
    const std::size_t next_line = block_end(run.output, at);
    std::istringstream under(run.output.substr(at, next_line - at));
    std::string text;
    std::getline(under, text);   // the error line itself
    int engine_lines = 0;
    for (; std::getline(under, text);) {
        if (text.empty() || text == "\r")
            continue;
        EXPECT_EQ(text.rfind("  ", 0), 0u) << "not the engine's line under the failure: " << text;
        ++engine_lines;
    }
    EXPECT_GT(engine_lines, 0) << run.output;
    EXPECT_EQ(run.output.find("100%"), std::string::npos) << "the batch was shown whole";
    EXPECT_FALSE(std::filesystem::exists(folder + "/noise.wav"));
    for (const std::string &input : good) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(read_file(batch_output(folder, input)) == read_file(batch_output(dir.file("alone"), input)));
    }
}

// How a batch is interrupted: a signal sent to the program, or Ctrl-C typed at its terminal.
struct batch_interruption {
    const char *name;
    int signal_number;       // sent with kill; 0: Ctrl-C typed
};

const batch_interruption batch_interruptions[] = {
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"Ctrl-C", 0},
};

void PrintTo(const batch_interruption &row, std::ostream *out) { *out << row.name; }

class TerminalConvertBatchInterrupted : public testing::TestWithParam<batch_interruption>
{
protected:
    scratch_dir dir;
};

// Two files convert from pipes that never end while a third waits its turn. The interruption
// stops both as a single conversion stops (each file valid, the start of the whole, and a
// line saying where), the third never starts, no process is left reading, and the exit code
// is 130.
TEST_P(TerminalConvertBatchInterrupted, StopsEveryProcess)
{
    const batch_interruption &row = GetParam();
    const std::string fixture = fixture_path("l3_cbr160_48k_stereo.mp3");
    ASSERT_TRUE(engine_form_conversion(fixture, dir.file("whole.wav")));
    const wav_file whole = wav_read(dir.file("whole.wav"));
    ASSERT_TRUE(whole.valid);
    const std::vector<unsigned char> stream = read_file(fixture);

    const std::vector<std::string> pipes = {dir.file("in1.mp3"), dir.file("in2.mp3")};
    std::vector<int> feeds;
    std::vector<std::size_t> fed(pipes.size(), 0);
    for (const std::string &input : pipes) {
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        feeds.push_back(open(input.c_str(), O_RDWR | O_NONBLOCK));   // never the end of the input
        ASSERT_GE(feeds.back(), 0);
    }
    const std::string folder = dir.file("out");
    const std::string waiting = fixture_path("l3_mpeg2_22k_mono.mp3");
    pty_process run(command({"convert", "-j", "2", "--to", folder, pipes[0], pipes[1], waiting}));
    const auto started = clock_type::now();
    auto all_fed = [&] {
        bool all = true;
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            const ssize_t wrote =
                fed[i] < stream.size() ? write(feeds[i], stream.data() + fed[i], stream.size() - fed[i]) : 0;
            fed[i] += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
            const std::string output = batch_output(folder, pipes[i]);
            all = all && fed[i] == stream.size() &&
                  staged_size(folder, std::filesystem::path(output).filename().string()) > 0;
        }
        return all;
    };
    while (!run.exited() && elapsed_ms(started) < 10000 && !all_fed())
        run.read_for(20ms);
    ASSERT_FALSE(run.exited()) << run.output;
    ASSERT_TRUE(all_fed()) << run.output;
    if (row.signal_number != 0)
        kill(run.pid, row.signal_number);
    else
        run.send("\x03");
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 130) << run.output;

    for (std::size_t i = 0; i < pipes.size(); ++i) {
        close(feeds[i]);
        const int writer = open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_EQ(writer, -1) << pipes[i] << " is still read";
        EXPECT_EQ(errno, ENXIO);
        if (writer >= 0)
            close(writer);
    }
    std::vector<std::string> errors = error_lines(run.output);
    ASSERT_EQ(errors.size(), 3u) << run.output;
    EXPECT_EQ(errors.back(), "doviv3: interrupted before " + waiting);
    errors.pop_back();
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        SCOPED_TRACE(pipes[i]);
        const std::string output = batch_output(folder, pipes[i]);
        const std::regex said("doviv3: interrupted at \\d+:\\d\\d\\.\\d of in" + std::to_string(i + 1) + "\\.mp3; " +
                              output + " holds the first \\d+\\.\\d s");
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string &error) { return std::regex_match(error, said); }),
                  1)
            << run.output;
        const wav_file wav = wav_read(output);
        ASSERT_TRUE(wav.valid);
        expect_consistent_sizes(wav);
        EXPECT_GT(wav.data_length, 0u);
        ASSERT_LE(wav.data.size(), whole.data.size());
        EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), whole.data.begin()))
            << "not the start of the whole conversion";
    }
    EXPECT_FALSE(std::filesystem::exists(batch_output(folder, waiting)));
}

INSTANTIATE_TEST_SUITE_P(TerminalConvert, TerminalConvertBatchInterrupted, testing::ValuesIn(batch_interruptions),
                         [](const testing::TestParamInfo<batch_interruption> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Names in folder that start with a dot: files a conversion wrote and left behind.
std::vector<std::string> hidden_files(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.')
            names.push_back(name);
    }
    return names;
}

const std::vector<unsigned char> old_bytes = {'o', 'l', 'd', '\n'};

// Two inputs of one base name would be written to one file: the batch is refused before
// anything is converted, naming both, whatever the number of jobs, and what was there stays.
TEST_F(TerminalConvertBatch, InputsOfOneNameAreRefusedBeforeAnything)
{
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::copy_file(fixture_path("l3_mpeg2_22k_mono.mp3"), dir.file("a/song.mp3"));
    std::filesystem::copy_file(fixture_path("l2_128k_44k_stereo.mp2"), dir.file("b/song.mp3"));
    const std::string other = fixture_path("l3_cbr128_44k_stereo.mp3");
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string folder = dir.file(std::string("out") + jobs);
        std::filesystem::create_directories(folder);
        write_file(folder + "/song.wav", old_bytes);
        pty_process run(command({"convert", "-j", jobs, "--to", folder, other, dir.file("a/song.mp3"),
                                 dir.file("b/song.mp3")}));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 2) << run.output;
        EXPECT_EQ(error_lines(run.output),
                  std::vector<std::string>{"doviv3: " + dir.file("a/song.mp3") + " and " + dir.file("b/song.mp3") +
                                           " would both be written to " + folder +
                                           "/song.wav; convert them in separate runs, or into separate folders"});
        EXPECT_TRUE(read_file(folder + "/song.wav") == old_bytes);
        EXPECT_FALSE(std::filesystem::exists(batch_output(folder, other))) << "a file was converted";
    }
}

// A conversion that fails, alone or in a batch, leaves the file that had its output's name as
// it was, and nothing of its own.
TEST_F(TerminalConvertBatch, AFailedConversionKeepsTheFileThatWasThere)
{
    std::vector<unsigned char> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    write_file(dir.file("noise.mp3"), noise);
    const std::string good = fixture_path("l3_cbr128_44k_stereo.mp3");
    const std::string out = dir.file("out/noise.wav");
    struct row {
        const char *name;
        std::string shell;
        std::string kept;   // the file that must stay as it was
    };
    const row rows[] = {
        {"not MPEG audio", "PROGRAM convert NOISE OUT", out},
        {"start past the end", "PROGRAM convert GOOD OUT -s 10", out},
        {"file size limit", "bash -c \"trap '' XFSZ; ulimit -f 100; exec PROGRAM convert GOOD OUT\"", out},
        {"a batch, one job", "PROGRAM convert -j 1 --to FOLDER NOISE GOOD", out},
        {"a batch, two jobs", "PROGRAM convert -j 2 --to FOLDER NOISE GOOD", out},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directories(dir.file("out"));
        write_file(r.kept, old_bytes);
        const int status = run_command(with_words(r.shell, {{"PROGRAM", program},
                                                            {"NOISE", dir.file("noise.mp3")},
                                                            {"GOOD", good},
                                                            {"FOLDER", dir.file("out")},
                                                            {"OUT", out}}) +
                                       " 2>/dev/null");
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(read_file(r.kept) == old_bytes) << "the file that was there is gone or changed";
        EXPECT_EQ(hidden_files(dir.file("out")), std::vector<std::string>{});
    }
}

// A regular output is written under another name and takes its own only when complete, with
// the permissions of the file it replaces: while the input waits for more, the old file is
// still there, whole.
TEST_F(TerminalConvertBatch, AnOutputTakesItsNameWhenComplete)
{
    const std::string fixture = fixture_path("l3_cbr160_48k_stereo.mp3");
    ASSERT_TRUE(engine_form_conversion(fixture, dir.file("whole.wav"), {"-gD"}));
    const std::string input = dir.file("in.mp3");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    // The end comes when the test closes it; the program must not hold it too.
    const int feed = open(input.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::vector<unsigned char> stream = read_file(fixture);
    const std::string output = dir.file("out.wav");
    write_file(output, old_bytes);
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);

    pty_process run(command({"convert", input, output}));
    std::size_t fed = 0;
    const auto started = clock_type::now();
    while (!run.exited() && elapsed_ms(started) < 10000 &&
           (fed < stream.size() || staged_size(dir.path, "out.wav") == 0)) {
        const ssize_t wrote = fed < stream.size() ? write(feed, stream.data() + fed, stream.size() - fed) : 0;
        fed += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        run.read_for(20ms);
    }
    ASSERT_FALSE(run.exited()) << run.output;
    ASSERT_GT(staged_size(dir.path, "out.wav"), 0u);
    EXPECT_TRUE(read_file(output) == old_bytes) << "the output was written under its own name";
    close(feed);
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // From a pipe the stream's length is not known ahead: its samples are those of the file's.
    const wav_file wav = wav_read(output);
    const wav_file whole = wav_read(dir.file("whole.wav"));
    ASSERT_TRUE(wav.valid);
    expect_consistent_sizes(wav);
    EXPECT_GT(wav.data_length, 0u);
    ASSERT_LE(wav.data.size(), whole.data.size());
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), whole.data.begin()));
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(hidden_files(dir.path), std::vector<std::string>{});
}

// What is not a regular file is written as it is: a named pipe stays a pipe and its reader
// gets the file; a symbolic link stays a link, and the file it points to is the output.
TEST_F(TerminalConvertBatch, PipesAndLinksAreWrittenThrough)
{
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    ASSERT_TRUE(engine_form_conversion(input, dir.file("whole.wav"), {"-gD"}));
    const std::vector<unsigned char> whole = read_file(dir.file("whole.wav"));

    std::filesystem::create_directories(dir.file("elsewhere"));
    write_file(dir.file("elsewhere/target.wav"), old_bytes);
    std::filesystem::create_symlink(dir.file("elsewhere/target.wav"), dir.file("link.wav"));
    pty_process linked(command({"convert", input, dir.file("link.wav")}));
    ASSERT_TRUE(linked.wait_exit(10s)) << linked.output;
    EXPECT_EQ(linked.exit_code, 0) << linked.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
    EXPECT_TRUE(read_file(dir.file("elsewhere/target.wav")) == whole);
    EXPECT_EQ(hidden_files(dir.file("elsewhere")), std::vector<std::string>{});

    const std::string pipe = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    pty_process piped(command({"convert", input, pipe}));
    const int reader = open(pipe.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::vector<unsigned char> heard;
    unsigned char buffer[65536];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
        heard.insert(heard.end(), buffer, buffer + got);
    close(reader);
    ASSERT_TRUE(piped.wait_exit(10s)) << piped.output;
    EXPECT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
    // A pipe cannot be patched: its header keeps the sizes of a stream, the samples are the same.
    ASSERT_EQ(heard.size(), whole.size());
    EXPECT_TRUE(std::equal(heard.begin() + 44, heard.end(), whole.begin() + 44));
}

// A colon is a type's only after a known type: "Track 01: Intro.wav" and a folder
// "backup 12:00" are names, alone and in a batch; "aiff:x" as the folder writes AIFF files.
TEST_F(TerminalConvertBatch, ColonsBeforeNoKnownTypeArePartOfTheName)
{
    const std::string a = fixture_path("l3_mpeg2_22k_mono.mp3");
    const std::string b = fixture_path("l2_128k_44k_stereo.mp2");
    struct row {
        const char *name;
        std::vector<std::string> words;
        std::vector<std::string> made;
        const char *magic;   // the first four bytes of each file made
    };
    const row rows[] = {
        {"a named output", {a, dir.file("Track 01: Intro.wav")}, {dir.file("Track 01: Intro.wav")}, "RIFF"},
        {"a named folder", {"-j", "1", "--to", dir.file("backup 12:00"), a},
         {dir.file("backup 12:00/l3_mpeg2_22k_mono.wav")}, "RIFF"},
        {"a named folder, two jobs", {"-j", "2", "--to", dir.file("backup 13:00/"), a, b},
         {dir.file("backup 13:00/l3_mpeg2_22k_mono.wav"), dir.file("backup 13:00/l2_128k_44k_stereo.wav")}, "RIFF"},
        {"a type before the folder", {"-j", "2", "--to", "aiff:" + dir.file("x"), a, b},
         {dir.file("x/l3_mpeg2_22k_mono.aiff"), dir.file("x/l2_128k_44k_stereo.aiff")}, "FORM"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(convert_command(r.words));
        ASSERT_TRUE(run.wait_exit(10s)) << run.output;
        EXPECT_EQ(run.exit_code, 0) << run.output;
        for (const std::string &made : r.made) {
            SCOPED_TRACE(made);
            const std::vector<unsigned char> bytes = read_file(made);
            ASSERT_GT(bytes.size(), 44u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), r.magic);
        }
    }
}

// Inputs that never end, so the batch's processes are converting when their parent is killed.
struct endless_inputs {
    std::vector<std::string> paths;
    std::vector<int> feeds;
    std::vector<std::size_t> fed;
    std::vector<unsigned char> stream;

    endless_inputs(const scratch_dir &dir, int count)
        : stream(read_file(fixture_path("l3_cbr160_48k_stereo.mp3")))
    {
        for (int i = 1; i <= count; ++i) {
            paths.push_back(dir.file("in" + std::to_string(i) + ".mp3"));
            EXPECT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
            feeds.push_back(open(paths.back().c_str(), O_RDWR | O_NONBLOCK));
            fed.push_back(0);
        }
    }
    ~endless_inputs()
    {
        for (int feed : feeds)
            close(feed);
    }
    // Feeds the whole stream; answers whether every output in folder has begun (under its
    // staged name, or its own).
    bool all_begun(const std::string &folder)
    {
        bool all = true;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const ssize_t wrote =
                fed[i] < stream.size() ? write(feeds[i], stream.data() + fed[i], stream.size() - fed[i]) : 0;
            fed[i] += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
            const std::string name = std::filesystem::path(batch_output(folder, paths[i])).filename().string();
            const std::string output = folder + "/" + name;
            all = all && fed[i] == stream.size() &&
                  (staged_size(folder, name) > 0 ||
                   (std::filesystem::exists(output) && std::filesystem::file_size(output) > 0));
        }
        return all;
    }
};

// A batch's processes outlive a parent killed at once: each stops as an interrupted conversion
// stops, its file's header patched to what it holds, and its report lines, which nobody
// reads any more, end nothing.
TEST_F(TerminalConvertBatch, ProcessesWhoseParentIsKilledFinishTheirFiles)
{
    endless_inputs inputs(dir, 2);
    const std::string folder = dir.file("out");
    pty_process run(command({"convert", "-j", "2", "--to", folder, inputs.paths[0], inputs.paths[1]}));
    const auto started = clock_type::now();
    while (!run.exited() && elapsed_ms(started) < 10000 && !inputs.all_begun(folder))
        run.read_for(20ms);
    ASSERT_TRUE(inputs.all_begun(folder)) << run.output;
    kill(run.pid, SIGKILL);
    ASSERT_TRUE(run.wait_exit(5s));
    for (const std::string &input : inputs.paths) {
        SCOPED_TRACE(input);
        const std::string output = batch_output(folder, input);
        const std::string name = std::filesystem::path(output).filename().string();
        // The processes are no children of this test's: their work is seen in the folder.
        const auto killed = clock_type::now();
        while (elapsed_ms(killed) < 10000 && (!std::filesystem::exists(output) || staged_size(folder, name) > 0))
            std::this_thread::sleep_for(20ms);
        const wav_file wav = wav_read(output);
        ASSERT_TRUE(wav.valid);
        expect_consistent_sizes(wav);
        EXPECT_GT(wav.data_length, 0u);
    }
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
}

// A batch whose error output is closed, or a pipe nobody reads, converts every file and says
// so by its exit code; the lines it had for that output are lost, nothing else.
TEST_F(TerminalConvertBatch, AClosedErrorOutputEndsNothing)
{
    struct row {
        const char *name;
        bool pipe;   // a pipe whose reader has gone; else closed
    };
    for (const row &r : {row{"a pipe nobody reads", true}, row{"closed", false}}) {
        SCOPED_TRACE(r.name);
        const std::string folder = dir.file(r.pipe ? "piped" : "closed");
        int ends[2] = {-1, -1};
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (r.pipe)
                dup2(ends[1], STDERR_FILENO);
            else
                close(STDERR_FILENO);
            close(ends[0]);
            close(ends[1]);
            const int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            // -v: every process has lines to pass on to the parent's error output.
            execl(program.c_str(), program.c_str(), "convert", "-v", "-j", "2", "--to", folder.c_str(),
                  fixture_path("l3_mpeg2_22k_mono.mp3").c_str(), fixture_path("l2_128k_44k_stereo.mp2").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ends[0]);
        close(ends[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (const char *name : {"l3_mpeg2_22k_mono.wav", "l2_128k_44k_stereo.wav"}) {
            SCOPED_TRACE(name);
            const wav_file wav = wav_read(folder + "/" + name);
            ASSERT_TRUE(wav.valid);
            expect_consistent_sizes(wav);
            EXPECT_GT(wav.data_length, 0u);
        }
    }
}

// The batch's line shows the whole bar once the last file has been converted, also when the
// inputs are pipes, whose size is not known: then it counts the files.
TEST_F(TerminalConvertBatch, TheLineIsWholeWhenTheLastFileEnds)
{
    // Each stream fits in its pipe at once; its feed is closed, which ends the input, once
    // the conversion has read all of it.
    const std::vector<unsigned char> stream = read_file(fixture_path("l2_128k_44k_stereo.mp2"));
    std::vector<std::string> inputs;
    std::vector<int> feeds;
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"}) {
        inputs.push_back(dir.file(name));
        ASSERT_EQ(mkfifo(inputs.back().c_str(), 0600), 0);
        feeds.push_back(open(inputs.back().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ASSERT_EQ(write(feeds.back(), stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    }
    std::vector<std::string> args = command({"convert", "-j", "2", "--to", dir.file("out")});
    args.insert(args.end(), inputs.begin(), inputs.end());
    pty_process run(args);
    const auto started = clock_type::now();
    while (std::any_of(feeds.begin(), feeds.end(), [](int feed) { return feed >= 0; }) &&
           elapsed_ms(started) < 20000) {
        for (int &feed : feeds) {
            int unread = 0;
            if (feed >= 0 && ioctl(feed, FIONREAD, &unread) == 0 && unread == 0) {
                close(feed);
                feed = -1;
            }
        }
        run.read_for(20ms);
    }
    for (int feed : feeds)
        if (feed >= 0)
            close(feed);
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    static const std::regex line(R"(files (\d+)/3 \[[#-]+\]\s+(\d+)%)");
    std::smatch last;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it)
        last = *it;
    ASSERT_FALSE(last.empty()) << run.output;
    EXPECT_EQ(last[1], "3") << run.output;
    EXPECT_EQ(last[2], "100") << run.output;
}

// Options that need more of the engine's words than a run has are named as the user gave
// them, with how many to leave out.
TEST_F(TerminalConvert, TooManyOptionsNameThoseToLeaveOut)
{
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    struct row {
        std::vector<std::string> options;
        std::string error;
    };
    const row rows[] = {
        {{"-d", "-m", "-b", "24", "--attenuate=-3", "--start=5"},
         "doviv3: -b 24, -a -3 and -s 5 do not all fit in one run: a run takes 2 of them at most; leave out one"},
        {{"--downsample", "--fade-in", "1"},
         "doviv3: --downsample and --fade-in 1 do not all fit in one run: a run takes 1 of them at most; leave out "
         "one, or give --no-gapless"},
        {{"-b24", "-a", "3", "--downsample", "--fade-in", "1"},
         "doviv3: -b 24, -a 3, --downsample and --fade-in 1 do not all fit in one run: a run takes 2 of them at most; "
         "leave out 2 of them"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.error);
        std::vector<std::string> args = command({"convert", input, dir.file("o.wav")});
        args.insert(args.end(), r.options.begin(), r.options.end());
        pty_process run(args);
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(error_lines(run.output), std::vector<std::string>{r.error}) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
    }
}

// The keys of play come from one table: the program's help, play's help and the manual page
// give each of its rows.
TEST(TerminalCommands, TheKeysComeFromOneTable)
{
    std::ifstream table(std::string(DOVIV3_SOURCE_DIR) + "/apps/doviv3/play_keys.tsv");
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::string line; std::getline(table, line);) {
        const std::size_t tab = line.find('\t');
        if (!line.empty() && line[0] != '#' && tab != std::string::npos)
            keys.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    ASSERT_GE(keys.size(), 9u);
    pty_process help(command({"--help"}));
    ASSERT_TRUE(help.wait_exit(5s)) << help.output;
    pty_process play_help(command({"play", "--help"}));
    ASSERT_TRUE(play_help.wait_exit(5s)) << play_help.output;
    const std::vector<unsigned char> page_bytes =
        read_file(std::filesystem::path(program).parent_path().string() + "/doviv3.1");
    std::string page(page_bytes.begin(), page_bytes.end());
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;)
        page.replace(at, 2, "-");
    for (const auto &[key, what] : keys) {
        SCOPED_TRACE(key);
        const std::regex row("(^|\n) +" + std::regex_replace(key, std::regex(R"([.+*?^$()\[\]{}|\\])"), R"(\$&)") +
                             " +" + std::regex_replace(what, std::regex(R"([.+*?^$()\[\]{}|\\])"), R"(\$&)") + "\r?\n");
        EXPECT_TRUE(std::regex_search(help.output, row)) << help.output;
        EXPECT_TRUE(std::regex_search(play_help.output, row)) << play_help.output;
        EXPECT_NE(page.find(".B " + key + "\n" + what + "\n"), std::string::npos);
    }
    EXPECT_NE(help.output.find("seek 5 s"), std::string::npos);
}

TEST(TerminalCommands, VersionPrintsTheProductName)
{
    pty_process run(command({"--version"}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(std::regex_search(run.output, std::regex("(^|\n)ZOR IR3 Eredur IDA 1\\.0\\.0\r\n"))) << run.output;
    EXPECT_NE(run.output.find("InternalName: doduz3u100"), std::string::npos) << run.output;
}

TEST(TerminalCommands, UsageErrorsExit2)
{
    struct row {
        const char *name;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {"no command", command({})},
        {"unknown command", command({"dance"})},
        {"play without files", command({"play"})},
        {"info without a file", command({"info"})},
        {"convert without an output", command({"convert", "in.mp3"})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(r.args);
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.output.find("usage: doviv3"), std::string::npos) << run.output;
    }
}

TEST(TerminalCommands, HelpDescribesEverySubcommand)
{
    pty_process run(command({"--help"}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 0);
    for (const char *word : {"play [--device N]", "devices", "info FILE", "convert [ENGINE-OPTIONS] IN OUT",
                             "convert [ENGINE-OPTIONS] [-j N] --to DIR", "--version"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

// In a shell with no desktop login (a root shell, CI) Qt's note that XDG_RUNTIME_DIR is not set
// does not come before what a command says.
TEST(TerminalCommands, NoRuntimeFolderNoticeWithoutADesktopLogin)
{
    for (const auto &words : {command({"--help"}), command({"info", long_fixture}), command({"devices"})}) {
        SCOPED_TRACE(words[1]);
        pty_process run(words, {{"XDG_RUNTIME_DIR", ""}});
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.output.find("XDG_RUNTIME_DIR"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find_first_not_of(" \r\n"), std::string::npos) << "the command said nothing";
    }
}

// A command that shows no window makes no GUI application, so it loads no platform plugin:
// each runs to its usual end with a platform that does not exist and no display, where the
// player, which does make one, cannot start (the last row shows the setting is taken).
TEST(TerminalCommands, WindowlessCommandsLoadNoPlatformPlugin)
{
    scratch_dir dir;
    const std::vector<std::pair<std::string, std::string>> no_platform = {
        {"QT_QPA_PLATFORM", "doviv3-no-such-platform"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
        {"SDL_AUDIODRIVER", "doviv3-no-such-driver"}, {"PULSE_SERVER", "unix:/nonexistent/doviv3-no-server"}};
    const std::string file = fixture_path("l3_cbr128_44k_stereo.mp3");
    const std::string other = fixture_path("l3_mpeg2_22k_mono.mp3");
    struct row {
        const char *name;
        std::vector<std::string> args;
        int exit_code;
        const char *says;   // a piece of what the command writes
    };
    const row rows[] = {
        {"version", command({"--version"}), 0, "InternalName: doduz3u100"},
        {"help", command({"--help"}), 0, "usage: doviv3 play"},
        {"info", command({"info", file}), 0, "layer: III\r\n"},
        {"convert", command({"convert", file, dir.file("one.wav")}), 0, ""},
        {"batch", command({"convert", "-j", "2", "--to", dir.file("batch"), file, other}), 0, ""},
        {"devices", command({"devices"}), 1, "doviv3: no audio device"},
        {"usage error", command({"dance"}), 2, "usage: doviv3"},
        {"play", command({"play", file}), 134, "no Qt platform plugin could be initialized"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(r.args, no_platform);
        ASSERT_TRUE(run.wait_exit(20s)) << run.output;
        EXPECT_EQ(run.exit_code, r.exit_code) << run.output;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
        if (r.exit_code != 134) {
            EXPECT_EQ(run.output.find("platform plugin"), std::string::npos) << run.output;
        }
    }
    EXPECT_GT(wav_read(dir.file("one.wav")).data_length, 0u);
    EXPECT_GT(wav_read(dir.file("batch/l3_cbr128_44k_stereo.wav")).data_length, 0u);
    EXPECT_GT(wav_read(dir.file("batch/l3_mpeg2_22k_mono.wav")).data_length, 0u);
}

// Each command answers --help itself, and a usage error of any command exits 2.
TEST(TerminalCommands, EveryCommandHasItsOwnHelp)
{
    struct row {
        const char *command;
        const char *usage;
    };
    const row rows[] = {
        {"play", "usage: doviv3 play [--device N] [--gap] [-v] FILE..."},
        {"convert", "usage: doviv3 convert [OPTIONS] IN OUT"},
        {"info", "usage: doviv3 info FILE"},
        {"devices", "usage: doviv3 devices"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        pty_process help(command({r.command, "--help"}));
        ASSERT_TRUE(help.wait_exit(5s)) << help.output;
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_NE(help.output.find(r.usage), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("-h, --help"), std::string::npos) << help.output;
        EXPECT_TRUE(error_lines(help.output).empty()) << help.output;

        pty_process wrong(command({r.command, "--no-such-option"}));
        ASSERT_TRUE(wrong.wait_exit(5s)) << wrong.output;
        EXPECT_EQ(wrong.exit_code, 2);
        EXPECT_EQ(error_lines(wrong.output), std::vector<std::string>{"doviv3: Unknown option 'no-such-option'."});
    }
}

}   // namespace
