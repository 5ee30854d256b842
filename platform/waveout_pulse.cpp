// platform/waveout_pulse.cpp
// The PulseAudio backend of the audio device layer. A stream's write callback, on libpulse's
// own thread, takes audio from the queue as the server asks for it. The server can stop a
// stream at once (cork), drop what it holds (flush) and say how much it still holds before
// the loudspeaker (latency): a pause, a seek and a close are heard at once, and the engine can
// tell what is being heard. A change of volume hands what the server holds over again at the
// new volume, from a copy of what was handed over, so it is not heard only after all of it.
// The mainloop's lock guards the queue. libpulse itself is loaded when the backend first
// starts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pulse_library.h"
#include "platform/waveout_backend.h"

namespace {

using namespace std::chrono_literals;

// What the server holds ahead of the loudspeaker: enough to ride out the scheduling delays of
// a busy machine (60 ms left a gap now and then with two busy processes on two cores). A
// pause, a seek or a close does not wait for it, and the published position allows for it.
constexpr pa_usec_t HELD_US = 150000;
// The server asks for more once this much of it has been played.
constexpr pa_usec_t REFILL_US = 15000;
// What is kept of the audio handed to the server, as decoded, so that a change of volume can
// hand it over again: as much as the server holds ahead of the loudspeaker, of which a change
// hands over all but the margin below. Where the server holds more for a moment, only the
// oldest part keeps the old volume. (Half a second kept 120 KiB more resident while playing
// at 44.1 kHz.)
constexpr pa_usec_t HISTORY_US = HELD_US;
// A change of volume hands over again only what is at least this far from the loudspeaker:
// the server can no longer take back what is about to be heard, and its latency is an
// estimate.
constexpr pa_usec_t REWRITE_MARGIN_US = 25000;
// How long the server may take to answer a connection, a stream or a list of its sinks.
constexpr auto ANSWER_LIMIT = 3s;

// A connection to the server with the thread that serves it. Each device has its own, made at
// open and closed at close: none outlives its device, so nothing of libpulse runs on when this
// library is unloaded, and a server that restarted is simply met again at the next open.
struct pulse_connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
};

const pulse_library *pa = nullptr;   // set once the library is loaded
bool answered = false;               // a server has answered once in this process

// The latest audio handed to the server since the open or the last flush, in a ring: each
// frame as decoded and the volume it was handed over at.
struct pulse_history {
    std::vector<unsigned char> bytes;
    std::vector<float> gains;
    std::size_t capacity = 0;   // frames
    std::size_t end = 0;        // ring index of the next frame
    std::size_t held = 0;       // frames kept
    std::vector<unsigned char> scratch;   // one piece on its way, as decoded
    std::vector<float> scratch_gains;
};

struct pulse_device {
    pulse_connection connection;
    pa_stream *stream;
    bool drained;   // set by the server's answer to a drain
    pulse_history history;
};

pulse_device &pulse_of(waveout_device &device) { return *static_cast<pulse_device *>(device.system); }

void lock(pulse_connection &connection) { pa->threaded_mainloop_lock(connection.loop); }
void unlock(pulse_connection &connection) { pa->threaded_mainloop_unlock(connection.loop); }

void write_detail(char *detail, std::size_t size, const char *words)
{
    std::snprintf(detail, size, "%s", words != nullptr ? words : "");
}

const char *context_words(const pulse_connection &connection)
{
    return pa->strerror(pa->context_errno(connection.context));
}

// With the lock held: waits until done answers true or the limit passes, letting libpulse's
// thread run meanwhile. Polling keeps our callbacks out of the connection's state changes.
bool wait_until(pulse_connection &connection, const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        unlock(connection);
        std::this_thread::sleep_for(2ms);
        lock(connection);
    }
    return true;
}

void disconnect(pulse_connection &connection)
{
    if (connection.loop == nullptr)
        return;
    pa->threaded_mainloop_stop(connection.loop);
    if (connection.context != nullptr) {
        pa->context_disconnect(connection.context);
        pa->context_unref(connection.context);
        connection.context = nullptr;
    }
    pa->threaded_mainloop_free(connection.loop);
    connection.loop = nullptr;
}

bool connect(pulse_connection &connection, char *detail, std::size_t size)
{
    connection.loop = pa->threaded_mainloop_new();
    if (connection.loop == nullptr) {
        write_detail(detail, size, "cannot start the client's thread");
        return false;
    }
    connection.context = pa->context_new(pa->threaded_mainloop_get_api(connection.loop), "doviv3");
    if (connection.context == nullptr ||
        pa->context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa->threaded_mainloop_start(connection.loop) < 0) {
        write_detail(detail, size, connection.context != nullptr ? context_words(connection) : "cannot make a connection");
        disconnect(connection);
        return false;
    }
    pa_context *context = connection.context;
    lock(connection);
    bool settled = wait_until(connection, [context] { pa_context_state_t state = pa->context_get_state(context);
                                                      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state); },
                              ANSWER_LIMIT);
    bool ready = settled && pa->context_get_state(context) == PA_CONTEXT_READY;
    if (!ready)
        write_detail(detail, size, settled ? context_words(connection) : "the sound server does not answer");
    unlock(connection);
    if (!ready)
        disconnect(connection);
    return ready;
}

