// engine/player/output_shaping.h
// From libmad's PCM to the output module: the channels chosen, the module told the format
// when it changes, and the samples resampled where the module's rate is far from the
// stream's; and how a failed request to the module is reported, here and at a run's start
// and end.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// A play request for count samples per channel (second none for one channel), in the run's
// rounding or dither, carrying on the run's dither state and the file's clipping figures.
output_request output_play_request(player_state &player, unsigned int count, const mad_fixed_t *first,
                                   const mad_fixed_t *second);

// Shapes one synthesised frame and hands it to the output module. Answers 0, or -1 after
// reporting the failure (a refused format also sets output.refused).
int shape_and_play(player_state &player, const mad_header &header, const mad_pcm &pcm);

// Waits until the output has done with every play sent (engine/output/output_pipe.h): the
// run's dither state and the file's clipping figures are the playback thread's again.
// Answers 0, or -1 after reporting the failure with prefix.
int output_drain(player_state &player, const char *prefix);

// Reports a failed request to the output module. A failure to write the destination ends
// the run: the first is reported once, "output: <path>: <reason>", and kept in
// output.write_errno. What the module gives back as never written (output_withdrawn) is
// taken off output.sent. Any other failure is reported with prefix, the module's text and
// argument.
void report_output_failure(player_state &player, const char *prefix, const char *argument = nullptr);
