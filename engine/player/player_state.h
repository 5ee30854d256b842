// engine/player/player_state.h
// The per-run player record: created zeroed on the playback thread's stack by the engine main
// routine and handed to every libmad callback. Nothing outside the playback thread reads it;
// the caller's thread sees only the published values (engine/shared/shared_values.h), which
// engine/player/status.h and the seek map (engine/shared/seek_map.h) write.
#pragma once

#include <cstdint>

#include <mad.h>

#include "engine/output/output.h"
#include "engine/player/resample.h"
#include "engine/player/xing.h"

enum option_flag {
    OPTION_SHUFFLE = 0x1,          // random order of the file operands
    OPTION_HALFSAMPLERATE = 0x2,   // halve the output sample rate
    OPTION_IGNORECRC = 0x4,        // ignore CRC errors
    OPTION_START_TIME = 0x10,      // start_time given
    OPTION_PLAY_TIME = 0x20,       // play duration given; stop_time set
    OPTION_TTY_CONTROL = 0x40,     // the transport honours pause and close
    OPTION_STREAMID3 = 0x80,       // tags must be read from the stream
    OPTION_FADE_IN = 0x100,        // fade-in filter installed
    OPTION_GAP = 0x400,            // gap time given
    OPTION_CROSS_FADE = 0x800,     // cross-fade requested
    OPTION_GAPLESS = 0x1000,       // trim the encoder's delay and padding (engine/player/gapless.h)
};

enum next_action_code {
    NEXT_ADVANCE = 0,
    NEXT_NEXT = 1,
    NEXT_PREVIOUS = 2,
    NEXT_REPLAY = 3,
    NEXT_STOP = 4,
};

enum channel_choice {
    CHANNEL_DUAL_FIRST = -1,   // dual channel stream, first channel chosen and reported
    CHANNEL_DEFAULT = 0,
    CHANNEL_LEFT = 1,
    CHANNEL_RIGHT = 2,
    CHANNEL_MONO_MIX = 3,
    CHANNEL_STEREO = 4,
    CHANNEL_BOTH = 5,          // both channels of a stream of two, dual channel too; one of one
};

// Size of the input buffer, allocated per file.
constexpr unsigned long MPEG_BUFSZ = 40000;

struct frame_filter {                              // a node of the per-run filter chain
    int flags;
    mad_flow (*routine)(void *data, mad_frame *frame);
    void *data;
    frame_filter *next;
};

struct input_group {
    const char *path;           // file being played
    int fd;                     // its descriptor, -1 when closed
    unsigned char *data;        // MPEG_BUFSZ bytes, allocated per file
    unsigned long length;       // bytes of undecoded data at the start of data
    long long data_offset;      // file offset of data[0]; -1 when the input cannot tell
    int at_end;                 // end of file reached (guard bytes appended)
    int unchecked;              // the next frame is found by a search for sync: it plays only
                                // when a header of the same stream follows it
    xing xing_info;
    mad_decoder *decoder;       // libmad's decoder of the file, while it runs
};

// Seeks of a run (engine/player/transport.h, engine/player/seek.h).
struct seek_group {
    long long window_end_ms;    // steady clock (ms) before which a further seek waits; 0 none
    int restart;                // a seek stopped the file's decoder: start it afresh
    int resync;                 // the next read starts at a seek target: find the next frame
    mad_timer_t shift;          // stream position less global_timer: where the seeks moved to
    long long audio_start;      // file offset of the file's first audio frame; -1 unknown
    mad_timer_t lead_in;        // playing time of the frames still to decode after a seek
                                // without playing them (engine/player/seek.h); zero none
    int lead_in_frame;          // the frame in hand is one of them
};

// A file's gapless window, in samples of the stream's own rate counted from its first audio
// frame (engine/player/gapless.h).
// Samples per channel the window's end may hold back: more than lame's largest padding (a
// 12-bit count) less the decoder's delay.
constexpr unsigned int GAPLESS_HELD_MAX = 4096;

struct gapless_group {
    int active;                       // the file's header gave a window
    unsigned long long begin;         // first sample to keep
    unsigned long long end;           // sample after the last to keep; 0 = to the end
    unsigned long long counted;       // samples of the frames the header counts; 0 none
    unsigned long long frame_start;   // first sample of the frame last counted
    unsigned long long next;          // first sample of the frame after it
    // A start time (-s) in the file: the first sample heard, 0 none; frames that end before
    // decode_from are not even decoded.
    unsigned long long start;
    unsigned long long decode_from;
    // The samples past end, held back until the stream is seen to end where its header
    // says (then they are dropped) or to go on (then they are played before what follows).
    unsigned int held_length;         // samples per channel held
    unsigned int held_channels;
    mad_header held_header;           // header of the last frame held from
    mad_fixed_t held[2][GAPLESS_HELD_MAX];
};

