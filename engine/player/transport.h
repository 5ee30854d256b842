// engine/player/transport.h
// The transport: the one place that reads the host's pause, close and seek requests and
// performs them. The caller's thread writes a request into the shared values and wakes the
// transport; the playback thread looks at the requests once per frame, at transport_at_frame,
// and acts through the output protocol (stop with or without discarding, and the waiter that
// lets a module blocked on its device follow a pause or a close at once).
//
// Seeks: the first seek of a burst is performed at the next frame, or at once when the decoder
// is waiting for the audio device (the waiter drops the queued audio, and the seek follows
// the frame's output); the requests that follow within half a second of it are collapsed into
// the last one, performed when that half second ends, so a slider being dragged does not make
// the playback thrash.
#pragma once

#include <mad.h>

#include "engine/output/output.h"
#include "engine/player/player_state.h"

// Caller's thread: a request has been written; wakes a playback thread that waits for the
// audio device or holds a pause.
void transport_wake();

// The waiter handed to the output module with init: its blocking wait wakes with the
// transport and pauses, plays on or drops as the requests say. A drop ends the wait, and
// the frame in hand is given up (output.wait_dropped): a seek that is due is not left
// waiting until the device hands a buffer back.
output_waiter transport_waiter(player_state &player);

// The point of a frame (header: the frame's): publishes the statistics, performs a seek that is due, holds the run
// while paused and ends it on a close request. MAD_FLOW_CONTINUE lets the frame through.
// After a seek it answers MAD_FLOW_STOP with seek.restart set: the frame in hand belongs to
// the old position, and the file's decoder is started afresh at the new one.
mad_flow transport_at_frame(player_state &player, const mad_header &header);

// After a frame's output, when a blocked wait dropped the queued audio (output.wait_dropped):
// performs the seek or the close it was dropped for at once, with header the frame's, rather
// than at the next frame, which may never come (the end of the file or of a play time). Answers
// MAD_FLOW_STOP after either (seek.restart set after a seek), else MAD_FLOW_CONTINUE: a seek
// asked while paused whose window has not ended is taken at a later frame.
mad_flow transport_after_drop(player_state &player, const mad_header &header);

// True when the run follows the transport and a close has been asked for: for the input
// waits and the lead-in, where no frame comes to look.
bool transport_close_requested(const player_state &player);

// Ends the run on a close request: no further file, the queued audio discarded. Answers the
// flow code that stops the decoder.
mad_flow transport_close(player_state &player);

// The audio device the host asked for ("setwaveoutdevice"), for the output's init: -1 the
// system's default.
int32_t transport_device();

// Sends the output module the host's volume (and mute) as a volume request when it differs
// from what the module was last told in this run: after init, and at every frame.
void transport_output_volume(player_state &player);

// Sends the output module a stop: flush 0 pauses it, non-zero discards what it holds.
void transport_output_stop(player_state &player, int flush);
