// tests/support/sweep_files.cpp
#include "tests/support/sweep_files.h"
#include "test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// True only when the shell command exited with status 0.
bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// Made under a temporary name and renamed when whole, so a failed run leaves nothing that
// a later one would take for the file.
std::string make_once(const std::string &name, const std::string &lame_options)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(DOVIV3_TEST_OUTPUT) / "sweep";
    const fs::path mp3 = folder / name;
    // An existing mp3 is reused, so later test programs pay nothing; sweep.wav is shared by both
    // kinds.
    if (fs::exists(mp3))
        return mp3.string();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const fs::path wav = folder / "sweep.wav";
    if (!fs::exists(wav)) {
        const fs::path part = folder / "sweep.part.wav";
        if (!run("sox -q -n -r 48000 -c 2 -b 16 '" + part.string() +
                 "' synth 60 sine 200-4000 vol 0.5 : synth 60 whitenoise vol 0.5 2>/dev/null"))
            return {};
        fs::rename(part, wav, ignored);
    }
    const fs::path part = folder / (name + ".part");
    if (!run("lame --quiet " + lame_options + " '" + wav.string() + "' '" + part.string() + "'"))
        return {};
    fs::rename(part, mp3, ignored);
    // ignored also holds the rename's error, so the path is answered only when the mp3 reached its
    // final name.
    return ignored ? std::string() : mp3.string();
}

}   // namespace

std::string sweep_mp3(sweep_kind kind)
{
    if (kind == sweep_kind::seek_table)
        return make_once("sweep_vbr_toc.mp3", "-V 4");
    return make_once("sweep_vbr_notoc.mp3", "-V 4 -t");
}

std::vector<sweep_frame> sweep_frames(const std::string &path)
{
    static const unsigned int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const unsigned int rates[4] = {44100, 48000, 32000, 0};
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<sweep_frame> frames;
    std::size_t at = 0;
    // Skips to the first byte pair with the sync pattern; the loop below then takes frames only
    // while headers follow one another directly.
    while (at + 4 <= bytes.size() && (bytes[at] != 0xff || (bytes[at + 1] & 0xe0) != 0xe0))
        ++at;
    while (at + 4 <= bytes.size() && bytes[at] == 0xff && (bytes[at + 1] & 0xfe) == 0xfa) {
        const unsigned int rate = rates[(bytes[at + 2] >> 2) & 3];
        const unsigned int bitrate = kbps[bytes[at + 2] >> 4];
        // A zero entry in either table ends the list, since no frame length follows from it.
        if (rate == 0 || bitrate == 0)
            break;
        frames.push_back({at, bitrate});
        // Example: 128 kbps at 48000 Hz gives 144 × 128000 / 48000 = 384 bytes, plus 1 when the
        // padding bit is set.
        at += 144 * bitrate * 1000 / rate + ((bytes[at + 2] >> 1) & 1);   // MPEG-1 layer III bytes
    }
    return frames;
}
