// tests/support/joined_pieces.cpp
#include "tests/support/joined_pieces.h"
#include "test_paths.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "tests/support/engine_library.h"
#include "tests/support/sound_monitor.h"
#include "tests/support/wav_file.h"

namespace {

namespace fs = std::filesystem;

fs::path folder_of(const std::string &name) { return fs::path(DOVIV3_TEST_OUTPUT) / "joins" / name; }

bool run(const std::string &command) { return run_command(command + " 2>/dev/null") == 0; }

// The engine's gapless conversion, without dither: what the test sound server hears of a
// 48 kHz stereo file played gaplessly without dither, sample for sample. Made afresh by each
// process under a name of its own (the engine may have changed since the last run, and tests
// of one program run at once), and removed once read.
std::vector<int32_t> gapless_conversion(const fs::path &mp3)
{
    const fs::path wav = fs::path(mp3).replace_extension("." + std::to_string(getpid()) + ".dg.wav");
    std::vector<int32_t> samples;
    if (engine_start({mp3.string(), "-owav:" + wav.string(), "-dg"}) == 1 && engine_wait_idle() &&
        engine_call("bresult") == 0)
        samples = wav_samples(wav_read(wav.string()));
    std::error_code ignored;
    fs::remove(wav, ignored);
    return samples;
}

// The sweep, cut and encoded into folder (made whole, or not at all).
bool make_pieces(const fs::path &folder, long first_ms, long second_ms, long first_rate, long second_rate)
{
    const fs::path whole = folder / "whole.wav", a = folder / "a.wav", b = folder / "b.wav";
    // The cut lies 1/3 of a frame past a frame boundary of the first piece's rate.
    const long cut = first_rate * first_ms / 1000 / 1152 * 1152 + 384;
    const double seconds = static_cast<double>(first_ms + second_ms) / 1000 + 0.1;
    return run("sox -q -n -r " + std::to_string(first_rate) + " -c 2 -b 16 '" + whole.string() + "' synth " +
               std::to_string(seconds) + " sine 300-3000 vol 0.5") &&
           run("sox -q '" + whole.string() + "' '" + a.string() + "' trim 0 " + std::to_string(cut) + "s") &&
           run("sox -q '" + whole.string() + "' -r " + std::to_string(second_rate) + " '" + b.string() + "' trim " +
               std::to_string(cut) + "s " + std::to_string(second_ms / 1000.0)) &&
           run("lame --quiet -b 192 '" + a.string() + "' '" + (folder / "first.mp3").string() + "'") &&
           run("lame --quiet -b 192 '" + b.string() + "' '" + (folder / "second.mp3").string() + "'");
}

}   // namespace

std::vector<int32_t> joined_pieces::joined() const
{
    std::vector<int32_t> all = first_pcm;
    all.insert(all.end(), second_pcm.begin(), second_pcm.end());
    return all;
}

joined_pieces make_joined_pieces(const std::string &name, long first_ms, long second_ms, long first_rate,
                                 long second_rate)
{
    const fs::path folder = folder_of(name + "_" + std::to_string(first_ms) + "_" + std::to_string(second_ms) + "_" +
                                      std::to_string(first_rate) + "_" + std::to_string(second_rate));
    joined_pieces pieces;
    std::error_code ignored;
    if (!fs::exists(folder / "second.mp3")) {
        // Made in a folder of this process's own and moved into place whole: tests that run
        // at once never see half of it; the first to finish keeps its folder.
        const fs::path own = fs::path(folder).concat("." + std::to_string(getpid()) + ".part");
        fs::create_directories(own, ignored);
        const bool made = make_pieces(own, first_ms, second_ms, first_rate, second_rate);
        if (made)
            fs::rename(own, folder, ignored);
        fs::remove_all(own, ignored);
        if (!fs::exists(folder / "second.mp3"))
            return pieces;
    }
    const fs::path first = folder / "first.mp3", second = folder / "second.mp3";
    pieces.first_pcm = gapless_conversion(first);
    pieces.second_pcm = gapless_conversion(second);
    if (pieces.first_pcm.empty() || pieces.second_pcm.empty())
        return pieces;
    pieces.first = first.string();
    pieces.second = second.string();
    pieces.first_rate = first_rate;
    pieces.second_rate = second_rate;
    return pieces;
}

std::string not_mpeg_piece(const std::string &name)
{
    const fs::path folder = folder_of(name);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const fs::path file = folder / "not_audio.mp3";
    if (fs::exists(file))
        return file.string();
    const fs::path own = folder / ("not_audio." + std::to_string(getpid()) + ".part");
    if (!run("sox -q -n -r 48000 -c 2 -b 16 -t wav '" + own.string() + "' synth 0.5 sine 440"))
        return {};
    fs::rename(own, file, ignored);
    return ignored ? std::string() : file.string();
}

long first_departure(const std::vector<int32_t> &heard, const std::vector<int32_t> &expected, int32_t tolerance)
{
    constexpr long channels = 2;
    const long from = 48000 / 10 * channels;        // 100 ms
    const long needle_length = 48000 / 50 * channels;   // 20 ms
    if (static_cast<long>(expected.size()) < from + needle_length)
        return -2;
    const std::vector<int32_t> needle(expected.begin() + from, expected.begin() + from + needle_length);
    const long found = find_segment(heard, needle, 0, static_cast<long>(heard.size()), channels, tolerance);
    if (found < 0)
        return -2;
    const long at = found - from;
    for (long p = from; p < static_cast<long>(expected.size()); ++p) {
        const long i = at + p;
        if (i >= static_cast<long>(heard.size()) || std::abs(heard[i] - expected[p]) > tolerance)
            return p;
    }
    return -1;
}
