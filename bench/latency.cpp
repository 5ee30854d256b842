// bench/latency.cpp
// Latency of playback control, from the command to what the sound server's monitor records:
// start to first sound, pause to silence, resume to sound, close to silence, and a seek by
// percent to the new position heard. Beside them the path's own latency: a click played by a
// fresh pacat, from its start to the click heard. Every command time is taken on the steady
// clock and the recording is placed on the same clock (bench/monitor_clock.h).
//
//   bench_latency engine FILE48 LONG_FILE ROUNDS   the engine loaded with dlopen, interface1
//   bench_latency control FILE48 ROUNDS            the DOVIV3 control's PlayMP3 (Qt offscreen)
//
// FILE48 is a 48 kHz stereo file with sound throughout (its lead-in is measured by converting
// it); LONG_FILE a longer one with sound throughout. DOVIV3_TEST_SINK names the sink whose
// monitor is recorded (scripts/sound-server.sh exports it).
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
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include "bench/monitor_clock.h"
#include "control/doviv3.h"

namespace {

using interface1_entry = int32_t (*)(const char *, intptr_t, intptr_t, intptr_t);

// Sound is a sample above this magnitude (the fixtures' quietest stretches are far above it).
constexpr int SOUND_THRESHOLD = 64;
// A pause or close has silenced the stream once this much silence follows.
constexpr long PAUSE_SILENCE = MONITOR_RATE / 10;
constexpr long CLOSE_SILENCE = MONITOR_RATE * 3 / 10;
// The seek of the benchmark, as the playback test's: 70 % of the 48 kHz fixture.
constexpr int32_t SEEK_PERCENT = 70;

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
    std::vector<double> clicks, starts, pauses, resumes, closes, seek_starts, seeks;
    std::vector<double> close_calls;   // bclose until bstatus reads 0 (ms)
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
    std::printf("%-28s median %7.1f ms   max %7.1f ms   n %2zu   (", s.name, median, sorted.back(), n);
    for (double value : s.ms)
        std::printf(" %.0f", value);
    std::printf(" )\n");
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

// Where 20 ms of the converted stream from frame `from` on are heard, from recorded frame
// `start` on; -1 when nowhere.
long find_stretch(const monitor_clock &monitor, const std::vector<int16_t> &stream, long from, long start)
{
    const long length = MONITOR_RATE / 50;
    if ((from + length) * 2 > static_cast<long>(stream.size()))
        return -1;
    const int16_t *needle = stream.data() + from * 2;
    for (long frame = std::max(0L, start); frame + length <= monitor_frame_count(monitor); ++frame) {
        if (std::equal(needle, needle + length * 2, monitor.samples.data() + frame * 2))
            return frame;
    }
    return -1;
}

bool same_frame(const monitor_clock &monitor, long frame, const std::vector<int16_t> &stream, long position)
{
    return monitor.samples[2 * frame] == stream[2 * position] && monitor.samples[2 * frame + 1] == stream[2 * position + 1];
}

// Where the recording, from recorded frame `frame` on, takes up the stream again within 100 ms
// after stream frame `position` (a stretch the recorder lost); -1 when it does not.
long taken_up_at(const monitor_clock &monitor, long frame, const std::vector<int16_t> &stream, long position)
{
    const long window = MONITOR_RATE / 50;
    if ((frame + window) * 2 > static_cast<long>(monitor.samples.size()))
        return -1;
    for (long ahead = 1; ahead <= MONITOR_RATE / 10 && (position + ahead + window) * 2 <= static_cast<long>(stream.size());
         ++ahead) {
        if (std::equal(monitor.samples.begin() + frame * 2, monitor.samples.begin() + (frame + window) * 2,
                       stream.begin() + (position + ahead) * 2))
            return position + ahead;
    }
    return -1;
}

// What the seek walks saw besides the jumps: stretches of silence inside the stream, where
// the device ran dry (the audio thread came late on a busy machine) and the stream went on.
long device_gaps = 0;

// From each seek command to where the stream heard leaves the file's natural order: the run
// is found in the recording by 20 ms of it, 100 ms in, and followed sample by sample from the
// command on. A recorded frame that is not the next one of the stream, after any silence, and
// from which the stream is not taken up again near where it was (a gap, or a stretch the
// recorder lost), is the new position heard. Where the seek lands is not looked for: it may be
// behind the point the decoder had reached.
std::vector<double> to_position(const monitor_clock &monitor, const std::vector<double> &started,
                                const std::vector<double> &asked, const std::vector<int16_t> &stream)
{
    std::vector<double> ms;
    const long in = MONITOR_RATE / 10;
    const long back = 64;   // the stream may have stopped on samples that were zero themselves
    const auto stream_frames = static_cast<long>(stream.size() / 2);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        long found = find_stretch(monitor, stream, in, monitor_frame_at(monitor, started[i]));
        if (found < 0 || found > monitor_frame_at(monitor, asked[i]))
            continue;   // the run's start was not heard before the command
        long frame = std::max(monitor_frame_at(monitor, asked[i]), found);
        long position = frame - (found - in);
        while (frame < monitor_frame_count(monitor) && position < stream_frames) {
            if (same_frame(monitor, frame, stream, position)) {
                ++frame, ++position;
                continue;
            }
            long after = frame;
            while (after < monitor_frame_count(monitor) && monitor_level(monitor, after) == 0)
                ++after;
            long resumed = taken_up_at(monitor, after, stream, std::max(0L, position - back));
            bool gap = after > frame;
            frame = after;
            if (resumed < 0)
                break;
            device_gaps += gap ? 1 : 0;
            position = resumed;
        }
        if (position < stream_frames)
            ms.push_back(1000 * (monitor_heard_at(monitor, frame) - asked[i]));
    }
    return ms;
}

