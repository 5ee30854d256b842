// bridge/engine_client.h
// The one typed client of the engine's command entry, shared by every host: the control, the
// terminal program and doviv3-run. It knows the command words, their filler strings and the
// slots of a run's staging (engine/shared/engine_constants.h); how its bytes reach interface1 is
// its link's business: the control's three call forms (bridge_engine_link), or an entry a
// program resolved itself (entry_engine_link). It holds no state, and needs no Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/shared/engine_constants.h"

using interface1_entry = int32_t (*)(const char *command, intptr_t a, intptr_t b, intptr_t c);

// How a command reaches interface1, in the three call forms. Every string is zero-terminated
// bytes as the engine and the file system take them. buffers: the engine may write into
// first and second (each at most its own size plus its zero); they come back as it left them.
struct engine_link {
    void *context;
    int32_t (*strings)(void *context, const char *command, const char *a, const char *b, const char *c);
    int32_t (*values)(void *context, const char *command, int32_t a, int32_t b, int32_t c);
    int32_t (*buffers)(void *context, const char *command, std::string &first, std::string &second, int32_t value);
};

// A link straight to a resolved entry; `entry` must outlive the link's use.
engine_link entry_engine_link(interface1_entry &entry);

// A command that carries no data of its own ("bstatus", "bitrate", "bresulterrno", ...),
// sent with the three filler strings.
int32_t engine_query(const engine_link &link, const char *command);

// A command with one number ("seekfile", "setpospor", "runoutcome", ...).
int32_t engine_value(const engine_link &link, const char *command, int32_t value);

// "hh:mm:ss" of a time query ("gettimeplay", "getlenstring", asked in their sized form):
// 8 characters, more for 100 hours and past ("160:11:56"), blanks when the engine wrote
// nothing.
std::string engine_time_text(const engine_link &link, const char *command);

// The audio output devices as the engine's audio layer counts them ("getnumdevices"): the
// same list "getnamedevice2" names and a run opens, 0 when no audio system answers.
int32_t engine_device_count(const engine_link &link);

// Why no audio device can be counted ("getnodevicetext"), each audio system tried with its
// reason; empty while one answers.
std::string engine_no_device_reason(const engine_link &link);

// The request that the next run starts paused (CONTROL_PAUSE) or plays at once (CONTROL_RUN).
// It shares one engine value with the close request: send it only once the engine is idle.
void engine_set_start_mode(const engine_link &link, control_request mode);

// A run's command line after the program's name: the input first, then at most three more
// words (such as "-oOUTPUT" and engine options).
struct run_words {
    std::string input;
    std::vector<std::string> more;
};

// The input as the run's command line takes it: a relative name that begins with "-" would be
// read as options, so it goes as "./-name".
std::string run_operand(const std::string &input);

// Stages the words ("test1", "test2") and starts the run ("test3"). Answers the run's number
// ("runid"), or 0 when the engine refused it (too many words, a word too long, a run active,
// no thread).
int32_t engine_start_run(const engine_link &link, const run_words &words);

// "queuefile": appends a file to the active run, played from the sample after the last of
// the files before it. Answers its number in the run (1, 2, ...; "queueresult" with it tells
// how it went), or 0 when refused (no run active, the run has ended, a name too long, the
// queue full).
int32_t engine_queue_file(const engine_link &link, const std::string &file);

// Asks "bstatus" until the engine is idle. Between two asks `between` runs (it sleeps, or
// pumps a host's events) and may answer false to give up. limit: how long to ask at most;
// zero asks for ever. Answers whether the engine was idle.
bool engine_wait_idle(const engine_link &link, std::chrono::milliseconds limit, const std::function<bool()> &between);

// Sends "bclose" and waits as engine_wait_idle does, at most `step` between asks: it wakes
// as the run ends.
bool engine_stop_and_wait(const engine_link &link, std::chrono::milliseconds limit, std::chrono::milliseconds step);

// "runwait": waits until the run `id` has reached goal or is no longer active (ended, or
// replaced by a later run), for at most limit; it wakes when the engine publishes the news.
// Answers whether it has.
bool engine_wait_run(const engine_link &link, int32_t id, run_goal goal, std::chrono::milliseconds limit);

// How the run `id` ended: a run_result, or RUN_STILL_ACTIVE / RUN_REPLACED ("runoutcome").
int32_t engine_run_outcome(const engine_link &link, int32_t id);

// errno of the output failure of the last run that ended, 0 none ("bresulterrno").
int32_t engine_run_errno(const engine_link &link);

// The audio the last run that ended handed to its output, in ms ("bresultms"): what a file it
// wrote holds.
int32_t engine_run_written_ms(const engine_link &link);

// The playback volume in percent of full amplitude ("setvolume", clamped by the engine to
// VOLUME_SILENT..VOLUME_FULL) and the mute ("setmute"). The engine keeps both for every later
// run, and the run playing hears them at once; a conversion never does. The setters answer
// what the engine kept.
int32_t engine_set_volume(const engine_link &link, int32_t percent);
int32_t engine_volume(const engine_link &link);
bool engine_set_mute(const engine_link &link, bool muted);
bool engine_muted(const engine_link &link);
