// engine/output/output.h
// The output module protocol: every destination of decoded audio (the audio device, a file
// writer, the null output) is one entry routine that takes an output_request and answers
// 0 on success or -1 with a text in output_error_text.
#pragma once

#include <cstdint>

#include <mad.h>

#include "platform/event.h"

struct clip_stats {
    unsigned long clipped_count;   // samples clipped to full scale
    mad_fixed_t peak_clip;         // largest excess beyond full scale seen
    mad_fixed_t peak_level;        // largest absolute sample seen
};

// One channel's dither state (engine/output/pcm.h): the quantisation errors fed into the
// following samples and the noise generator.
struct pcm_dither_channel {
    mad_fixed_t error[3];   // e0, e1, e2
    uint32_t random;        // linear congruential generator
};

// A run's dither state, zero at the run's start, so every run of the same input and options
// makes the same bytes: one per channel (left, right) for the linear layouts, and a pair of
// its own for µ-law, whose errors are on its own scale.
struct pcm_dither {
    pcm_dither_channel linear[2];
    pcm_dither_channel mulaw[2];
};

enum output_command {
    OUTPUT_INIT = 0,     // open the destination
    OUTPUT_CONFIG = 1,   // accept or change channels, rate and bits in place
    OUTPUT_PLAY = 2,     // convert and deliver sample_count samples per channel
    OUTPUT_STOP = 3,     // flush 0: pause; non-zero: discard queued output
    OUTPUT_FINISH = 4,   // deliver everything queued, then close
    OUTPUT_DELAY = 5,    // answer in delay.samples what was accepted and is not heard yet
    OUTPUT_VOLUME = 6,   // the audio device plays at volume.factor from now on; a file
                         // writer ignores it, as every module ignores a code it does not know
    OUTPUT_DRAIN = 7,    // answer once every play before it has reached the destination, with
                         // its failure if one failed: a module that writes on a thread of its
                         // own (engine/output/output_pipe.h) has then done with the run's dither
                         // state and clipping figures
};

// What a module that blocks waiting for its device does when the waiter's wake-up is
// signalled: the player's transport answers, the module acts.
enum output_wait_action {
    OUTPUT_WAIT_GO_ON = 0,   // keep waiting; a device the wait paused plays again
    OUTPUT_WAIT_PAUSE = 1,   // pause the device, keeping what it holds
    OUTPUT_WAIT_DROP = 2,    // discard what the device holds, which ends the wait, and
                             // the samples of the play request in hand with it
};

// What a module's blocked wait is told each time it wakes: what to do with the device, and
// the volume it plays at meanwhile (as a volume request's factor).
struct output_wait_answer {
    int action;       // an output_wait_action
    double volume;    // linear amplitude factor, 0 silent to 1 full
};

// Handed over with init. A module that blocks waits on wakeup (its device's completions
// signal it too) and, each time it wakes, asks during_wait what to do.
struct output_waiter {
    auto_event *wakeup;                                 // none: the module waits on an event
                                                        // of its own
    output_wait_answer (*during_wait)(void *context);   // none: go on at the volume it has
    void *context;
};

struct output_request {
    int command;                        // an output_command; unknown codes answer 0
    struct {
        const char *path;               // destination path, or none
        int32_t device;                 // audio device index for a module that opens one;
                                        // -1 the system's default
        output_waiter waiter;           // for a module that blocks on its device
    } init;
    struct {
        unsigned int channels;          // 1 or 2
        unsigned int rate;              // samples per second (Hz)
        unsigned int bits;              // bits per sample; 0 = the module's default
    } config;
    struct {
        unsigned int sample_count;      // samples per channel
        const mad_fixed_t *samples[2];  // channel arrays; the second none for mono
        int mode;                       // 0 round, 1 dither
        clip_stats *stats;              // clipping statistics to update
        pcm_dither *dither;             // the run's dither state to carry on
    } play;
    struct {
        int flush;                      // 0 pause, non-zero discard
    } stop;
    struct {
        unsigned long samples;          // samples per channel at the configured rate; a
                                        // module that delivers at once leaves it 0
    } delay;
    struct {
        double factor;                  // linear amplitude factor, 0 silent to 1 full
    } volume;
};

using output_module = int (*)(output_request &request);

// Set by a module when it answers -1; cleared at the start of every call. Each thread has its
// own: a file writer's plays run on the pipe's thread (engine/output/output_pipe.h), which
// hands a failure's text on to the playback thread. A text beginning with ":" names the
// failing call (or, alone, the path) and is shown with the system error text.
extern thread_local const char *output_error_text;

// Set with output_error_text by a file writer when writing, flushing, patching or closing its
// destination failed: the errno of that failure. 0 for any other failure; every module
// clears it with output_error_text.
extern thread_local int output_write_errno;

// Set by a module that queues plays (the pipe) with the first -1 it answers for a failure
// of its destination: samples per channel of earlier plays it answered 0 for that never
// reached the destination, which the caller counted as sent and takes back. Taken and
// cleared by the caller (report_output_failure); 0 from every other module.
extern thread_local unsigned long long output_withdrawn;

// Zeroes a request and sets its command, so every module sees the initial values of the
// protocol ("path none", "channels, rate, bits all 0", ...), but for the device (-1, the
// system's default) and the volume (1, full).
output_request output_request_make(int command);

// The modules.
int null_output(output_request &request);
int waveout_output(output_request &request);