// The layer calls this under its own lock. The first start asks the server; later ones only
// need the library, and an open meets the server itself.
bool pulse_start(char *detail, std::size_t size)
{
    if (answered)
        return true;
    pa = pulse_library_get();
    if (pa == nullptr) {
        write_detail(detail, size, pulse_library_failure());
        return false;
    }
    pulse_connection trial;
    if (!connect(trial, detail, size))
        return false;
    disconnect(trial);
    answered = true;
    return true;
}

struct sink_list {
    std::vector<std::string> names;          // the server's names, for opening
    std::vector<std::string> descriptions;   // what a person reads
    bool complete = false;
};

void on_sink(pa_context *, const pa_sink_info *info, int last, void *data)
{
    auto &list = *static_cast<sink_list *>(data);
    if (last != 0) {
        list.complete = true;
        return;
    }
    list.names.emplace_back(info->name != nullptr ? info->name : "");
    list.descriptions.emplace_back(info->description != nullptr ? info->description : list.names.back());
}

bool list_sinks(sink_list &list)
{
    char detail[128];
    pulse_connection connection;
    if (!connect(connection, detail, sizeof detail))
        return false;
    lock(connection);
    pa_operation *asked = pa->context_get_sink_info_list(connection.context, on_sink, &list);
    if (asked != nullptr) {
        wait_until(connection, [&] { return list.complete || pa->operation_get_state(asked) != PA_OPERATION_RUNNING; },
                   ANSWER_LIMIT);
        pa->operation_unref(asked);
    }
    unlock(connection);
    disconnect(connection);
    return list.complete;
}

int pulse_device_count()
{
    sink_list list;
    return list_sinks(list) ? static_cast<int>(list.names.size()) : 0;
}

bool pulse_device_name(int32_t index, char *name, std::size_t size)
{
    sink_list list;
    if (!list_sinks(list) || static_cast<std::size_t>(index) >= list.names.size())
        return false;
    write_detail(name, size, list.descriptions[index].c_str());
    return true;
}

uint32_t bytes_of(const waveout_device &device, pa_usec_t usec)
{
    return static_cast<uint32_t>(usec * device.format.rate / 1000000 * device.device_bytes * device.format.channels);
}

std::size_t frame_bytes_of(const waveout_device &device) { return std::size_t{device.device_bytes} * device.format.channels; }

void history_open(waveout_device &device)
{
    pulse_history &history = pulse_of(device).history;
    history.capacity = std::max<std::size_t>(1, HISTORY_US * device.format.rate / 1000000);
    history.bytes.assign(history.capacity * frame_bytes_of(device), 0);
    history.gains.assign(history.capacity, 1.0f);
}

// Copies frames into the ring at [at, at + count) ring indexes, wrapping.
void history_store(waveout_device &device, std::size_t at, const unsigned char *data, const float *gains,
                   std::size_t count)
{
    pulse_history &history = pulse_of(device).history;
    const std::size_t frame = frame_bytes_of(device);
    for (std::size_t done = 0; done < count;) {
        std::size_t index = (at + done) % history.capacity;
        std::size_t run = std::min(count - done, history.capacity - index);
        std::copy_n(data + done * frame, run * frame, history.bytes.data() + index * frame);
        std::copy_n(gains + done, run, history.gains.data() + index);
        done += run;
    }
}

// With the lock held: applies the volume to bytes about to be handed over, keeping them in the
// history as they were decoded.
void scale_and_keep(waveout_device &device, unsigned char *data, std::size_t bytes)
{
    pulse_history &history = pulse_of(device).history;
    const std::size_t frame = frame_bytes_of(device);
    std::size_t frames = bytes / frame;
    history.scratch.assign(data, data + frames * frame);
    history.scratch_gains.resize(frames);
    waveout_scale(device, data, frames * frame, history.scratch_gains.data());
    std::size_t skip = frames > history.capacity ? frames - history.capacity : 0;
    history_store(device, history.end, history.scratch.data() + skip * frame, history.scratch_gains.data() + skip,
                  frames - skip);
    history.end = (history.end + frames - skip) % history.capacity;
    history.held = std::min(history.capacity, history.held + frames - skip);
}

