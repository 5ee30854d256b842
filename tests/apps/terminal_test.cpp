// tests/apps/terminal_test.cpp
// The doviv3 terminal program, run on a pseudo-terminal against the real control, engine
// and test sound server: its status line, keys, file list, subcommands and exit codes.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/apps/pty_process.h"
#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/sound_monitor.h"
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

// Lines of text that start with the program's error prefix.
std::vector<std::string> error_lines(const std::string &text)
{
    static const std::regex line(R"((?:^|[\r\n])(doviv3: [^\r\n]*))");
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
TEST_F(TerminalSound, PlaysFilesInOrder)
{
    const std::string first = write_layer1(dir, "first.mp1");
    const std::string second = fixture_path("l2_192k_48k_dual.mp3");
    const auto started = clock_type::now();
    pty_process run(command({"play", first, second}));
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

TEST_F(TerminalSound, BadDeviceNumbersAreOneLine)
{
    struct row {
        const char *name;
        const char *device;
    };
    const row rows[] = {
        {"not a number", "two"},
        {"past the last device", "99"},
        {"negative", "-1"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pty_process run(command({"play", "--device", r.device, long_fixture}));
        ASSERT_TRUE(run.wait_exit(5s)) << run.output;
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(error_lines(run.output).size(), 1u) << run.output;
        EXPECT_EQ(run.output.find("Playing"), std::string::npos) << run.output;
    }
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

TEST_F(TerminalSound, InfoOfAMissingFileIsItsErrorLine)
{
    const std::string missing = dir.file("missing.mp3");
    pty_process run(command({"info", missing}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(error_lines(run.output), std::vector<std::string>{"doviv3: " + missing + ": The input file or path is invalid"});
}

TEST_F(TerminalSound, NoAudioDeviceIsOneLine)
{
    const std::vector<std::pair<std::string, std::string>> no_sound = {
        {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent/doviv3-no-server"}};
    pty_process run(command({"play", long_fixture}), no_sound);
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(error_lines(run.output), std::vector<std::string>{"doviv3: no audio device"}) << run.output;
}

// The engine's own conversion form, run in a child process: the engine's dither state lives
// from process start to exit, so only a fresh process makes the same bytes as a fresh doviv3.
// This test program's own process never loads the engine.
bool engine_form_conversion(const std::string &input, const std::string &output)
{
    const pid_t child = fork();
    if (child == 0) {
        const bool started = engine_start({input, "-owav:" + output}) == 1;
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
        ASSERT_TRUE(engine_form_conversion(input, reference));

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

TEST_F(TerminalConvert, ToFolderWritesOneWavPerFile)
{
    const std::string a = fixture_path("l3_mpeg2_22k_mono.mp3");
    const std::string b = fixture_path("l2_128k_44k_stereo.mp2");
    pty_process run(command({"convert", "--to", dir.path, a, b}));
    ASSERT_TRUE(run.wait_exit(10s)) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char *name : {"l3_mpeg2_22k_mono.wav", "l2_128k_44k_stereo.wav"}) {
        SCOPED_TRACE(name);
        const wav_file wav = wav_read(dir.file(name));
        EXPECT_TRUE(wav.valid);
        EXPECT_GT(wav.data.size(), 0u);
    }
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

TEST_F(TerminalConvert, MoreThanTwoEngineOptionsAreRefused)
{
    pty_process run(command({"convert", fixture_path("l3_cbr128_44k_stereo.mp3"), dir.file("o.wav"), "-q", "-m", "-d"}));
    ASSERT_TRUE(run.wait_exit(5s)) << run.output;
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(error_lines(run.output).size(), 1u) << run.output;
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
    for (const char *word : {"play [--device N]", "devices", "info FILE", "convert IN OUT", "convert --to DIR", "--version"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

}   // namespace