// The join of one file into the next in a run (engine/player/join.h): the answers stay the
// previous file's until the next one's first sample is heard.
struct join_group {
    int32_t entry;                    // the file being decoded: 0 the run's own, else its
                                      // number in the queue (engine/shared/play_queue.h)
    int opened;                       // it was opened
    int file_sent;                    // samples of it have reached the output
    int holding;                      // the answers are still the previous file's
    unsigned long long at;            // samples sent before the file's first (per channel)
    mad_timer_t previous_end;         // position of the previous file after its last sample
    int have_header;                  // header holds the last frame's of the file held back
    mad_header header;
};

struct output_group {
    int dither_mode;                    // 0 round, 1 dither
    pcm_dither dither;                  // the run's dither state, zero at its start
    mad_fixed_t gain;                   // output gain, MAD_F_ONE = unity
    frame_filter *filters;              // head of the chain; runs head first
    unsigned int in_channels, out_channels;
    int channel_select;                 // a channel_choice
    unsigned int in_rate, out_rate;     // Hz
    unsigned int in_bits;               // requested bit depth, 0 = module default
    unsigned int out_bits;              // depth the module answered
    const char *path;                   // output path, or none
    output_module module;               // entry routine of the output module
    int refused;                        // the module refused a format: the device would not open
    int write_errno;                    // errno of the first failure to write the destination,
                                        // which ends the run; 0 none
    int emptied;                        // 1 from a stop that dropped the queued audio until the
                                        // next play: the output holds nothing, whatever delay a
                                        // paused device still reports
    int wait_dropped;                   // 1 from a blocked wait the transport ended by dropping
                                        // the queued audio (for a seek or a close) to the end of
                                        // the frame in hand: the rest of it is of the audio
                                        // dropped, and is not sent
    unsigned long long sent;            // samples per channel handed to the module in this run
    double volume_sent;                 // the factor of the last volume request sent; -1 none
    resample_state resample[2];
    mad_fixed_t (*resample_buffer)[RESAMPLE_MAX_SAMPLES];   // 2 channels, or none
};

struct stats_group {
    int show_mode;                        // status line: 0 overall, 1 current, 2 remaining
    const char *status_label;             // status line label, or none
    unsigned long total_bytes;            // audio stream bytes, tags and Xing frame excluded
    mad_timer_t total_time;               // exact length from a Xing header, else zero
    mad_timer_t counted_time;             // exact length from a count of the file's frames
                                          // (engine/player/length_count.h), else zero
    int counted_varies;                   // that count found more than one bitrate
    int length_final;                     // no count runs: the length answers are final
    mad_timer_t global_timer;             // per run
    mad_timer_t absolute_timer;           // per file, every counted frame
    mad_timer_t play_timer;               // per file, every frame handed to the output
    unsigned long global_framecount;
    unsigned long absolute_framecount;
    unsigned long play_framecount;
    unsigned long error_frame;            // global frame of the last error report, -1 none
    unsigned long mute_frame;             // frame to silence after a CRC error
    int vbr;                              // VBR score 0..512
    unsigned int bitrate;                 // kbit/s of the last played frame
    unsigned long vbr_frames;             // frames summed into vbr_rate
    unsigned long vbr_rate;               // sum of kbit/s of played frames
    long nsecs;                           // whole seconds of the stream position heard
    unsigned long run_played_frames;      // frames of which samples reached the output in
                                          // this run
    clip_stats clip;
};

// The subband samples of the last frame decoded, before the filters touch them: what a
// frame libmad rejects is heard as (engine/player/decode.cpp).
struct conceal_group {
    int have_last;                         // a frame of this file has been kept
    mad_fixed_t last[2][36][32];           // as mad_frame.sbsample
};

struct player_state {
    int verbose_level;          // 1 verbose, 0 default, -1 quiet, -2 very quiet
    int option_flags;           // option_flag bits
    int repeat_count;           // times to play the list; -1 forever
    int next_action;            // a next_action_code, read by the list loop
    char **file_list;           // file operands; a failed entry is cleared to none
    int file_count;
    int file_index;
    int files_begun;            // files of the run begun so far, queued ones too
    mad_timer_t start_time;     // no output until global_timer reaches it
    mad_timer_t stop_time;      // stop once global_timer passes it
    mad_timer_t fade_in_time;
    mad_timer_t fade_out_time;  // kept for the options; not used by the loop
    mad_timer_t gap_time;       // only checked by the cross-fade warning
    input_group input;
    output_group output;
    stats_group stats;
    seek_group seek;
    gapless_group gapless;
    conceal_group conceal;
    join_group join;
};

// Fills the record with its initial values (all zero, repeat 1, fd -1, dither on, unity
// gain, error_frame -1).
void player_init(player_state &player);

// Frees what a run allocated in the record: the filter chain and the resample buffer.
void player_finish(player_state &player);