// With the lock held: hands the server as much of the queue as it will take now.
void push(waveout_device &device)
{
    pa_stream *stream = pulse_of(device).stream;
    std::size_t frame = std::size_t{device.device_bytes} * device.format.channels;
    std::size_t room = pa->stream_writable_size(stream);
    if (room == static_cast<std::size_t>(-1))
        return;
    room -= room % frame;
    while (room != 0 && device.head != nullptr) {
        void *data = nullptr;
        std::size_t size = room;
        if (pa->stream_begin_write(stream, &data, &size) < 0 || data == nullptr)
            return;
        size = std::min(size - size % frame, room);
        std::size_t taken = waveout_take_unscaled(device, static_cast<unsigned char *>(data), size);
        if (taken == 0) {
            pa->stream_cancel_write(stream);
            return;
        }
        scale_and_keep(device, static_cast<unsigned char *>(data), taken);
        pa->stream_write(stream, data, taken, nullptr, 0, PA_SEEK_RELATIVE);
        room -= taken;
    }
}

void on_write(pa_stream *, std::size_t, void *data) { push(*static_cast<waveout_device *>(data)); }

void on_drained(pa_stream *, int, void *data) { static_cast<pulse_device *>(data)->drained = true; }

pa_sample_format_t sample_format(unsigned int bits)
{
    switch (bits) {
    case 8: return PA_SAMPLE_U8;
    case 16: return PA_SAMPLE_S16LE;
    case 24: return PA_SAMPLE_S24LE;
    default: return PA_SAMPLE_S32LE;
    }
}

// With the lock held: makes the stream and connects it to sink (nullptr: the server's
// default). False with the stream left to free_stream.
bool connect_stream(waveout_device &device, const char *sink)
{
    pulse_device &opened = pulse_of(device);
    const waveout_format &format = device.format;
    pa_sample_spec spec{sample_format(format.bits), format.rate, static_cast<uint8_t>(format.channels)};
    opened.stream = pa->stream_new(opened.connection.context, "doviv3", &spec, nullptr);
    if (opened.stream == nullptr)
        return false;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = bytes_of(device, HELD_US);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = bytes_of(device, REFILL_US);
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_ADJUST_LATENCY);
    pa->stream_set_write_callback(opened.stream, on_write, &device);
    if (pa->stream_connect_playback(opened.stream, sink, &attr, flags, nullptr, nullptr) < 0)
        return false;
    pa_stream *stream = opened.stream;
    wait_until(opened.connection, [stream] { return pa->stream_get_state(stream) != PA_STREAM_CREATING; },
               ANSWER_LIMIT);
    return pa->stream_get_state(stream) == PA_STREAM_READY;
}

// With the lock held.
void free_stream(pulse_device &device)
{
    if (device.stream == nullptr)
        return;
    pa->stream_set_write_callback(device.stream, nullptr, nullptr);
    if (pa->stream_get_state(device.stream) == PA_STREAM_READY)
        pa->stream_disconnect(device.stream);
    pa->stream_unref(device.stream);
    device.stream = nullptr;
}

void free_device(waveout_device &device)
{
    pulse_device &opened = pulse_of(device);
    if (opened.connection.loop != nullptr) {
        lock(opened.connection);
        free_stream(opened);
        unlock(opened.connection);
        disconnect(opened.connection);
    }
    delete &opened;
    device.system = nullptr;
}

int pulse_open(waveout_device &device, int32_t index, char *detail, std::size_t size)
{
    sink_list sinks;
    const char *sink = nullptr;
    if (index >= 0) {
        if (!list_sinks(sinks) || static_cast<std::size_t>(index) >= sinks.names.size())
            return WAVEOUT_NO_DEVICE;
        sink = sinks.names[index].c_str();
    }
    device.device_bytes = device.format.bits / 8;
    device.handover_ms = 40;   // the server holds HELD_US besides
    auto *opened = new pulse_device{};
    device.system = opened;
    history_open(device);
    if (!connect(opened->connection, detail, size)) {
        free_device(device);
        return WAVEOUT_OPEN_FAILED;
    }
    lock(opened->connection);
    bool connected = connect_stream(device, sink);
    if (!connected)
        write_detail(detail, size, context_words(opened->connection));
    unlock(opened->connection);
    if (!connected) {
        free_device(device);
        return WAVEOUT_OPEN_FAILED;
    }
    return WAVEOUT_OK;
}

void pulse_lock(waveout_device &device) { lock(pulse_of(device).connection); }
void pulse_unlock(waveout_device &device) { unlock(pulse_of(device).connection); }
void pulse_queued(waveout_device &device) { push(device); }

// Lets an operation go on at the server without waiting for its answer.
void release_operation(pa_operation *operation)
{
    if (operation != nullptr)
        pa->operation_unref(operation);
}

