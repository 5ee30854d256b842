// fuzz/fuzz_support.h
// Helpers the fuzz targets share: fuzz input as a file the engine can open by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An anonymous in-memory file holding bytes; the engine opens it again by its /proc path.
// Closed at destruction.
struct memory_file {
    int fd = -1;
    std::string path;   // "/proc/self/fd/N"
    memory_file(const uint8_t *data, std::size_t size);
    ~memory_file();
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;
};

// Runs the engine main routine on a vector of strings; answers its result.
int run_engine_main(const char *const *strings, int count);
