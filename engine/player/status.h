// engine/player/status.h
// Statistics of a run and their publication to the caller's thread.
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// With a header: VBR accounting of a played frame and the layer, rate and mode of it.
// Always: whole seconds of the position heard, and a copy of every statistic into the
// published values.
// The status line goes to standard error when verbose and the second changed (or now).
void update_status(player_state &player, const mad_header *header, bool now);

// Publishes the length a count of the frames found (engine/player/length_count.h), when the
// count has ended and its length is not yet published; else nothing is published.
void update_status_counted_length(player_state &player);

// The VBR accounting of one played frame of kbps kbit/s.
void vbr_account(stats_group &stats, unsigned int kbps);

// Average bitrate (kbit/s) for display: rounded mean when the stream is VBR, else the last.
unsigned int average_bitrate(const stats_group &stats);

// Bytes per second of the stream: the average bitrate's when the stream is VBR, else the last.
unsigned long average_bytes_per_second(const stats_group &stats);

// Estimated total length of the file: the Xing length, else bytes over the (average) rate.
mad_timer_t estimated_total(const stats_group &stats);
