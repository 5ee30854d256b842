// fuzz/fuzz_decode.cpp
// A whole file through the engine main routine, as a conversion run would take it. The first
// two bytes choose engine options (one bit each), the rest is the file. The output is the
// null output, or a WAV written to a second in-memory file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t OPTION_BYTES = 2;
constexpr unsigned WAV_BIT = 15;

// Options that change the decode path without making a run unbounded (no repeat, no
// negative start: a lead-in of any length would only be silence).
const char *const options[] = {
    "-v", "-q", "-m", "-1", "-2", "-S", "--downsample", "-d",
    "-i", "-b8", "-b24", "-a+12", "-t0.3", "-s0.2", "--fade-in=0.2",
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < OPTION_BYTES)
        return 0;
    unsigned bits = data[0] | (data[1] << 8);
    memory_file input(data + OPTION_BYTES, size - OPTION_BYTES);
    memory_file wav(nullptr, 0);

    std::string output = (bits & (1u << WAV_BIT)) ? "-owav:" + wav.path : "-onull:";
    std::vector<const char *> strings{"doviv3", output.c_str()};
    for (unsigned bit = 0; bit < sizeof options / sizeof *options; ++bit) {
        if (bits & (1u << bit))
            strings.push_back(options[bit]);
    }
    strings.push_back(input.path.c_str());
    run_engine_main(strings.data(), static_cast<int>(strings.size()));
    return 0;
}
