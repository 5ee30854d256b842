// apps/doviv3-run/main.cpp
// Runs one file through the engine library the way the control drives it: load the library,
// stage the strings with "test1" and "test2", start with "test3", and poll "bstatus" until the
// run ends, printing what the queries answer meanwhile.
//
//   doviv3-run FILE [OUTPUT]     OUTPUT as the engine's -o takes it; without it the file
//                                plays on the default audio device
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

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [OUTPUT]\n", argv[0]);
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

    std::string output = argc == 3 ? std::string("-o") + argv[2] : "argumento--1";
    call("bclose");
    while (call("bstatus") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    call("setcontrolplayer", 0);
    if (call("test1", text(argv[1]), text(output.c_str()), text("argumento--2")) != 1 ||
        call("test2", text("argumento--3"), text("no1"), text("no2")) != 1 ||
        call("test3", argc == 3 ? 3 : 2) != 1) {
        std::fprintf(stderr, "doviv3-run: the engine refused the run\n");
        return 1;
    }
    while (call("bstatus") != 0) {
        show_queries();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    show_queries();
    dlclose(engine);
    return 0;
}
