// engine/output/pcm.h
// PCM encoders: clip, round or dither mad_fixed_t samples (28 fraction bits) and pack them
// into the byte layouts of the audio device and the file writers, keeping clipping figures.
// Integer-only and allocation-free; they write straight into the caller's buffer.
#pragma once

#include <mad.h>

#include "engine/output/output.h"

enum pcm_mode {
    PCM_ROUND = 0,
    PCM_DITHER = 1,
};

// Encodes count sample frames into data. right none means mono (one sample a frame);
// otherwise left and right are interleaved. mode is a pcm_mode; any other mode writes
// nothing and answers 0. stats may be none. dither is the run's state, carried on from call to
// call; none dithers from a zero state and keeps nothing. Answers the bytes written, which the
// caller's buffer must hold: count × channels × bytes per sample.
using pcm_encoder = unsigned int (*)(unsigned char *data, unsigned int count, const mad_fixed_t *left,
                                     const mad_fixed_t *right, int mode, clip_stats *stats, pcm_dither *dither);

unsigned int pcm_unsigned8(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed8(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed16le(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed16be(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed24le(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed24be(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed32le(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_signed32be(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);
unsigned int pcm_mulaw(unsigned char *, unsigned int, const mad_fixed_t *, const mad_fixed_t *, int, clip_stats *,
                          pcm_dither *);

// Bytes one sample takes in an encoder's layout.
unsigned int pcm_sample_bytes(pcm_encoder encoder);

// The encoder for a depth of bits: 1-8 bits unsigned 8-bit (little-endian) or signed 8-bit
// (big-endian), 9-16 signed 16-bit, 17-24 signed 24-bit, 25-32 signed 32-bit.
pcm_encoder pcm_little_endian_encoder(unsigned int bits);
pcm_encoder pcm_big_endian_encoder(unsigned int bits);

// A depth the audio device and raw files take: whole bytes (the low three bits dropped),
// 0 meaning 16, at most 32.
unsigned int pcm_whole_byte_depth(unsigned int bits);
