// engine/shared/engine_constants.h
// What the engine and its callers must agree on, in one place: how a run ends, what
// "runoutcome" answers, the requests of "setcontrolplayer", and the words and argument slots
// of a run's staging ("test1", "test2", "test3"). The engine and every host include this
// header; it needs nothing but the standard library.
#pragma once

#include <cstdint>

// How the last run ended, for the caller that started it ("bresult").
enum run_result {
    RUN_PLAYED = 0,      // audio was played, or the caller closed the run
    RUN_NO_AUDIO = 1,    // no audio could be decoded from the files
    RUN_NO_DEVICE = 2,   // the audio device could not be opened
    RUN_OUTPUT_FAILED = 3,   // the output could not be written (a write, flush, patch or close)
    RUN_FAILED = 4,      // the run failed inside the engine (an exception caught in the thread)
};

// What "runoutcome" answers for a run that has no outcome to give.
enum run_outcome_answer {
    RUN_STILL_ACTIVE = -1,   // the run has not ended yet
    RUN_REPLACED = -2,       // a later run has started since (or the run never was)
};

enum control_request {
    CONTROL_RUN = 0,     // any value other than pause and close lets the run go on
    CONTROL_PAUSE = 1,
    CONTROL_CLOSE = 2,
};

// The playback volume ("setvolume"): percent of full amplitude, a linear factor (50 is half
// the amplitude, -6.0 dB); values outside are clamped.
inline constexpr int32_t VOLUME_SILENT = 0;
inline constexpr int32_t VOLUME_FULL = 100;

// The strings that fill the slots of a command that carries no data of its own, and the
// unused slots of a run's staging. The engine takes a slot past the run's word count for
// unused, so a filler never reaches the run's command line.
namespace engine_filler {
inline constexpr const char *FIRST = "test";
inline constexpr const char *SECOND = "argumento--1";
inline constexpr const char *THIRD = "argumento--2";
inline constexpr const char *FOURTH = "argumento--3";
inline constexpr const char *STAGE2_SECOND = "no1";
inline constexpr const char *STAGE2_THIRD = "no2";
}

// A run's command line: "test1" stages words 1 to 3 (the input, then two more), "test2" word 4,
// and "test3" starts it with the count of words including the program's own name (word 0),
// so a run of one input alone is started with 2.
inline constexpr int RUN_MAX_WORDS = 4;
inline constexpr int32_t run_word_count(int words) { return words + 1; }

// What "runwait" waits for in a run, besides its end, which ends every wait.
enum run_goal {
    RUN_GOAL_END = 0,            // the run has ended (or a later run replaced it)
    RUN_GOAL_DESCRIBED = 1,      // its first frame is decoded: the stream's answers are in
    RUN_GOAL_LENGTH_FINAL = 2,   // its length answers are final ("getlenfinal")
};
