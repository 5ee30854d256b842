// engine/player/xing.h
// The Xing header an encoder may put in the first frame of a stream: the exact frame count
// (and so the exact length) of a variable-bitrate file.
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
    unsigned long frames;        // frames in the stream
    unsigned long bytes;         // bytes in the stream
    unsigned char toc[100];      // seek table
    unsigned long scale;         // encoder quality value
};

// Reads a Xing header from the frame's ancillary bits. Answers 0 when one was read,
// -1 otherwise (flags then 0).
int xing_parse(xing &xing, mad_bitptr ptr, unsigned int bitlen);

// Reads a Xing header from the first frame of a stream, as decoded by libmad. Answers 0 when
// one was read, -1 otherwise (flags then 0).
int xing_parse_frame(xing &xing, const mad_stream &stream, const mad_header &header);

// The share of the stream's playing time (0 to 100 percent) at which a byte share (0 to 1) of
// its bytes is reached, read from the seek table (which maps time to bytes) by interpolating
// between its entries. Only for a header with XING_TOC.
double xing_time_percent(const xing &xing, double byte_share);
