// apps/doviv3-run/main.cpp
// Runs one file through the engine library the way the control drives it: load the library,
// stage the strings with "test1" and "test2", start with "test3", and poll "bstatus" until the
// run ends, printing what the queries answer meanwhile.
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

namespace {

using interface1_entry = int32_t (*)(const char *, intptr_t, intptr_t, intptr_t);

interface1_entry entry;

int32_t call(const char *command, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0)
{
    return entry(command, a, b, c);
}

intptr_t text(const char *value) { return reinterpret_cast<intptr_t>(value); }

const char *mode_name(int32_t mode)
{
    static const char *const names[] = {"single channel", "dual channel", "joint stereo", "stereo"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

void show_queries()
{
    char played[16] = "";
    call("gettimeplay", text(played));
    std::printf("%s  layer %d  %d kbit/s  %d Hz  %s  %d s decoded  %d bytes\n", played,
                call("layer") + 1, call("bitrate"), call("samplerate"), mode_name(call("mode")),
                call("seconds"), call("totalbytes"));
    std::fflush(stdout);
}

}   // namespace

// How often the run is polled: a conversion often, so that its end is seen within a
// millisecond (its benchmark times this program); playback seldom, so that the player's own
// CPU stays what the engine spends. The queries are printed every 250 ms either way.
constexpr std::chrono::milliseconds REPORT_INTERVAL{250};
constexpr std::chrono::milliseconds CONVERSION_POLL{1};

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s FILE [OUTPUT [OPTION [OPTION]]]\n", argv[0]);
        return 2;
    }
    const char *library = std::getenv("DOVIV3_ENGINE");
    if (library == nullptr)
        library = DOVIV3_ENGINE_PATH;
    void *engine = dlopen(library, RTLD_NOW);
    if (engine == nullptr) {
        std::fprintf(stderr, "doviv3-run: cannot load the engine: %s\n", dlerror());
        return 1;
    }
    entry = reinterpret_cast<interface1_entry>(dlsym(engine, "interface1"));
    if (entry == nullptr) {
        std::fprintf(stderr, "doviv3-run: the engine has no interface1\n");
        return 1;
    }

    // The run's strings: the file, then -oOUTPUT and the options; test3 takes as many as given.
    std::string output = argc >= 3 ? std::string("-o") + argv[2] : "argumento--1";
    const char *first_option = argc >= 4 ? argv[3] : "argumento--2";
    const char *second_option = argc >= 5 ? argv[4] : "argumento--3";
    call("bclose");
    while (call("bstatus") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    call("setcontrolplayer", 0);
    if (call("test1", text(argv[1]), text(output.c_str()), text(first_option)) != 1 ||
        call("test2", text(second_option), text("no1"), text("no2")) != 1 ||
        call("test3", argc) != 1) {
        std::fprintf(stderr, "doviv3-run: the engine refused the run\n");
        return 1;
    }
    std::chrono::milliseconds poll = argc >= 3 ? CONVERSION_POLL : REPORT_INTERVAL;
    for (long polls = 0; call("bstatus") != 0; ++polls) {
        if (polls % (REPORT_INTERVAL / poll) == 0)
            show_queries();
        std::this_thread::sleep_for(poll);
    }
    show_queries();
    dlclose(engine);
    return 0;
}
