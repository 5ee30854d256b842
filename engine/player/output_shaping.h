// engine/player/output_shaping.h
// From libmad's PCM to the output module: the channels chosen, the module told the format
// when it changes, and the samples resampled where the module's rate is far from the
// stream's.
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
