// engine/api/queries.h
// The run, position, length and time queries. They run on the caller's thread and compute
// answers from the published values: no input or output, no allocation, no waiting. The
// requests are in engine/api/requests.h.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t query_bstatus();
int32_t query_bresult();   // the outcome of the latest run once ended (a run_result)

// Run identity: each run "test3" starts gets the next number, so a caller can follow its own
// run and tell it from one another caller started since.
int32_t query_runid();                 // the latest run's number; 0 before the first
int32_t query_runstatus(int32_t id);   // 1 while run id is active, else 0
// Run id's outcome once it has ended (a run_result), RUN_STILL_ACTIVE before that, or
// RUN_REPLACED when a later run has started since.
int32_t query_runoutcome(int32_t id);
int32_t query_bitrate();
// The mean bitrate (kbit/s) of what has played on a VBR stream, else the last frame's.
int32_t query_avgbitrate();
// layer - 1, and the libmad channel mode: -1 from a run's start until its first frame.
int32_t query_layer();
int32_t query_mode();
// MPEG version times 10: 10, 20 or 25; 0 until the run's first frame.
int32_t query_mpegversion();
int32_t query_samplerate();
int32_t query_totalbytes();
int32_t query_posicao();
// 1 for a VBR stream: one whose header gives its length, or whose frames, counted, are of
// more than one bitrate.
int32_t query_vbr();
// 1 once the length answers are final for the file: its header's length agrees with it, or
// its frames have been counted (or cannot be: a pipe); 0 while they are an estimate that a
// count will replace.
int32_t query_getlenfinal();
int32_t query_segposicao();
int32_t query_getlenmp3();
int32_t query_getlengs();
// Whole seconds of the position heard; from the moment a seek is asked, its target until
// the run has moved there (during a burst, the last target asked).
int32_t query_seconds();
// The same in milliseconds.
int32_t query_getposms();
// The length in milliseconds: exact from a Xing header's frame count, else the stream's bytes
// over its (average) bitrate. 0 until the run's first frame.
int32_t query_getlenms();
// 1 while a run that honours pause is active and paused, else 0.
int32_t query_bpaused();
int32_t query_getsecpor();
// A seek by time's target (ms) as the position answers it: no later than the length, when
// the run knows the length.
int32_t query_seek_target_ms(int32_t ms);

// Bytes of "hh:mm:ss" and its zero: what callers of the commands without a size give.
inline constexpr std::size_t TIME_TEXT_BYTES = 9;

// Write "hh:mm:ss" and its zero into buffer of size bytes, the hours in full as far as the
// buffer holds them (two digits at least; TIME_TEXT_BYTES holds up to 99 hours). Answer 15,
// or 0 and write nothing when buffer is none or smaller than TIME_TEXT_BYTES.
int32_t query_gettimeplay(char *buffer, int32_t size = TIME_TEXT_BYTES);
int32_t query_getlenstring(char *buffer, int32_t size = TIME_TEXT_BYTES);

// Writes the name of the device chosen by namedeviceindex into buffer (32 bytes at least);
// an empty name when the device is unknown.
int32_t query_device_name(char *buffer);

// The number of audio output devices the engine's own audio layer finds: the one list the
// names above and the device opened for playback come from. 0 when no audio system answers.
int32_t query_device_count();

// Writes into buffer of size bytes why no audio device can be counted, each audio system
// tried with its own reason ("no audio system available (PulseAudio: ...; SDL: ...)"), or an
// empty text while one answers. Answers 1, or 0 and writes nothing when buffer is none or
// size is not positive. Asked on the thread that counted, it tells that count's reasons.
int32_t query_no_device_reason(char *buffer, int32_t size);
