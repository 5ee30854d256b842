// tests/support/engine_library.cpp
#include "tests/support/engine_library.h"
#include "test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

void *engine_handle()
{
    // The lambda runs once, on the first call, as a static local's initializer. A load failure
    // aborts the whole test program, so no test goes on with a null handle.
    static void *handle = [] {
        void *loaded = dlopen(DOVIV3_ENGINE_PATH, RTLD_NOW);
        if (loaded == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", DOVIV3_ENGINE_PATH, dlerror());
            std::abort();
        }
        return loaded;
    }();
    return handle;
}

interface1_entry engine_entry()
{
    // Looked up once, then the same entry serves every later call.
    static auto entry = reinterpret_cast<interface1_entry>(dlsym(engine_handle(), "interface1"));
    return entry;
}

int32_t engine_call(const char *command, intptr_t a, intptr_t b, intptr_t c)
{
    return engine_entry()(command, a, b, c);
}

int32_t engine_call_text(const char *command, const char *a, const char *b, const char *c)
{
    return engine_entry()(command, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b),
                          reinterpret_cast<intptr_t>(c));
}

bool engine_wait_idle(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms until bstatus reads 0. The deadline is checked only after a nonzero answer,
    // so an engine already idle answers true even with a zero timeout.
    while (engine_call("bstatus") != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool engine_wait_for(const char *query, int32_t value, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The < comparison counts an answer that overshoots value as reached. For example, waiting for
    // 3 returns at once when the query already reads 5.
    while (engine_call(query) < value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int32_t engine_start(const std::vector<std::string> &strings, int32_t control)
{
    // Ends any earlier run and waits for it before new operands are staged and a new run is
    // started.
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle()) << "the previous run did not end";
    engine_call("setcontrolplayer", control);
    const char *placeholders[] = {"argumento--1", "argumento--2", "argumento--3"};
    // For example, {"a.mp3", "-owav:x", "-d"} stages a.mp3, -owav:x, -d and argumento--3, and
    // test3 is told 4 operands. Strings past the fourth are not staged but still add to that
    // count.
    const char *slot[4] = {"", placeholders[0], placeholders[1], placeholders[2]};
    for (std::size_t i = 0; i < strings.size() && i < 4; ++i)
        slot[i] = strings[i].c_str();
    EXPECT_EQ(engine_call_text("test1", slot[0], slot[1], slot[2]), 1);
    EXPECT_EQ(engine_call_text("test2", slot[3]), 1);
    return engine_call("test3", static_cast<intptr_t>(strings.size() + 1));
}

std::string fixture_path(const std::string &name)
{
    return std::string(DOVIV3_FIXTURES) + "/" + name;
}

std::string conformance_path(const std::string &name)
{
    std::string path = std::string(DOVIV3_CONFORMANCE) + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

std::string fixture_conversion(const std::string &name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(DOVIV3_TEST_OUTPUT) / "conversions";
    fs::path cached = folder / (name + ".d.wav");
    // A missing cache sets error and forces a conversion. Otherwise the cached file is used only
    // when it is not older than both the engine library and the fixture.
    fs::file_time_type made = fs::last_write_time(cached, error);
    if (!error && made >= fs::last_write_time(DOVIV3_ENGINE_PATH) && made >= fs::last_write_time(fixture_path(name)))
        return cached.string();
    // Each process writes a name of its own and renames it into place, so tests converting at
    // once never read half a file.
    fs::create_directories(folder, error);
    // The pid in the name keeps test processes converting at once from writing the same temporary
    // file.
    fs::path fresh = folder / (name + "." + std::to_string(getpid()) + ".tmp");
    if (engine_start({fixture_path(name), "-owav:" + fresh.string(), "-d"}) != 1 || !engine_wait_idle() ||
        engine_call("bresult") != 0) {
        fs::remove(fresh, error);
        return {};
    }
    // If the rename fails, an empty path is answered, as for a failed conversion.
    fs::rename(fresh, cached, error);
    return error ? std::string() : cached.string();
}

scratch_dir::scratch_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "doviv3-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the folder it created. Without a
    // folder the test cannot go on, hence the abort.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // The error_code form of remove_all keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int count_lines_starting(const std::string &text, const std::string &prefix)
{
    int count = 0;
    // The prefix is compared only at the start of each line. For example, "W: a\nx W:\nW: b" with
    // prefix "W:" counts 2. A last line without '\n' moves at to the end.
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++count;
        std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}
