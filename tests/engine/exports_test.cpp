// tests/engine/exports_test.cpp
// The engine library exports its 25 entry points and nothing else, and the direct entry
// points answer like the commands they stand for.
#include <cstdio>
#include <set>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "test_paths.h"

namespace {

std::set<std::string> defined_dynamic_symbols(const std::string &library)
{
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        auto last_space = text.find_last_of(' ');
        auto end = text.find_last_not_of("\r\n");
        if (last_space != std::string::npos && end != std::string::npos && end > last_space)
            names.insert(text.substr(last_space + 1, end - last_space));
    }
    pclose(pipe);
    return names;
}

}   // namespace

TEST(Exports, ExactlyTheTwentyFiveEntryPoints)
{
    const std::set<std::string> expected = {
        "bclose",   "bitrate", "bresume",  "bstatus",          "getlengs",   "getlenmp3",
        "getlenstring", "getsecpor", "gettimeplay", "interface1", "layer",   "mode",
        "pause",    "posicao", "samplerate", "seconds",        "seekfile",   "segposicao",
        "setcontrolplayer", "setpospor", "stop", "test",       "totalbytes", "vbr",
        "wavestate",
    };
    EXPECT_EQ(defined_dynamic_symbols(DOVIV3_ENGINE_PATH), expected);
}

// pause and stop are also libc routines: the library's own must be the ones that run.
TEST(Exports, DirectEntryPointsActOnTheEngine)
{
    using no_args = int32_t (*)();
    using one_arg = int32_t (*)(int32_t);
    void *engine = engine_handle();
    auto pause = reinterpret_cast<no_args>(dlsym(engine, "pause"));
    auto stop = reinterpret_cast<no_args>(dlsym(engine, "stop"));
    auto wavestate = reinterpret_cast<one_arg>(dlsym(engine, "wavestate"));
    auto setcontrolplayer = reinterpret_cast<one_arg>(dlsym(engine, "setcontrolplayer"));
    auto test = reinterpret_cast<int32_t (*)(const char *, const char *, const char *, const char *, int32_t)>(
        dlsym(engine, "test"));
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(test, nullptr);

    EXPECT_EQ(pause(), 0);   // returns at once: libc's pause would wait for a signal
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(wavestate(5), 0);
    EXPECT_EQ(engine_call("wavestate"), 1);   // the command answers 1, the export 0
    EXPECT_EQ(setcontrolplayer(0), 0);

    ASSERT_TRUE(engine_wait_idle());
    EXPECT_EQ(test("argumento", "b", "c", "d", 1), 123);   // count 1: usage only, ends at once
    EXPECT_TRUE(engine_wait_idle());
}
