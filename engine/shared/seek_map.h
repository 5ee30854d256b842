// engine/shared/seek_map.h
// How a byte offset of the file maps to playing time. The playback thread builds the map from
// the file it plays and publishes it once per frame; the caller's thread reads the published
// copy to answer a seek's target at once, so both sides reach the same time for one offset.
#pragma once

#include <mad.h>

struct seek_map {
    long long audio_start;           // file offset of the first audio frame; -1 unknown
    unsigned long toc_bytes;         // bytes the seek table spans
    long total_ms;                   // exact length from a Xing header (ms); 0 none
    bool has_toc;                    // toc holds a Xing seek table, total_ms its length
    unsigned char toc[100];          // the table: byte share (of 256) at each whole percent
    unsigned long bytes_per_second;  // (average) bytes per second of the audio; 0 unknown
};

// The share of the playing time (0 to 100 percent) at which a byte share (0 to 1) is
// reached, by interpolating between the table's entries, which map time to bytes.
double toc_time_percent(const unsigned char toc[100], double byte_share);

// The playing time at a byte offset: from the seek table where there is one, else from the
// bytes per second, counted from where the audio starts. Zero when neither is known.
mad_timer_t seek_map_time(const seek_map &map, long long offset);

// Playback thread: publishes the map of the file being played.
void seek_map_publish(const seek_map &map);

// Caller's thread: the map last published (an answer may mix two adjacent frames' maps).
seek_map seek_map_read();

// Forgets the published map, when a run starts, so no answer is taken from the last file.
void seek_map_forget();
