// engine/output/output_pipe.h
// A file writer's dithered plays run on a thread of their own beside the decoder (rounded ones
// cost less than the hand-off and stay on the playback thread): each play's samples
// are copied into a ring of slots, and the writer thread hands them to the file writer in the
// order they came, with the run's dither state and clipping figures, so the file gets the
// same bytes through the same writes as when the playback thread wrote it. The decoder and
// the encoding and writing then share two cores instead of taking turns on one. When the ring
// is full and the writer thread has not taken the oldest play (it waits for a processor on a
// busy machine), the playback thread writes that play itself rather than wait for it.
//
// The other commands keep their place among the plays. Config, finish and drain wait until
// the writer thread has done everything queued, then reach the file writer on the playback
// thread. Stop, delay and volume pass straight on: a file writer answers them without
// touching its file or its state. A failure of the file writer is answered, with its text and
// errno, by the first play, config, drain or finish after it; output_withdrawn then gives back
// the samples answered 0 that never reached the file. After a failure the queued plays are
// dropped, as the file writer would have written none of them.
#pragma once

#include "engine/output/output.h"

// The module a run uses for module: output_pipe, with module behind it, when module is one of
// the file writers (engine/output/writers.h); module itself otherwise. One run at a time.
output_module output_pipe_over(output_module module);

int output_pipe(output_request &request);

// Ends the writer thread when a run left it (one that ended by an exception before its
// finish): what is queued is written, and the file is left as the run left it.
void output_pipe_end();
