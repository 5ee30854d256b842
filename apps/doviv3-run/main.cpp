// apps/doviv3-run/main.cpp
// Runs one file through the engine library the way the control drives it, through the engine
// client: load the library, start a run, and poll "bstatus" until the run ends, printing what
// the queries answer meanwhile.
//
//   doviv3-run FILE [OUTPUT [OPTION [OPTION]]]
//                                OUTPUT as the engine's -o takes it; without it the file
//                                plays on the default audio device. OPTIONs are engine
//                                options for the run, such as -d.
//
// DOVIV3_ENGINE names another engine library to load.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <malloc.h>

#include "bridge/engine_client.h"

namespace {

const char *mode_name(int32_t mode)
{
    static const char *const names[] = {"single channel", "dual channel", "joint stereo", "stereo"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

void show_queries(const engine_link &engine)
{
    const std::string played = engine_time_text(engine, "gettimeplay");
    std::printf("%s  layer %d  %d kbit/s  %d Hz  %s  %d s decoded  %d bytes\n", played.c_str(),
                engine_query(engine, "layer") + 1, engine_query(engine, "bitrate"),
                engine_query(engine, "samplerate"), mode_name(engine_query(engine, "mode")),
                engine_query(engine, "seconds"), engine_query(engine, "totalbytes"));
    std::fflush(stdout);
}

}   // namespace

// How often the run is polled: a conversion often, so that its end is seen within a
// millisecond (its benchmark times this program); playback seldom, so that the player's own
// CPU stays what the engine spends. The queries are printed every 250 ms either way.
constexpr std::chrono::milliseconds REPORT_INTERVAL{250};
constexpr std::chrono::milliseconds CONVERSION_POLL{1};
constexpr std::chrono::milliseconds STOP_POLL{10};

int main(int argc, char **argv)
{
    // One malloc arena for the program's three threads (this one, the playback thread and
    // the sound server client's): they allocate a few buffers when a device opens and little
    // else, so no allocation waits on another thread's, and each arena of its own would keep
    // its own unused top besides (about 140 KiB more resident while playing).
    mallopt(M_ARENA_MAX, 1);
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s FILE [OUTPUT [OPTION [OPTION]]]\n", argv[0]);
        return 2;
    }
    const char *library = std::getenv("DOVIV3_ENGINE");
    if (library == nullptr)
        library = DOVIV3_ENGINE_PATH;
    void *handle = dlopen(library, RTLD_NOW);
    if (handle == nullptr) {
        std::fprintf(stderr, "doviv3-run: cannot load the engine: %s\n", dlerror());
        return 1;
    }
    interface1_entry entry = reinterpret_cast<interface1_entry>(dlsym(handle, "interface1"));
    if (entry == nullptr) {
        std::fprintf(stderr, "doviv3-run: the engine has no interface1\n");
        return 1;
    }
    const engine_link engine = entry_engine_link(entry);

    // The run's words: the file, then -oOUTPUT and the options.
    run_words words{argv[1], {}};
    if (argc >= 3)
        words.more.push_back(std::string("-o") + argv[2]);
    for (int option = 3; option < argc; ++option)
        words.more.push_back(argv[option]);
    engine_stop_and_wait(engine, std::chrono::milliseconds::zero(), STOP_POLL);
    engine_set_start_mode(engine, CONTROL_RUN);
    if (engine_start_run(engine, words) == 0) {
        std::fprintf(stderr, "doviv3-run: the engine refused the run\n");
        return 1;
    }
    const std::chrono::milliseconds poll = argc >= 3 ? CONVERSION_POLL : REPORT_INTERVAL;
    for (long polls = 0; engine_query(engine, "bstatus") != 0; ++polls) {
        if (polls % (REPORT_INTERVAL / poll) == 0)
            show_queries(engine);
        std::this_thread::sleep_for(poll);
    }
    show_queries(engine);
    dlclose(handle);
    return 0;
}
