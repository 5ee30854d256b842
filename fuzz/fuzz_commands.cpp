// fuzz/fuzz_commands.cpp
// A host driving the engine through interface1: each input is a sequence of commands (start,
// pause, resume, close, seeks, queries, staging) against runs that play a small fixture to
// the null output. Every input ends with a close and a wait for bstatus 0, so each one is
// bounded; a run that does not end after the close is reported as a hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

extern "C" int32_t interface1(const char *command, intptr_t a, intptr_t b, intptr_t c);

namespace {

constexpr int MAX_COMMANDS = 24;
constexpr std::size_t MAX_STRING = 31;
constexpr auto CLOSE_WAIT = std::chrono::seconds(10);
const char *const PLACEHOLDER = "argumento--2";

// The bytes of one input, read front to back; past the end every read answers 0.
struct byte_reader {
    const uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t number()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return static_cast<int32_t>(value);
    }
    std::string text()
    {
        std::size_t length = byte() % (MAX_STRING + 1);
        std::string value;
        for (std::size_t i = 0; i < length && more(); ++i) {
            char c = static_cast<char>(byte());
            value += c == '\0' ? ' ' : c;
        }
        return value;
    }
};

// Strings from the input become run arguments. A slash could name a path outside the
// scratch folder (an output file anywhere), and --no-tty-control (or an abbreviation) makes
// a run deaf to close, which with -r repeats for ever: both are refused.
std::string safe(const std::string &text)
{
    if (text.find('/') != std::string::npos)
        return PLACEHOLDER;
    if (text.rfind("--n", 0) == 0 && text.rfind("--no-d", 0) != 0)
        return PLACEHOLDER;
    return text;
}

int32_t call(const char *command, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0)
{
    return interface1(command, a, b, c);
}

int32_t call_text(const char *command, const std::string &a, const std::string &b = "",
                  const std::string &c = "")
{
    return call(command, reinterpret_cast<intptr_t>(a.c_str()), reinterpret_cast<intptr_t>(b.c_str()),
                reinterpret_cast<intptr_t>(c.c_str()));
}

// The first option of every run is the null output, so no run reaches the audio device.
void start(byte_reader &in)
{
    std::string file = (in.byte() & 1) ? safe(in.text()) : DOVIV3_FUZZ_PLAY_FILE;
    call_text("test1", file, "-onull:", safe(in.text()));
    call_text("test2", safe(in.text()));
    call("test3", 3 + in.byte() % 3);
}

void stage(byte_reader &in)
{
    if (in.byte() & 1) {
        call_text("test2", safe(in.text()));
        return;
    }
    // One byte too long: refused, and the third slot is cleared.
    std::string too_long(4096, 'x');
    call_text("test2", too_long);
}

void query(byte_reader &in)
{
    static const char *const names[] = {
        "bitrate", "layer", "samplerate", "mode", "seconds", "totalbytes", "vbr", "getlenmp3",
        "getlengs", "getsecpor", "posicao", "segposicao", "bstatus", "wavestate", "stop", "nonsense",
    };
    call(names[in.byte() % (sizeof names / sizeof *names)]);
}

// The documented minimum: nine bytes for "hh:mm:ss" and its terminator.
void time_text(const char *command)
{
    char *buffer = static_cast<char *>(std::malloc(9));
    call(command, reinterpret_cast<intptr_t>(buffer));
    std::free(buffer);
}

void run_command(byte_reader &in)
{
    switch (in.byte() % 12) {
    case 0: start(in); break;
    case 1: call("pause"); break;
    case 2: call("bresume"); break;
    case 3: call("bclose"); break;
    case 4: call("seekfile", in.number()); break;
    case 5: call("setpospor", static_cast<int8_t>(in.byte())); break;
    case 6: query(in); break;
    case 7: time_text("gettimeplay"); break;
    case 8: time_text("getlenstring"); break;
    case 9: std::this_thread::sleep_for(std::chrono::milliseconds(in.byte() % 16)); break;
    case 10: stage(in); break;
    case 11: call("setcontrolplayer", static_cast<int8_t>(in.byte())); break;
    }
}

void end_run()
{
    call("bclose");
    auto deadline = std::chrono::steady_clock::now() + CLOSE_WAIT;
    while (call("bstatus") != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "fuzz_commands: the run did not end after bclose\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Output files the runs wrote (always into the scratch folder, the current one).
void clear_scratch()
{
    DIR *dir = opendir(".");
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            unlink(entry->d_name);
    }
    closedir(dir);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Relative output names land in a folder of our own.
    char scratch[] = "/tmp/doviv3-fuzz-XXXXXX";
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    byte_reader in{data, size};
    // A new input starts from rest: running, no seek pending.
    call("bresume");
    call("seekfile", 0);
    for (int n = 0; n < MAX_COMMANDS && in.more(); ++n)
        run_command(in);
    end_run();
    clear_scratch();
    return 0;
}
