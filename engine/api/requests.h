// engine/api/requests.h
// The host's transport requests: pause, resume, close and seeks. They run on the caller's
// thread, only write the request into the shared values and wake the playback thread's
// transport (engine/player/transport.h), which alone reads and performs them.
#pragma once

#include <cstdint>

void request_pause();
void request_resume();
void request_close();
int32_t request_setcontrolplayer(int32_t value);
int32_t request_seekfile(int32_t offset);
// Asks for a share of the stream's size. Before the run knows the size (its first frame),
// the percentage itself is kept and the run performs it at its first frame.
int32_t request_setpospor(int32_t percent);
// Asks for a time (ms) of the stream: the run lands on the frame that holds it (by the
// average bitrate on a variable-bitrate file without a seek table). A negative time is 0; one
// past the end ends the file, as a seek past its last byte does. Kept until the run's next
// frame, so one asked right after the start is performed at the first frame. Answers the
// target in ms, no later than the length when the run knows it.
int32_t request_seektime(int32_t ms);

// The playback volume (percent of full amplitude, clamped to 0..100) and mute (0 or 1), kept
// for every later run; the playing run hears them at once. Each answers the value kept.
int32_t request_setvolume(int32_t percent);
int32_t request_setmute(int32_t muted);
