// bench/latency.cpp
// Latency of playback control, from the command to what the sound server's monitor records:
// start to first sound, pause to silence, resume to sound, close to silence, and a seek to the
// new position heard; and how far the position queries stand from what is heard. Beside them
// the path's own latency: a click played by a fresh pacat, from its start to the click heard.
// Every command time is taken on the steady clock and the recording is placed on the same
// clock (tests/support/monitor_clock.h). mpg123 goes through the same series, driven through
// its remote control (-R) on the same sink.
//
//   bench_latency engine FILE48 LONG_FILE TONES ROUNDS   the engine loaded with dlopen, interface1
//   bench_latency mpg123 FILE48 LONG_FILE TONES ROUNDS   mpg123 -R -o pulse
//   bench_latency control FILE48 ROUNDS                  the DOVIV3 control's PlayMP3 (Qt offscreen)
//
// FILE48 is a 48 kHz stereo file with sound throughout (its lead-in is measured by converting
// it); LONG_FILE a longer one with sound throughout; TONES holds a 1 kHz tone in its first half
// and 3 kHz in its second: a seek to 75 % is heard where 3 kHz begins. DOVIV3_TEST_SINK names
// the sink whose monitor is recorded (scripts/sound-server.sh exports it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include "tests/support/monitor_clock.h"
#include "control/doviv3.h"

namespace {

using interface1_entry = int32_t (*)(const char *, intptr_t, intptr_t, intptr_t);

// Sound is a sample above this magnitude (the fixtures' quietest stretches are far above it).
constexpr int SOUND_THRESHOLD = 64;
// A pause or close has silenced the stream once this much silence follows.
constexpr long PAUSE_SILENCE = MONITOR_RATE / 10;
constexpr long CLOSE_SILENCE = MONITOR_RATE * 3 / 10;
// The seek of the benchmark: 75 % of the tones file, 10 s into its 3 kHz half.
constexpr int32_t SEEK_PERCENT = 75;
constexpr const char *SEEK_SECONDS = "30s";
// A 5 ms stretch with more zero crossings than this is the 3 kHz tone (1 kHz has about 10).
constexpr long TONE_WINDOW = MONITOR_RATE / 200;
constexpr int HIGH_TONE_CROSSINGS = 20;

interface1_entry entry;

int32_t call(const char *command, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0)
{
    return entry(command, a, b, c);
}

intptr_t text(const char *value) { return reinterpret_cast<intptr_t>(value); }

void rest(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool load_engine()
{
    void *engine = dlopen(DOVIV3_ENGINE_PATH, RTLD_NOW);
    if (engine == nullptr) {
        std::fprintf(stderr, "bench_latency: cannot load the engine: %s\n", dlerror());
        return false;
    }
    entry = reinterpret_cast<interface1_entry>(dlsym(engine, "interface1"));
    return entry != nullptr;
}

bool wait_idle(double seconds = 20)
{
    double deadline = steady_seconds() + seconds;
    while (call("bstatus") != 0) {
        if (steady_seconds() > deadline)
            return false;
        rest(0.002);
    }
    return true;
}

// Stages a run of file and up to two options; "test3" is left to the caller, who times it:
// its count is the program name, the file and the options.
void stage(const std::string &file, const char *first = "argumento--1", const char *second = "argumento--2")
{
    call("bclose");
    wait_idle();
    call("setcontrolplayer", 0);
    call("test1", text(file.c_str()), text(first), text(second));
    call("test2", text("argumento--3"));
}

// The file as the engine converts it (16-bit, -d), interleaved stereo.
std::vector<int16_t> converted(const std::string &file)
{
    std::string wav = "/tmp/doviv3-latency-" + std::to_string(getpid()) + ".wav";
    std::string output = "-owav:" + wav;
    stage(file, output.c_str(), "-d");
    call("test3", 4);
    wait_idle();
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(wav.c_str());
    auto data = std::search(bytes.begin(), bytes.end(), "data", "data" + 4);
    std::vector<int16_t> samples;
    if (data + 8 <= bytes.end()) {
        samples.resize(static_cast<std::size_t>(bytes.end() - (data + 8)) / 2);
        std::memcpy(samples.data(), &*(data + 8), samples.size() * 2);
    }
    return samples;
}

// Seconds of near-silence the decoded file starts with (encoder and decoder delay).
double lead_in(const std::vector<int16_t> &samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int{samples[i]}) > SOUND_THRESHOLD)
            return static_cast<double>(i / 2) / MONITOR_RATE;
    }
    return 0;
}

