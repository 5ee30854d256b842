// tests/engine/hostile_inputs.h
// The hostile-input catalogue: damaged, odd and misleading files, made in a scratch folder
// from the project's fixtures, with what a run of each must come to; and the inputs that never
// end by themselves (pipes, devices), which only a close request ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_library.h"
#include "tests/support/run_holder.h"

// The first 20 frames of the 44.1 kHz stereo CBR fixture (about half a second): most rows
// are built from it.
constexpr long BASE_FRAMES = 20;

struct hostile_file {
    std::string name;
    std::string path;
    long min_frames, max_frames;   // MPEG frames played, as the run's summary line counts them
    long samples_per_frame;        // sample frames of each in a WAV conversion; 0 when they differ
    int max_problems;              // "error:" and "input:" lines the run may report; -1 any number
    std::string problem;           // a line the run must report, or empty
    bool same_audio_as_base;       // decodes to exactly the samples of the base frames
};

// Writes every file of the catalogue into dir and answers the rows.
std::vector<hostile_file> hostile_files(const scratch_dir &dir);

// The base frames themselves.
std::vector<unsigned char> base_frames();

// Frames [first, last) of a fixture, cut at frame boundaries.
std::vector<unsigned char> fixture_frames(const std::string &fixture, std::size_t first, std::size_t last);

// Inputs that never end by themselves.
enum class endless_kind {
    pipe_without_writer,   // a named pipe no one ever opens for writing
    pipe_gone_silent,      // a named pipe whose writer sent the base frames and then nothing
    zero_device,           // /dev/zero
    random_device,         // /dev/urandom
};

struct endless_input {
    const char *name;
    endless_kind kind;
    long frames;   // MPEG frames a run of it has decoded when closed; -1 when any number
};

const std::vector<endless_input> &endless_inputs();

// The path to give the engine for an input; a pipe is holder's.
std::string endless_path(const endless_input &input, const run_holder &holder);

// Once the run has started: feeds the pipe that goes silent (after its reader came).
// Answers false when the run never opened it.
bool endless_feed(const endless_input &input, run_holder &holder);

// Runs an endless input with options after its path and sends a close 300 ms in. Checks what
// every such run comes to: it was still going, it ended within a second of the close and
// reported no frame twice, and a pipe that went silent decoded exactly its frames. Answers
// the run's diagnostics, or nothing when it did not end.
std::optional<std::string> close_endless_run(const endless_input &input, const std::vector<std::string> &options);

// Counting what a run wrote on standard error (count_lines_starting is in engine_library.h).
int count_problems(const std::string &text);   // "error:" and "input:" lines
long frames_decoded(const std::string &text);   // the summary line's count, 0 without one
// True when no frame is reported twice ("error: frame N: ..." with N rising).
bool one_report_per_frame(const std::string &text);
