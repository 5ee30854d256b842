// tests/support/sound_monitor.cpp
#include "tests/support/sound_monitor.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/engine_library.h"
#include "tests/support/wav_file.h"

bool sound_server_available()
{
    // Only the variable's presence is checked; the monitor_recording constructor reads its value,
    // so it should be built only when this is true.
    return std::getenv("DOVIV3_TEST_SINK") != nullptr;
}

monitor_recording::monitor_recording(const std::string &file) : path(file)
{
    std::string monitor = std::string("--device=") + std::getenv("DOVIV3_TEST_SINK") + ".monitor";
    recorder = fork();
    if (recorder == 0) {
        // The child replaces itself with parec recording into path; 127 is its exit code when that
        // fails.
        execlp("parec", "parec", monitor.c_str(), "--format=s16le", "--rate=48000", "--channels=2",
               "--latency-msec=20", "--file-format=wav", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Connected once data flows into the file (the sink keeps a silent stream running, so
    // it does at once); what the recorder then misses is the first 20 ms of a new stream.
    constexpr std::uintmax_t HEADER_AND_FIRST_FRAGMENT = 44 + 4096;
    // 4096 bytes past the 44-byte header are 1024 frames, about 21 ms at 48 kHz. On a 5 s timeout
    // the constructor returns without reporting it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size >= HEADER_AND_FIRST_FRAGMENT)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

monitor_recording::~monitor_recording()
{
    stop();
}

bool monitor_recording::catch_up(std::chrono::milliseconds ms)
{
    constexpr std::uintmax_t BYTES_PER_MS = 48 * 2 * 2;   // 48 kHz, two channels of 16 bits
    std::error_code error;
    // 192 bytes per millisecond, so 100 ms ask for 19200 bytes beyond the size at the call.
    const std::uintmax_t target = std::filesystem::file_size(path, error) + BYTES_PER_MS * ms.count();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size >= target)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<int32_t> monitor_recording::stop()
{
    // A second call, such as the destructor's after an explicit stop, skips the signal and only
    // reads the file again.
    if (recorder > 0) {
        kill(recorder, SIGINT);   // an interrupted parec still closes its WAV header
        int status;
        waitpid(recorder, &status, 0);
        recorder = -1;
    }
    return wav_samples(wav_read(path));
}

long first_sound(const std::vector<int32_t> &samples, int32_t threshold)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold)
            return static_cast<long>(i);
    }
    return -1;
}

long find_segment(const std::vector<int32_t> &haystack, const std::vector<int32_t> &needle, long from, long to,
                  unsigned int channels, int32_t tolerance)
{
    if (from < 0)
        from = 0;
    // from is rounded down to a multiple of channels so each tried offset starts on a frame. The
    // first offset where every sample lies within tolerance is answered, and to bounds the start
    // of the match, not its end.
    from -= from % channels;
    for (long at = from; at <= to && at + static_cast<long>(needle.size()) <= static_cast<long>(haystack.size());
         at += channels) {
        bool agrees = true;
        for (std::size_t i = 0; i < needle.size() && agrees; ++i)
            agrees = std::abs(haystack[at + i] - needle[i]) <= tolerance;
        if (agrees)
            return at;
    }
    return -1;
}
