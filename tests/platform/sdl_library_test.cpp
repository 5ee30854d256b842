// tests/platform/sdl_library_test.cpp
// The sound systems' libraries (libpulse, SDL) are loaded on the first use of the audio
// device, not with the engine: a conversion to a file leaves them unmapped. Without SDL, where
// SDL is the system chosen, every audio operation fails with the loader's words. Each case
// runs in a fresh process (a death test re-running this program), since a library, once
// loaded, stays for the life of the process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/sdl_library.h"
#include "platform/waveout.h"
#include "tests/support/engine_library.h"

namespace {

bool mapped(const char *library)
{
    std::ifstream maps("/proc/self/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(library) != std::string::npos;
}

bool sdl_mapped() { return mapped("libSDL2"); }
bool audio_mapped() { return sdl_mapped() || mapped("libpulse"); }

// Ends the death test's child: status 0 when failure is empty, else 1 with failure on stderr
// (shown by the parent). exit, not _exit, so the sanitized build's leak check runs here too.
[[noreturn]] void finish(const std::string &failure)
{
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    std::exit(failure.empty() ? 0 : 1);
}

// Through the built engine, as the control drives it: a conversion, then a device name.
std::string convert_then_ask_for_a_device()
{
    if (audio_mapped())
        return "a sound system's library is mapped before the engine is loaded";
    scratch_dir dir;
    if (engine_start({fixture_path("l3_mpeg2_22k_mono.mp3"), "-owav:" + dir.file("out.wav"), "-d"}) != 1 ||
        !engine_wait_idle(std::chrono::seconds(30)))
        return "the conversion did not run";
    std::error_code error;
    if (std::filesystem::file_size(dir.file("out.wav"), error) < 10000)
        return "the conversion wrote no audio";
    if (audio_mapped())
        return "a sound system's library is mapped after a conversion to a file";
    char name[WAVEOUT_NAME_SIZE + 8] = {};
    engine_call("getnamedevice1", intptr_t{0});
    engine_call("getnamedevice2", reinterpret_cast<intptr_t>(name));
    if (!audio_mapped())
        return "no sound system's library is mapped after a device was asked for";
    return "";
}

std::string contains(const std::string &text, const std::string &part, const char *what)
{
    return text.find(part) != std::string::npos ? "" : std::string(what) + " lacks \"" + part + "\": " + text;
}

// Through the platform layer linked into this program, with SDL's file name replaced.
std::string fail_without_sdl(const char *file, const std::string &loader_words)
{
    setenv("DOVIV3_AUDIO", "sdl", 1);   // SDL alone, as on a system without a sound server
    sdl_library_use_file(file);
    std::string failure;
    for (int attempt = 0; attempt < 2 && failure.empty(); ++attempt) {   // the answer stands
        if (waveout_device_count() != 0)
            return "a device count without SDL";
        waveout_caps caps{};
        if (waveout_get_caps(0, caps) != WAVEOUT_NO_DEVICE || caps.name[0] != '\0')
            return "device capabilities without SDL";
        waveout_device *device = nullptr;
        int result = waveout_open(device, -1, waveout_format{2, 44100, 16}, [](waveout_buffer *) {});
        if (result != WAVEOUT_NO_AUDIO || device != nullptr)
            return "waveout_open answered " + std::to_string(result);
        char text[512];
        waveout_error_text(result, text, sizeof text);
        failure = contains(text, "no audio system available (SDL: " + std::string(file) + " could not be loaded: ", "text");
        if (failure.empty())
            failure = contains(text, loader_words, "text");
    }
    if (failure.empty() && (waveout_close(nullptr) != WAVEOUT_OK || waveout_lost(nullptr)))
        failure = "close or lost of no device";
    if (failure.empty() && sdl_mapped())
        failure = "SDL is mapped";
    return failure;
}

}   // namespace

TEST(SdlLibrary, LoadedOnFirstUseOfTheAudioDevice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finish(convert_then_ask_for_a_device()), testing::ExitedWithCode(0), "");
}

TEST(SdlLibrary, EveryAudioOperationFailsCleanlyWithoutIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct row {
        const char *name;
        const char *file;
        const char *loader_words;
    } rows[] = {
        {"no such library", "libdoviv3-absent.so.0", "cannot open shared object file"},
        {"a library without SDL's routines", "libm.so.6", "undefined symbol: SDL_InitSubSystem"},
    };
    for (const row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(finish(fail_without_sdl(row.file, row.loader_words)), testing::ExitedWithCode(0), "");
    }
}
