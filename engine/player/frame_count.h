// engine/player/frame_count.h
// Counting a file's frames by their headers alone, without decoding them: the exact playing
// time of every frame, for a seek by time that lands on the frame holding the time asked.
#pragma once

#include <mad.h>

// Length in bytes, samples per channel and sample rate (Hz) of the frame whose header starts
// at bytes[0..3]; 0 when the bytes are no frame header whose length they tell (no sync word,
// a reserved field, a free-format bitrate).
struct frame_size {
    unsigned long bytes;
    unsigned int samples;
    unsigned int rate;
};
frame_size frame_size_of(const unsigned char header[4]);

// Where counting lands: the frame that holds the time asked (its start time), reached from
// the offset of a few frames before it, whose decoding fills the bit reservoir and the overlap
// the landing frame needs; or the end of the stream (offset of the first byte after the last
// frame, at the time the frames add up to) when the time lies beyond it.
struct frame_landing {
    long long offset;        // -1: the count lost its way (a byte that is no frame header)
    mad_timer_t time;
    mad_timer_t lead_in;     // playing time of the frames from offset to the landing frame
    unsigned int lead_in_frames;
    bool at_end;
    bool stopped;            // the count was asked to stop (offset -1)
    bool bitrate_varies;     // the frames counted are not all of the first one's bitrate
};

// Asked before each read of the count: true stops it at once (a close request), so a count
// through a file of gigabytes never holds a close for longer than one read.
struct frame_count_stop {
    bool (*asked)(const void *context) = nullptr;   // none: the count runs to its end
    const void *context = nullptr;
};

// Counts the frames of the file open as fd from offset start, which holds a frame at time 0,
// until the frame that holds target. Reads with pread, so the file's position is untouched.
frame_landing frame_count_to(int fd, long long start, mad_timer_t target, frame_count_stop stop = {});
