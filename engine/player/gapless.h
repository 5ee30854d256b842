// engine/player/gapless.h
// Gapless decoding (option --gapless): a file gives only the samples its encoder was given.
// lame's header frame (engine/player/xing.h) tells how many samples of delay the encoder
// put before the audio and of padding after it; synthesis adds a delay of its own. A file
// without lame's figures plays whole, as without the option. The padding is left out only
// where the stream really ends after the frames the header counts: a stream that goes on
// (another file joined after it, a count edited or wrong) plays every frame from there.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// Samples by which the synthesis filter bank delays the signal: the delay every decoder of
// this kind adds, which lame counts on when it writes its padding.
constexpr unsigned int DECODER_DELAY = 529;

// Sets the file's window from its header frame, just read (only with OPTION_GAPLESS).
void gapless_take_header(player_state &player, const mad_header &header);

// A frame of the file is counted: it is the next to be synthesised.
void gapless_count_frame(gapless_group &gapless, const mad_header &header);

// A start time (-s) samples into the file's timeline (from the window's beginning when there
// is a window, else from the first sample decoded), in a stream of frames like frame: the
// samples before it are not heard, sample-exact, and the frames well before it not decoded.
void gapless_start_at(gapless_group &gapless, unsigned long long samples, const mad_header &frame);

// True when the frame just counted ends before a start time's decoding begins: it is
// skipped undecoded.
bool gapless_skip_frame(const gapless_group &gapless);

// True when the frame synthesised last (of header) ends before a start time: decoded for
// the frames after it, and neither heard nor played.
bool gapless_before_start(const gapless_group &gapless, const mad_header &header);

// The decoder goes on from the first frame that starts at or after time (a seek), in a
// stream of frames like frame.
void gapless_move(gapless_group &gapless, mad_timer_t time, const mad_header &frame);

// Cuts the synthesised frame (of header) to the window. Answers false when none of it is left.
// What the window's end cuts off is held back (gapless_group.held), not dropped: the header's
// count is a hint of where the stream ends, and only the end of the input confirms it.
bool gapless_trim(gapless_group &gapless, const mad_header &header, mad_pcm &pcm);

// True when samples are held back and the stream has gone on past the header's count (two
// files joined, a header whose count was edited): they are to be played, ahead of the frame
// in hand, with gapless_take_held.
bool gapless_release_due(const gapless_group &gapless);

// Moves up to one frame's worth of the held samples into pcm, with the header they came
// with; answers false when none are left.
bool gapless_take_held(gapless_group &gapless, mad_header &header, mad_pcm &pcm);
