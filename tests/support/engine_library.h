// tests/support/engine_library.h
// The engine as the control sees it: the built library loaded with dlopen and driven only
// through interface1.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using interface1_entry = int32_t (*)(const char *, intptr_t, intptr_t, intptr_t);

// Loads the built engine once per test program; its handle stays open until exit.
void *engine_handle();
interface1_entry engine_entry();

// One interface1 call; strings go in as pointers.
int32_t engine_call(const char *command, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);
int32_t engine_call_text(const char *command, const char *a, const char *b = "no1", const char *c = "no2");

// Stages up to four strings after the file (the rest get placeholders) and starts a run of
// 1 + strings.size() operands after sending bclose and waiting for the previous run to end,
// with controlplayer set to control. Answers the result of "test3".
int32_t engine_start(const std::vector<std::string> &strings, int32_t control = 0);

// Polls bstatus until it reads 0. Answers false when timeout passed first.
bool engine_wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Polls an engine answer until it is at least `value`: a test waits for what it needs (a run
// decoding, a second heard) rather than a fixed time. Answers false when timeout passed first.
bool engine_wait_for(const char *query, int32_t value, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Path of a project fixture, and of a compliance stream (empty when that folder is absent).
std::string fixture_path(const std::string &name);
std::string conformance_path(const std::string &name);

// The WAV file the engine makes of a project fixture with -d (no dither: what the test sound
// server hears of it, sample for sample). Converted once for the whole test run and kept in
// the build tree; converted again when the engine library or the fixture is newer. An empty
// path when the conversion failed.
std::string fixture_conversion(const std::string &name);

// A temporary folder for one test, removed with everything in it at destruction.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Lines of text (what a run wrote on standard error) that start with prefix.
int count_lines_starting(const std::string &text, const std::string &prefix);

// Writes bytes to a file, replacing it.
void write_file(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> read_file(const std::string &path);
