// engine/player/decode.h
// Decoding one open file through libmad's synchronous decoder and the five callbacks.
#pragma once

#include "engine/player/player_state.h"

// Decodes player.input.fd to the end, the stop time or a close request. Answers 0, or -1
// when the file could not be sized, buffered or read, or the output failed.
int decode_file(player_state &player);

// The callbacks, exposed for the tests of their rules.
mad_flow on_input(void *data, mad_stream *stream);
mad_flow on_header(void *data, const mad_header *header);
mad_flow on_filter(void *data, const mad_stream *stream, mad_frame *frame);
mad_flow on_output(void *data, const mad_header *header, mad_pcm *pcm);
mad_flow on_error(void *data, mad_stream *stream, mad_frame *frame);
