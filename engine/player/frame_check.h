// engine/player/frame_check.h
// Whether a frame that libmad found by searching for a sync word is MPEG audio. Eleven set
// bits turn up often in other data (PCM samples near zero, pictures, compressed files), and
// libmad itself only asks for another sync word where the frame ends. A frame found by a
// search (the first of a file, the first after a seek or a loss of sync) is taken only when
// a header of the same stream follows it: same version, layer and sample rate, a usable
// bitrate, and free format on both sides or neither.
#pragma once

#include <mad.h>

// True when the four bytes at next start a header of the same stream as the one at this.
// Both must be readable for four bytes.
bool frame_headers_agree(const unsigned char *current, const unsigned char *next);

// Checks the frame libmad has just found in stream (this_frame to next_frame; libmad keeps
// MAD_BUFFER_GUARD bytes readable past next_frame). A frame is taken when the header after
// it agrees, or when nothing follows it but a tag or the end of the file (at_end: the
// buffer ends with the file, and its MAD_BUFFER_GUARD zero bytes), so a file of one frame
// plays. Otherwise the frame is refused: libmad is set to search again from the byte after
// its sync word, and the answer is false.
bool frame_check_found(mad_stream &stream, bool at_end);

// True when the start of a file (length bytes of it) is a RIFF/WAVE header that declares its
// data to be something other than MPEG audio (format 0x50 or 0x55), such as PCM samples,
// whose near-silent stretches are full of false frame headers that agree with each other.
// A file that only starts with "RIFF", or whose format chunk lies beyond length, is not
// judged here.
bool riff_of_other_audio(const unsigned char *data, unsigned long length);

// What the start of a file (length bytes of it) says it is when that is audio of another
// kind, whose packed bytes may hold pairs of false frame headers anywhere: "a RIFF WAVE file
// of another format", "a FLAC file", "an Ogg file". Null for anything else.
const char *other_audio_container(const unsigned char *data, unsigned long length);