// What was measured: command times, and the figures made from them after the recording.
struct commands {
    std::vector<double> clicks, starts, pauses, resumes, closes, seeks;
    std::vector<double> close_calls;   // bclose until bstatus reads 0 (ms)
    std::vector<double> query_errors;  // position queries against the ear (ms)
};

struct series {
    const char *name;
    std::vector<double> ms;
};

void print(const series &s)
{
    std::vector<double> sorted = s.ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
        std::printf("%-28s no measurement\n", s.name);
        return;
    }
    std::size_t n = sorted.size();
    double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("%-28s median %7.1f ms   max %7.1f ms   n %3zu", s.name, median, sorted.back(), n);
    if (n <= 30) {
        std::printf("   (");
        for (double value : s.ms)
            std::printf(" %.0f", value);
        std::printf(" )");
    }
    std::printf("\n");
}

// A 50 ms 1 kHz square wave played by a fresh pacat: the path's own start latency.
void play_click(const std::string &sink)
{
    static const std::string path = [] {
        std::string file = "/tmp/doviv3-latency-click-" + std::to_string(getpid()) + ".raw";
        std::ofstream out(file, std::ios::binary);
        for (long i = 0; i < MONITOR_RATE / 20; ++i) {
            int16_t value = (i / 24) % 2 ? 8000 : -8000;
            out.write(reinterpret_cast<const char *>(&value), 2).write(reinterpret_cast<const char *>(&value), 2);
        }
        return file;
    }();
    std::string device = "--device=" + sink;
    pid_t player = fork();
    if (player == 0) {
        execlp("pacat", "pacat", device.c_str(), "--raw", "--format=s16le", "--rate=48000", "--channels=2",
               "--latency-msec=10", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    rest(0.4);
    int status;
    waitpid(player, &status, 0);
}

// From each command to the first sound after it, less the file's own lead-in.
std::vector<double> to_sound(const monitor_clock &monitor, const std::vector<double> &asked, double lead)
{
    std::vector<double> ms;
    for (double at : asked) {
        long frame = monitor_first_sound(monitor, monitor_frame_at(monitor, at) - MONITOR_RATE / 100, SOUND_THRESHOLD);
        if (frame >= 0)
            ms.push_back(1000 * (monitor_heard_at(monitor, frame) - at - lead));
    }
    return ms;
}

// From each command to the start of the silence that follows it.
std::vector<double> to_silence(const monitor_clock &monitor, const std::vector<double> &asked, long length)
{
    std::vector<double> ms;
    for (double at : asked) {
        long frame = monitor_first_silence(monitor, monitor_frame_at(monitor, at) - MONITOR_RATE / 100, length);
        if (frame >= 0)
            ms.push_back(1000 * (monitor_heard_at(monitor, frame) - at));
    }
    return ms;
}

// Zero crossings of the left channel in the 5 ms from frame on.
int crossings(const monitor_clock &monitor, long frame)
{
    int count = 0;
    for (long i = frame + 1; i < frame + TONE_WINDOW; ++i)
        count += (monitor.samples[2 * i] < 0) != (monitor.samples[2 * (i - 1)] < 0);
    return count;
}

// From each seek command to the 3 kHz half of the tones file heard.
std::vector<double> to_high_tone(const monitor_clock &monitor, const std::vector<double> &asked)
{
    std::vector<double> ms;
    for (double at : asked) {
        long last = monitor_frame_count(monitor) - TONE_WINDOW;
        for (long frame = monitor_frame_at(monitor, at); frame < std::min(last, monitor_frame_at(monitor, at + 3));
             frame += TONE_WINDOW / 5) {
            if (monitor_level(monitor, frame) > SOUND_THRESHOLD && crossings(monitor, frame) > HIGH_TONE_CROSSINGS) {
                ms.push_back(1000 * (monitor_heard_at(monitor, frame) - at));
                break;
            }
        }
    }
    return ms;
}

// How far a whole-second answer stands from the position heard: 0 when it is that position's
// whole second, else the time to the nearest moment of which it would be (ms).
double answer_error(int32_t answer, double heard)
{
    if (answer > heard)
        return 1000 * (answer - heard);
    if (heard >= answer + 1)
        return 1000 * (heard - (answer + 1));
    return 0;
}

// A player the series drives: prepare is not timed, the others are timed from just before.
struct player {
    const char *name;
    void (*prepare)(const std::string &file);
    void (*start)();
    void (*pause)();
    void (*resume)();
    void (*close)();
    void (*seek)();   // to 75 % of the tones file
};

// The engine through interface1.
const player engine_player = {
    "doviv3",
    [](const std::string &file) { stage(file, "-d"); },
    [] { call("test3", 3); },
    [] { call("pause"); },
    [] { call("bresume"); },
    [] {
        call("bclose");
        wait_idle();
        call("setcontrolplayer", 0);
    },
    [] { call("setpospor", SEEK_PERCENT); },
};

// mpg123 through its remote control, one process for the whole series.
int mpg123_input = -1;
pid_t mpg123_process = -1;
std::string mpg123_file;

void tell_mpg123(const std::string &line)
{
    std::string text = line + "\n";
    if (write(mpg123_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::fprintf(stderr, "bench_latency: mpg123 does not listen\n");
}

bool start_mpg123()
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    mpg123_process = fork();
    if (mpg123_process == 0) {
        dup2(ends[0], STDIN_FILENO);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(ends[1]);
        execlp("mpg123", "mpg123", "-R", "-o", "pulse", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    mpg123_input = ends[1];
    tell_mpg123("SILENCE");
    return mpg123_process > 0;
}

void stop_mpg123()
{
    tell_mpg123("QUIT");
    close(mpg123_input);
    int status;
    waitpid(mpg123_process, &status, 0);
}

const player mpg123_player = {
    "mpg123",
    [](const std::string &file) { mpg123_file = file; },
    [] { tell_mpg123("LOAD " + mpg123_file); },
    [] { tell_mpg123("PAUSE"); },
    [] { tell_mpg123("PAUSE"); },
    [] {
        tell_mpg123("STOP");
        rest(0.1);
    },
    [] { tell_mpg123(std::string("JUMP ") + SEEK_SECONDS); },
};

// The engine's position queries every 25 ms through a run of file48, against the position
// heard then: the run is found in the recording by 20 ms of the converted stream, 100 ms in.
struct query_sample {
    double at;
    int32_t seconds, time_text;
};

std::vector<query_sample> ask_positions(const std::string &file48)
{
    std::vector<query_sample> asked;
    stage(file48, "-d");
    call("test3", 3);
    while (call("bstatus") != 0) {
        char text[16] = {};
        call("gettimeplay", reinterpret_cast<intptr_t>(text));
        int hours = 0, minutes = 0, seconds = 0;
        std::sscanf(text, "%d:%d:%d", &hours, &minutes, &seconds);
        asked.push_back({steady_seconds(), call("seconds"), hours * 3600 + minutes * 60 + seconds});
        rest(0.025);
    }
    return asked;
}

std::vector<double> query_errors(const monitor_clock &monitor, const std::vector<query_sample> &asked,
                                 const std::vector<int16_t> &stream)
{
    std::vector<double> ms;
    if (asked.empty())
        return ms;
    const long in = MONITOR_RATE / 10;
    const long length = MONITOR_RATE / 50;
    long zero = -1;   // recorded frame of the stream's frame 0
    for (long frame = monitor_frame_at(monitor, asked.front().at - 0.5);
         frame + length < monitor_frame_count(monitor) && zero < 0; ++frame) {
        if (std::equal(stream.begin() + in * 2, stream.begin() + (in + length) * 2, monitor.samples.begin() + frame * 2))
            zero = frame - in;
    }
    if (zero < 0)
        return ms;
    const double duration = static_cast<double>(stream.size() / 2) / MONITOR_RATE;
    for (const query_sample &sample : asked) {
        double heard = static_cast<double>(monitor_frame_at(monitor, sample.at) - zero) / MONITOR_RATE;
        if (heard < 0.05 || heard > duration - 0.05)
            continue;   // before the first sound or at the very end
        ms.push_back(std::max(answer_error(sample.seconds, heard), answer_error(sample.time_text, heard)));
    }
    return ms;
}

void run_series(const player &p, const std::string &file48, const std::string &long_file, const std::string &tones,
                int rounds, commands &asked)
{
    for (int i = 0; i < rounds; ++i) {
        p.prepare(file48);
        asked.starts.push_back(steady_seconds());
        p.start();
        rest(0.7);
        p.close();
        rest(0.3);
    }
    // Pauses in one run, at moments that fall differently on the device's periods.
    p.prepare(long_file);
    p.start();
    rest(1.5);
    for (int i = 0; i < rounds; ++i) {
        asked.pauses.push_back(steady_seconds());
        p.pause();
        rest(0.5);
        asked.resumes.push_back(steady_seconds());
        p.resume();
        rest(0.9 + 0.037 * i);
    }
    p.close();
    for (int i = 0; i < rounds; ++i) {
        p.prepare(long_file);
        p.start();
        rest(1.0 + 0.037 * i);
        double at = steady_seconds();
        asked.closes.push_back(at);
        p.close();
        asked.close_calls.push_back(1000 * (steady_seconds() - at));
        rest(0.4);
    }
    // Seeks at moments spread over a second and a half of the first half.
    for (int i = 0; i < rounds; ++i) {
        p.prepare(tones);
        p.start();
        rest(0.3 + 0.15 * (i % 10));
        asked.seeks.push_back(steady_seconds());
        p.seek();
        rest(0.6);
        p.close();
        rest(0.3);
    }
}

int measure(const player &p, const std::string &sink, const std::string &file48, const std::string &long_file,
            const std::string &tones, int rounds)
{
    if (!load_engine())   // the lead-in and the converted stream come from the engine
        return 1;
    std::vector<int16_t> stream = converted(file48);
    double lead = lead_in(stream);
    if (&p == &mpg123_player && !start_mpg123())
        return 1;
    monitor_clock monitor;
    if (!monitor_start(monitor, sink, 5))
        return 1;
    rest(0.5);
    commands asked;
    for (int i = 0; i < rounds; ++i) {
        asked.clicks.push_back(steady_seconds());
        play_click(sink);
    }
    run_series(p, file48, long_file, tones, rounds, asked);
    std::vector<query_sample> positions;
    if (&p == &engine_player) {
        for (int i = 0; i < 3; ++i) {
            std::vector<query_sample> run = ask_positions(file48);
            positions.insert(positions.end(), run.begin(), run.end());
        }
    }
    rest(0.3);
    monitor_stop(monitor);
    if (&p == &mpg123_player)
        stop_mpg123();

    std::printf("%s; lead-in of %s: %.1f ms; recorded %.1f s\n", p.name, file48.c_str(), 1000 * lead,
                static_cast<double>(monitor_frame_count(monitor)) / MONITOR_RATE);
    print({"path: pacat click", to_sound(monitor, asked.clicks, 0)});
    print({"start to sound", to_sound(monitor, asked.starts, lead)});
    print({"pause to silence", to_silence(monitor, asked.pauses, PAUSE_SILENCE)});
    print({"resume to sound", to_sound(monitor, asked.resumes, 0)});   // mid-file: no lead-in
    print({"close to silence", to_silence(monitor, asked.closes, CLOSE_SILENCE)});
    if (&p == &engine_player)
        print({"close: bclose to bstatus 0", asked.close_calls});
    print({"seek to the new position", to_high_tone(monitor, asked.seeks)});
    if (&p == &engine_player)
        print({"seconds, gettimeplay vs ear", query_errors(monitor, positions, stream)});
    return 0;
}

void pump_for(double seconds)
{
    double until = steady_seconds() + seconds;
    while (steady_seconds() < until) {
        QCoreApplication::processEvents();
        rest(0.002);
    }
}

void wait_stopped(DOVIV3 &control)
{
    double deadline = steady_seconds() + 10;
    while (control.GetStatusMP3() && steady_seconds() < deadline)
        pump_for(0.005);
}

int measure_control(int argc, char **argv, const std::string &sink, const std::string &file48, int rounds)
{
    if (!load_engine())   // only to measure the file's lead-in; the control loads its own copy
        return 1;
    double lead = lead_in(converted(file48));
    QApplication app(argc, argv);
    DOVIV3 control;
    QString file = QString::fromStdString(file48);
    control.PlayMP3(file);   // the engine written out and loaded before the first measurement
    pump_for(0.3);
    control.CloseMP3();
    wait_stopped(control);

    monitor_clock monitor;
    if (!monitor_start(monitor, sink, 5))
        return 1;
    pump_for(0.5);
    std::vector<double> starts;
    for (int i = 0; i < rounds; ++i) {
        starts.push_back(steady_seconds());
        control.PlayMP3(file);
        pump_for(0.7);
        control.CloseMP3();
        wait_stopped(control);
        pump_for(0.3);
    }
    monitor_stop(monitor);
    print({"start (PlayMP3) to sound", to_sound(monitor, starts, lead)});
    return 0;
}

}   // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    const char *sink = std::getenv("DOVIV3_TEST_SINK");
    if (sink == nullptr) {
        std::fprintf(stderr, "bench_latency: no sound server (start one with scripts/sound-server.sh)\n");
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The pauses share one run of the long file: 30 rounds of them fill a minute.
    int rounds = std::clamp(std::atoi(argv[argc - 1]), 1, 30);
    if ((mode == "engine" || mode == "mpg123") && argc == 6)
        return measure(mode == "engine" ? engine_player : mpg123_player, sink, argv[2], argv[3], argv[4], rounds);
    if (mode == "control" && argc == 4)
        return measure_control(argc, argv, sink, argv[2], rounds);
    std::fprintf(stderr, "usage: %s engine|mpg123 FILE48 LONG_FILE TONES ROUNDS | control FILE48 ROUNDS\n", argv[0]);
    return 2;
}
