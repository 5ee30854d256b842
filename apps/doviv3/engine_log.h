// apps/doviv3/engine_log.h
// The engine writes its own lines (banner, per-file summary, decoding errors) and the audio
// libraries theirs to the process's standard error, from whichever thread runs them. Drawn
// into the middle of a status line or a progress bar they break it, so while a command runs,
// descriptor 2 is a pipe this module reads, and the program decides where each line goes:
// nowhere by default, above the status line with -v. The program's own lines go to the
// terminal through console_error() (console.h).
#pragma once

#include <cstdio>

#include <QStringList>

// Starts capturing descriptor 2. Answers false (and leaves it as it is) when it cannot.
bool engine_log_start();
// The whole lines written since the last call; never blocks.
QStringList engine_log_take();
// Puts descriptor 2 back; lines not yet taken are dropped.
void engine_log_stop();
// The descriptor to watch for new lines, -1 when not capturing.
int engine_log_descriptor();
// The program's own standard error: the terminal's, also while capturing.
std::FILE *engine_log_console();

// Captures for its lifetime: declared before what runs the engine, it ends after it.
struct engine_log_capture {
    engine_log_capture() { engine_log_start(); }
    ~engine_log_capture() { engine_log_stop(); }
    engine_log_capture(const engine_log_capture &) = delete;
    engine_log_capture &operator=(const engine_log_capture &) = delete;
};