void run_engine_series(const std::string &sink, const std::string &file48, const std::string &long_file, int rounds,
                       commands &asked)
{
    for (int i = 0; i < rounds; ++i) {
        asked.clicks.push_back(steady_seconds());
        play_click(sink);
    }
    for (int i = 0; i < rounds; ++i) {
        stage(file48, "-d");
        asked.starts.push_back(steady_seconds());
        call("test3", 3);
        rest(0.7);
        call("bclose");
        wait_idle();
        rest(0.3);
    }
    // Pauses in one run, at moments that fall differently on the device's periods.
    stage(long_file);
    call("test3", 2);
    rest(1.5);
    for (int i = 0; i < rounds; ++i) {
        asked.pauses.push_back(steady_seconds());
        call("pause");
        rest(0.5);
        asked.resumes.push_back(steady_seconds());
        call("bresume");
        rest(0.9 + 0.037 * i);
    }
    for (int i = 0; i < rounds; ++i) {
        stage(long_file);
        call("test3", 2);
        rest(1.0 + 0.037 * i);
        double at = steady_seconds();
        asked.closes.push_back(at);
        call("bclose");
        wait_idle();
        asked.close_calls.push_back(1000 * (steady_seconds() - at));
        rest(0.4);
    }
    // Seeks at moments spread over the first input read (2 s of this file).
    for (int i = 0; i < rounds; ++i) {
        stage(file48, "-d");
        asked.seek_starts.push_back(steady_seconds());
        call("test3", 3);
        rest(0.3 + 0.15 * (i % 10));
        asked.seeks.push_back(steady_seconds());
        call("setpospor", SEEK_PERCENT);
        wait_idle();
        rest(0.3);
    }
    call("setcontrolplayer", 0);
}

int measure_engine(const std::string &sink, const std::string &file48, const std::string &long_file, int rounds)
{
    if (!load_engine())
        return 1;
    std::vector<int16_t> stream = converted(file48);
    double lead = lead_in(stream);
    monitor_clock monitor;
    if (!monitor_start(monitor, sink, 5))
        return 1;
    rest(0.5);
    commands asked;
    run_engine_series(sink, file48, long_file, rounds, asked);
    rest(0.3);
    monitor_stop(monitor);

    std::printf("lead-in of %s: %.1f ms; recorded %.1f s\n", file48.c_str(), 1000 * lead,
                static_cast<double>(monitor_frame_count(monitor)) / MONITOR_RATE);
    std::vector<double> clicks = to_sound(monitor, asked.clicks, 0);
    print({"path: pacat click", clicks});
    print({"start (test3) to sound", to_sound(monitor, asked.starts, lead)});
    print({"pause to silence", to_silence(monitor, asked.pauses, PAUSE_SILENCE)});
    print({"resume to sound", to_sound(monitor, asked.resumes, 0)});   // mid-file: no lead-in
    print({"close to silence", to_silence(monitor, asked.closes, CLOSE_SILENCE)});
    print({"close: bclose to bstatus 0", asked.close_calls});
    std::vector<double> seeks = to_position(monitor, asked.seek_starts, asked.seeks, stream);
    print({"seek (setpospor) to heard", seeks});
    for (double &value : seeks)
        value -= 500;
    print({"  less the 500 ms settle", seeks});
    std::printf("stretches of silence inside the seek runs' stream (device ran dry): %ld\n", device_gaps);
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
    if (mode == "engine" && argc == 5)
        return measure_engine(sink, argv[2], argv[3], rounds);
    if (mode == "control" && argc == 4)
        return measure_control(argc, argv, sink, argv[2], rounds);
    std::fprintf(stderr, "usage: %s engine FILE48 LONG_FILE ROUNDS | control FILE48 ROUNDS\n", argv[0]);
    return 2;
}
