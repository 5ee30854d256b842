// engine/player/xing.h
// The header an encoder may put in the first frame of a stream, in place of audio: "Xing"
// (a variable-bitrate file) or "Info" (lame's name for the same header in a constant-bitrate
// file), with the exact frame count and so the exact length. lame (and the encoders that
// write its layout) adds the samples of delay and padding it put around the audio.
#pragma once

#include <mad.h>

enum xing_flag {
    XING_FRAMES = 0x1,
    XING_BYTES = 0x2,
    XING_TOC = 0x4,
    XING_SCALE = 0x8,
};

struct xing {
    unsigned long flags;         // XING_* present; 0 = no Xing header
    int constant;                // the header is "Info": a constant-bitrate stream
    unsigned long frames;        // frames in the stream
    unsigned long bytes;         // bytes in the stream
    unsigned char toc[100];      // seek table
    unsigned long scale;         // encoder quality value
    int agrees;                  // the counts agree with the bytes the file holds (or
                                 // cannot be checked): the length and the seek table
                                 // are the stream's, not those of a part of it
    int has_lame;                // the encoder's delay and padding below were read
    unsigned int delay;          // samples the encoder put before the audio
    unsigned int padding;        // samples the encoder put after the audio, to fill the last frame
};

// Reads a Xing or Info header from the frame's ancillary bits, and lame's delay and padding
// after it when they are there. Answers 0 when a header was read, -1 otherwise (flags then 0).
int xing_parse(xing &xing, mad_bitptr ptr, unsigned int bitlen);

// Reads a Xing or Info header from the first frame of a stream, as decoded by libmad. Answers 0 when
// one was read, -1 otherwise (flags then 0).
int xing_parse_frame(xing &xing, const mad_stream &stream, const mad_header &header);

// True when the layer III frame from frame to end (its header already decoded as header)
// is a header frame rather than audio: one that starts a second stream joined after the
// first. Reads only the frame's bytes.
bool xing_header_frame(const unsigned char *frame, const unsigned char *end, const mad_header &header);

// The share of the stream's playing time (0 to 100 percent) at which a byte share (0 to 1) of
// its bytes is reached, read from the seek table (which maps time to bytes) by interpolating
// between its entries. Only for a header with XING_TOC.
double xing_time_percent(const xing &xing, double byte_share);
