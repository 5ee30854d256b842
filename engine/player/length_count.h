// engine/player/length_count.h
// The exact length of a stream whose header gives none (a VBR file without a Xing or LAME
// table), from its frames' headers, counted once on a thread of its own while the file plays:
// the first sound waits for nothing, and the length answers the estimate until the count is
// done. One count at a time, as one file plays at a time.
#pragma once

#include <mad.h>

// What a finished count found.
struct length_count_result {
    bool counted;          // false: the count met bytes that are no frame, or could not run
    mad_timer_t length;    // playing time of every frame from the start to the stream's end
    bool bitrate_varies;   // the frames are not all of one bitrate
};

// Starts counting the frames of the regular file open as fd from offset audio_start, on a
// copy of the descriptor of its own. done is called on the count's thread when it ends (to
// wake a paused run). A count already running is stopped first. Answers false when no count
// could start (no descriptor, no thread): the length stays the estimate.
bool length_count_start(int fd, long long audio_start, void (*done)());

// The count's result, once, after it has ended (also after length_count_stop); false while
// it runs, or when none started.
bool length_count_take(length_count_result &result);

// Stops a running count (between two of its reads) and waits for its thread to end; with
// let_finish, waits for it to end by itself (a file decoded to its end: the count, which
// reads 4 bytes a frame, is all but done).
void length_count_stop(bool let_finish = false);
