// engine/player/decode.h
// Decoding one open file through libmad's synchronous decoder and the five callbacks.
#pragma once

#include "engine/player/player_state.h"

// Decodes player.input.fd to the end, the stop time or a close request. Answers 0, or -1
// when the file could not be sized, buffered or read, or the output failed.
int decode_file(player_state &player);

// Reports a failed request to the output module. A failure to write the destination ends
// the run: the first is reported once, "output: <path>: <reason>", and kept in
// output.write_errno. Any other failure is reported with prefix, the module's text and
// argument.
void report_output_failure(player_state &player, const char *prefix, const char *argument = nullptr);

// The callbacks, exposed for the tests of their rules.
mad_flow on_input(void *data, mad_stream *stream);
mad_flow on_header(void *data, const mad_header *header);
mad_flow on_filter(void *data, const mad_stream *stream, mad_frame *frame);
mad_flow on_output(void *data, const mad_header *header, mad_pcm *pcm);
mad_flow on_error(void *data, mad_stream *stream, mad_frame *frame);
