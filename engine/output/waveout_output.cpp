// engine/output/waveout_output.cpp
// The audio device output: samples are converted into two buffers, and each is queued on the
// device the init request names once it holds a few tens of milliseconds. The volume the
// transport asks for (the host's volume and mute) is applied by the device as it plays (after
// the -a gain, which shapes the samples before they get here); no file output ever sees it.
// Decoding blocks when both buffers are queued, so it runs only a little ahead of what is
// heard: the published position stays close to the ear, and what a seek or a close throws
// away is little. A seek or a close ends the block at once (the waiter drops what is queued).
#include <algorithm>
#include <atomic>
#include <chrono>

#include "engine/output/output.h"
#include "engine/output/pcm.h"
#include "platform/event.h"
#include "platform/waveout.h"

namespace {

// One second at the largest rate and depth: 48000 Hz × 4 bytes × 2 channels.
constexpr std::size_t BUFFER_BYTES = 384000;
// The largest play request: 3456 samples of two channels.
constexpr unsigned int LARGEST_REQUEST_SAMPLES = 6912;
// A buffer is handed to the device once it holds this much audio (ms), or more where the
// device asks for more (SDL's periods). The sound server holds more besides
// (platform/waveout_pulse.cpp); a pause, a seek and a close never wait for either.
constexpr unsigned int HANDOVER_MS = 40;
// A take-back wait looks at the device this often, so a device that went away ends the
// wait instead of leaving it hanging.
constexpr std::chrono::milliseconds WAIT_SLICE{200};

struct output_buffer {
    waveout_buffer header;
    std::atomic<bool> returned;          // set by the device when it is done with the buffer
    bool queued;
    std::size_t fill;                    // bytes of PCM in data
    unsigned char data[BUFFER_BYTES];
};

struct waveout_module {
    waveout_device *device;      // none when closed
    bool paused;                 // the module has paused the device; kept across runs
    pcm_encoder encoder;
    unsigned int bytes_per_sample;
    unsigned int rate;           // Hz of the open device
    unsigned int channels;       // of the open device
    unsigned int handover_ms;    // a buffer is queued once it holds this much
    int32_t device_index;        // from init: the device to open; -1 the system's default
    double volume_asked;         // the factor the last volume request asked for; 1 from init
    double volume;               // the factor the device was last told
    int current;                 // buffer being filled
    auto_event own_wakeup;       // the wake-up when the player hands over none
    std::atomic<auto_event *> wakeup{&own_wakeup};   // a buffer came back, or the transport
                                                     // has news for the wait
    output_waiter waiter;        // from init: who answers what a wait does when woken
    char error_text[256];
    output_buffer buffers[2];
};

waveout_module waveout;

// Runs on the audio thread: only signals.
void on_done(waveout_buffer *header)
{
    static_cast<output_buffer *>(header->user)->returned = true;
    event_signal(*waveout.wakeup.load(std::memory_order_acquire));
}

int device_failure(int result)
{
    waveout_error_text(result, waveout.error_text, sizeof waveout.error_text);
    output_error_text = waveout.error_text;
    return -1;
}

int submit(output_buffer &buffer)
{
    buffer.header.data = buffer.data;
    buffer.header.length = buffer.fill;
    buffer.header.user = &buffer;
    int result = waveout_prepare(waveout.device, &buffer.header);
    if (result == WAVEOUT_OK)
        result = waveout_write(waveout.device, &buffer.header);
    if (result != WAVEOUT_OK)
        return device_failure(result);
    buffer.queued = true;
    return 0;
}

int set_paused(bool paused);

// The device plays at the volume asked for: told by a volume request (the transport sends one
// a frame when it changes) and by every wake-up of a wait, so a change is applied within a
// frame, or at once while the decoder waits. A device opened later takes it at its open.
void follow_volume(double factor)
{
    waveout.volume_asked = factor;
    if (waveout.device == nullptr || factor == waveout.volume)
        return;
    waveout.volume = factor;
    waveout_set_volume(waveout.device, factor);
}

// While the decoder waits for a buffer, the device follows the transport through the waiter:
// the decoder would only see the host's requests at its next frame. A paused device never
// hands a buffer back, and a seek or a close is not to wait for a buffer to be played out, so
// dropping what the device holds is how a wait ends early. Answers the action taken.
int follow_waiter()
{
    if (waveout.waiter.during_wait == nullptr)
        return OUTPUT_WAIT_GO_ON;
    const output_wait_answer answer = waveout.waiter.during_wait(waveout.waiter.context);
    follow_volume(answer.volume);
    switch (answer.action) {
    case OUTPUT_WAIT_DROP: waveout_reset(waveout.device); break;   // returns every buffer
    case OUTPUT_WAIT_PAUSE: set_paused(true); break;
    default: set_paused(false); break;
    }
    return answer.action;
}

// take_back's answer when the waiter dropped the queued audio, which brought the buffer back.
constexpr int TAKEN_BY_DROP = 1;

// Waits until the device hands buffer back. Answers 0, TAKEN_BY_DROP, or -1 on a failure.
int take_back(output_buffer &buffer)
{
    if (!buffer.queued)
        return 0;
    bool dropped = false;
    while (!buffer.returned) {
        event_wait(*waveout.wakeup.load(std::memory_order_relaxed), WAIT_SLICE);
        if (buffer.returned)
            break;
        if (waveout_lost(waveout.device))
            return device_failure(WAVEOUT_DEVICE_LOST);
        dropped = follow_waiter() == OUTPUT_WAIT_DROP || dropped;
    }
    buffer.returned = false;
    buffer.queued = false;
    int result = waveout_unprepare(waveout.device, &buffer.header);
    if (result != WAVEOUT_OK)
        return device_failure(result);
    return dropped ? TAKEN_BY_DROP : 0;
}

int set_paused(bool paused)
{
    if (waveout.device == nullptr || paused == waveout.paused)
        return 0;
    int result = paused ? waveout_pause(waveout.device) : waveout_restart(waveout.device);
    if (result != WAVEOUT_OK)
        return device_failure(result);
    waveout.paused = paused;
    return 0;
}

int flush()
{
    int result = set_paused(false);
    output_buffer &current = waveout.buffers[waveout.current];
    if (current.fill != 0 && submit(current) == -1)
        result = -1;
    for (output_buffer &buffer : waveout.buffers) {
        if (take_back(buffer) == -1)
            result = -1;
    }
    current.fill = 0;
    return result;
}

int close_device()
{
    waveout_device *device = waveout.device;
    waveout.device = nullptr;
    int result = waveout_close(device);
    return result == WAVEOUT_OK ? 0 : device_failure(result);
}

int waveout_init(const output_request &request)
{
    if (waveout.device != nullptr)
        close_device();   // a run that ended without finish left it open
    // No device is open, so no completion can signal the event being replaced.
    waveout.waiter = request.init.waiter;
    waveout.device_index = request.init.device;
    waveout.volume_asked = 1.0;
    auto_event *wakeup = waveout.waiter.wakeup != nullptr ? waveout.waiter.wakeup : &waveout.own_wakeup;
    waveout.wakeup.store(wakeup, std::memory_order_release);
    event_clear(*wakeup);
    for (output_buffer &buffer : waveout.buffers) {
        buffer.returned = false;
        buffer.queued = false;
        buffer.fill = 0;
        buffer.header = waveout_buffer{};
    }
    waveout.current = 0;
    return 0;
}

int waveout_config(output_request &request)
{
    unsigned int bits = pcm_whole_byte_depth(request.config.bits);
    if (waveout.device != nullptr) {
        if (flush() == -1)
            return -1;
        close_device();
    }
    waveout_format format{request.config.channels, request.config.rate, bits};
    int result = waveout_open(waveout.device, waveout.device_index, format, on_done);
    if (result != WAVEOUT_OK)
        return device_failure(result);
    waveout.paused = false;
    waveout.volume = 1.0;   // a device opens at full volume
    follow_volume(waveout.volume_asked);
    request.config.bits = bits;
    waveout.encoder = pcm_little_endian_encoder(bits);
    waveout.bytes_per_sample = bits / 8;
    waveout.rate = request.config.rate;
    waveout.channels = request.config.channels;
    waveout.handover_ms = std::max(HANDOVER_MS, waveout_handover_ms(waveout.device));
    return 0;
}

int waveout_play(const output_request &request)
{
    if (waveout.device == nullptr) {
        output_error_text = "audio sent before its format";
        return -1;
    }
    if (set_paused(false) == -1)
        return -1;
    output_buffer &buffer = waveout.buffers[waveout.current];
    if (buffer.fill == 0) {
        const int taken = take_back(buffer);
        if (taken == -1)
            return -1;
        // The samples in hand go with the audio dropped: they are of the position being left
        // (a seek) or of a run being closed, and queued now they could be heard before the
        // transport acts.
        if (taken == TAKEN_BY_DROP)
            return 0;
    }
    // The play request never holds more than 3456 samples of each channel; a larger one is
    // cut so it still fits the buffer.
    unsigned int channels = request.play.samples[1] != nullptr ? 2 : 1;
    unsigned int count = request.play.sample_count;
    std::size_t room = (BUFFER_BYTES - buffer.fill) / (channels * waveout.bytes_per_sample);
    if (count > room)
        count = static_cast<unsigned int>(room);
    buffer.fill += waveout.encoder(buffer.data + buffer.fill, count, request.play.samples[0],
                                   request.play.samples[1], request.play.mode, request.play.stats,
                                   request.play.dither);

    std::size_t handover = std::size_t{waveout.rate} * waveout.handover_ms / 1000 * waveout.bytes_per_sample * channels;
    if (buffer.fill >= handover || buffer.fill + LARGEST_REQUEST_SAMPLES * waveout.bytes_per_sample > BUFFER_BYTES) {
        int result = submit(buffer);
        waveout.current = 1 - waveout.current;
        waveout.buffers[waveout.current].fill = 0;
        if (result == -1)
            return -1;
    }
    return 0;
}

int waveout_stop(int flush_queued)
{
    if (waveout.device == nullptr)
        return 0;
    if (!flush_queued)
        return set_paused(true);
    int result = waveout_reset(waveout.device);
    if (result != WAVEOUT_OK)
        return device_failure(result);
    waveout.buffers[waveout.current].fill = 0;
    return 0;
}

// Samples per channel not heard yet: the buffer being filled and what the device holds.
unsigned long waveout_delay()
{
    if (waveout.device == nullptr)
        return 0;
    std::size_t frame_bytes = std::size_t{waveout.bytes_per_sample} * waveout.channels;
    return waveout.buffers[waveout.current].fill / frame_bytes + waveout_held_frames(waveout.device);
}

int waveout_finish()
{
    int result = 0;
    if (waveout.device != nullptr) {
        result = flush();
        if (close_device() == -1)
            result = -1;
    }
    return result;
}

}   // namespace

int waveout_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT: return waveout_init(request);
    case OUTPUT_CONFIG: return waveout_config(request);
    case OUTPUT_PLAY: return waveout_play(request);
    case OUTPUT_STOP: return waveout_stop(request.stop.flush);
    case OUTPUT_FINISH: return waveout_finish();
    case OUTPUT_DELAY: request.delay.samples = waveout_delay(); return 0;
    case OUTPUT_VOLUME: follow_volume(request.volume.factor); return 0;
    default: return 0;
    }
}