void pulse_pause(waveout_device &device, bool paused)
{
    pulse_device &opened = pulse_of(device);
    lock(opened.connection);
    release_operation(pa->stream_cork(opened.stream, paused ? 1 : 0, nullptr, nullptr));
    unlock(opened.connection);
}

// With the lock held. What the server dropped is history no more.
void pulse_discard(waveout_device &device)
{
    pulse_of(device).history.held = 0;
    release_operation(pa->stream_flush(pulse_of(device).stream, nullptr, nullptr));
}

// With the lock held.
bool stream_ready(const pulse_device &device)
{
    return pa->stream_get_state(device.stream) == PA_STREAM_READY &&
           pa->context_get_state(device.connection.context) == PA_CONTEXT_READY;
}

void pulse_close(waveout_device &device, bool drain)
{
    pulse_device &opened = pulse_of(device);
    lock(opened.connection);
    if (drain && stream_ready(opened)) {
        // Played out, or as long as the server would need for what it holds, and a margin.
        pa_operation *draining = pa->stream_drain(opened.stream, on_drained, &opened);
        if (draining != nullptr) {
            wait_until(opened.connection,
                       [&] { return opened.drained || pa->operation_get_state(draining) != PA_OPERATION_RUNNING; },
                       std::chrono::milliseconds(HELD_US / 1000) + 1s);
            pa->operation_unref(draining);
        }
    }
    unlock(opened.connection);
    free_device(device);
}

bool pulse_lost(waveout_device &device)
{
    pulse_device &opened = pulse_of(device);
    lock(opened.connection);
    bool ready = stream_ready(opened);
    unlock(opened.connection);
    return !ready;
}

unsigned long pulse_held_frames(waveout_device &device)
{
    pulse_device &opened = pulse_of(device);
    pa_usec_t usec = 0;
    int negative = 0;
    lock(opened.connection);
    bool known = pa->stream_get_latency(opened.stream, &usec, &negative) == 0;
    unlock(opened.connection);
    if (!known)
        usec = HELD_US;   // before the server's first timing report
    if (negative != 0)
        usec = 0;
    return static_cast<unsigned long>(usec * device.format.rate / 1000000);
}

// With the lock held: the audio the server holds and will not play within the margin is
// handed over again from the history, at the new volume, over what it holds: a write that
// seeks back over it, which the server takes in place of the old (taking back from the sink
// what it had already mixed). The ramp starts from the volume the first frame rewritten was
// handed over at, so the waveform goes on unbroken and only its level moves.
void pulse_volume_changed(waveout_device &device)
{
    pulse_device &opened = pulse_of(device);
    pulse_history &history = opened.history;
    pa_usec_t usec = 0;
    int negative = 0;
    if (history.held == 0 || !stream_ready(opened) ||
        pa->stream_get_latency(opened.stream, &usec, &negative) != 0 || negative != 0 || usec <= REWRITE_MARGIN_US)
        return;
    std::size_t frames = std::min<std::size_t>(history.held, (usec - REWRITE_MARGIN_US) * device.format.rate / 1000000);
    if (frames == 0)
        return;
    const std::size_t frame = frame_bytes_of(device);
    const std::size_t start = (history.end + history.capacity - frames) % history.capacity;
    history.scratch.resize(frames * frame);
    for (std::size_t done = 0; done < frames;) {
        std::size_t index = (start + done) % history.capacity;
        std::size_t run = std::min(frames - done, history.capacity - index);
        std::copy_n(history.bytes.data() + index * frame, run * frame, history.scratch.data() + done * frame);
        done += run;
    }
    // The ramp goes on from the frame before the first one rewritten.
    const std::size_t before = frames < history.held ? (start + history.capacity - 1) % history.capacity : start;
    device.volume.now = history.gains[before];
    volume_aim(device.volume, device.volume.target, device.format.rate);
    history.scratch_gains.resize(frames);
    waveout_scale(device, history.scratch.data(), frames * frame, history.scratch_gains.data());
    // The gains only: the ring keeps the audio as decoded.
    for (std::size_t done = 0; done < frames; ++done)
        history.gains[(start + done) % history.capacity] = history.scratch_gains[done];
    auto bytes = static_cast<int64_t>(frames * frame);
    pa->stream_write(opened.stream, history.scratch.data(), frames * frame, nullptr, -bytes, PA_SEEK_RELATIVE);
}

}   // namespace

const waveout_backend waveout_pulse_backend = {
    .name = "PulseAudio",
    .start = pulse_start,
    .device_count = pulse_device_count,
    .device_name = pulse_device_name,
    .open = pulse_open,
    .lock = pulse_lock,
    .unlock = pulse_unlock,
    .queued = pulse_queued,
    .pause = pulse_pause,
    .discard = pulse_discard,
    .close = pulse_close,
    .lost = pulse_lost,
    .held_frames = pulse_held_frames,
    .volume_changed = pulse_volume_changed,
};
