// engine/player/gapless.h
// Gapless decoding (option --gapless): a file gives only the samples its encoder was given.
// lame's header frame (engine/player/xing.h) tells how many samples of delay the encoder
// put before the audio and of padding after it; synthesis adds a delay of its own. A file
// without lame's figures plays whole, as without the option.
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

// The decoder goes on from the first frame that starts at or after time (a seek), in a
// stream of frames like frame.
void gapless_move(gapless_group &gapless, mad_timer_t time, const mad_header &frame);

// Cuts the synthesised frame (of header) to the window. Answers false when none of it is left.
bool gapless_trim(const gapless_group &gapless, const mad_header &header, mad_pcm &pcm);
