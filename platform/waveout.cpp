// platform/waveout.cpp
// The audio device layer: the queue of buffers and its rules, over a sound-system backend.
// PulseAudio's own client is tried first, since it can stop, flush and time the stream at the
// server; SDL2 stays for systems without a sound server. DOVIV3_AUDIO=pulse or =sdl keeps to
// one of them.
#include "platform/waveout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/waveout_backend.h"

namespace {

// The backend is chosen once for the process, on first use, by whichever thread asks first;
// the choice is made again after a failure, since a sound server may appear later.
struct audio_system {
    // Guards backend, both for the choice made in audio_start and for the name that
    // waveout_system_name reads.
    std::mutex lock;
    // The last backend that started. It is kept when a later start fails, so the next audio_start
    // tries it first again.
    const waveout_backend *backend = nullptr;
};

audio_system audio;

// The audio system's own words about the last failure on this thread.
thread_local char failure_detail[512];

// The backends to try, in order.
int candidates(const waveout_backend *list[2])
{
    // With no value, or with any value other than sdl or pulse, PulseAudio is tried first and SDL
    // second.
    const char *choice = std::getenv("DOVIV3_AUDIO");
    if (choice != nullptr && std::strcmp(choice, "sdl") == 0) {
        list[0] = &waveout_sdl_backend;
        return 1;
    }
    list[0] = &waveout_pulse_backend;
    if (choice != nullptr && std::strcmp(choice, "pulse") == 0)
        return 1;
    // list[1] is written only on this path, so callers must read only as many entries as the
    // returned count.
    list[1] = &waveout_sdl_backend;
    return 2;
}

// Answers the running backend, or nullptr with every tried backend's words kept.
const waveout_backend *audio_start()
{
    // The lock is held across the backends' start calls, so two threads opening devices at once
    // cannot settle on different backends.
    std::lock_guard<std::mutex> hold(audio.lock);
    // The chosen backend's start is called again on every open and device query. Only when that
    // call fails does the search run again from the first candidate.
    if (audio.backend != nullptr && audio.backend->start(failure_detail, sizeof failure_detail))
        return audio.backend;
    const waveout_backend *list[2];
    int count = candidates(list);
    std::size_t used = 0;
    // Cleared before the search, so the words kept from an earlier failure do not mix with this
    // search's.
    failure_detail[0] = '\0';
    for (int i = 0; i < count; ++i) {
        char detail[384] = "";
        if (list[i]->start(detail, sizeof detail)) {
            audio.backend = list[i];
            return list[i];
        }
        // Adds one "name: words" entry for each backend that failed, with entries joined by "; ".
        used += std::snprintf(failure_detail + used, sizeof failure_detail - used, "%s%s: %s", used ? "; " : "",
                              list[i]->name, detail);
        // snprintf answers the length it wanted, not the length that fit. Clamping keeps used at
        // no more than size minus 1, so the next room is at least 1 and the offset stays inside
        // the array.
        used = std::min(used, sizeof failure_detail - 1);
    }
    return nullptr;
}

}   // namespace

// Moves whole samples from the queue head into out until out is full or the queue is empty. Each
// buffer that is emptied is unlinked and handed to done.
std::size_t waveout_take_unscaled(waveout_device &device, unsigned char *out, std::size_t room)
{
    std::size_t at = 0;
    while (device.head != nullptr) {
        waveout_buffer &buffer = *device.head;
        // Takes as many samples as both the buffer's rest and out's room can hold. E.g. 10 bytes
        // left of 24-bit audio give 3 samples; room for 8 bytes of 4-byte device samples gives 2;
        // the step takes min(3, 2) = 2.
        std::size_t samples = std::min((buffer.length - buffer.played) / device.source_bytes,
                                       (room - at) / device.device_bytes);
        const unsigned char *from = buffer.data + buffer.played;
        unsigned char *to = out + at;
        // Equal sizes are copied as they are. Otherwise the loop widens 3 source bytes into 4
        // device bytes.
        if (device.source_bytes == device.device_bytes) {
            std::memcpy(to, from, samples * device.source_bytes);
        } else {
            for (std::size_t i = 0; i < samples; ++i, from += 3, to += 4) {
                // The low-first 24-bit sample goes into the top three bytes with a zero low byte,
                // so its value is multiplied by 256 and keeps its sign.
                to[0] = 0;
                to[1] = from[0];
                to[2] = from[1];
                to[3] = from[2];
            }
        }
        buffer.played += samples * device.source_bytes;
        at += samples * device.device_bytes;
        // Taking any sample clears the mark that waveout_reset set, and waveout_close reads that
        // mark to decide whether to drain.
        if (samples != 0)
            device.discarded = false;
        // A 10-byte buffer of 3-byte samples leaves 1 byte after 3 samples. Dropping that byte
        // lets the buffer finish instead of stopping the queue at it.
        if (buffer.length - buffer.played < device.source_bytes)
            buffer.played = buffer.length;   // a stray partial sample is dropped
        // A buffer that still holds whole samples means out has no room left, so the later buffers
        // wait for the next call.
        if (buffer.played < buffer.length)
            break;   // out is full
        // The buffer is unlinked and marked not queued before done runs, so done receives a buffer
        // that waveout_write and waveout_unprepare will accept again.
        device.head = buffer.next;
        if (device.head == nullptr)
            device.tail = nullptr;
        buffer.queued = false;
        device.done(&buffer);
    }
    // sounded is never cleared, so waveout_set_volume ramps changes from the first sample taken
    // onward.
    if (at != 0)
        device.sounded = true;
    return at;
}

void waveout_scale(waveout_device &device, unsigned char *data, std::size_t bytes, float *gains)
{
    const volume_layout layout{device.device_bytes, device.format.channels};
    // The frame count is bytes divided by the device sample size times channels: 4096 bytes of
    // 2-byte stereo samples are 4096 / (2 * 2) = 1024 frames.
    volume_scale(device.volume, layout, data, bytes / (std::size_t{layout.sample_bytes} * layout.channels), gains);
}

std::size_t waveout_take(waveout_device &device, unsigned char *out, std::size_t room)
{
    std::size_t at = waveout_take_unscaled(device, out, room);
    // Only the at bytes actually filled are scaled, and any bytes past them in out are left as
    // they were.
    waveout_scale(device, out, at, nullptr);
    return at;
}

int waveout_open(waveout_device *&device, int32_t index, const waveout_format &format, waveout_done done)
{
    // device is nulled first, so the caller sees nullptr on every failure path.
    device = nullptr;
    // Only 8, 16, 24 or 32 bits and mono or stereo are accepted. A bad format or a zero rate is
    // refused before any audio system is started.
    bool depth_known = format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
    if (!depth_known || format.channels < 1 || format.channels > 2 || format.rate == 0)
        return WAVEOUT_BAD_FORMAT;
    const waveout_backend *backend = audio_start();
    if (backend == nullptr)
        return WAVEOUT_NO_AUDIO;

    auto *opened = new waveout_device{};
    opened->backend = backend;
    opened->format = format;
    opened->done = done;
    // device_bytes is not set here, so it comes from the backend's open.
    opened->source_bytes = format.bits / 8;
    // On failure, the backend's words go into this thread's failure_detail, which
    // waveout_error_text reads.
    int result = backend->open(*opened, index, failure_detail, sizeof failure_detail);
    if (result != WAVEOUT_OK) {
        delete opened;
        return result;
    }
    device = opened;
    return WAVEOUT_OK;
}

int waveout_prepare(waveout_device *, waveout_buffer *buffer)
{
    // A queued buffer is refused. Preparing only marks the buffer and asks nothing of the device.
    if (buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    buffer->prepared = true;
    return WAVEOUT_OK;
}

int waveout_write(waveout_device *device, waveout_buffer *buffer)
{
    // played and next are reset, so a buffer returned through done can be written again from its
    // start.
    if (!buffer->prepared || buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    if (waveout_lost(device))
        return WAVEOUT_DEVICE_LOST;
    buffer->played = 0;
    buffer->next = nullptr;
    // The append and the backend's queued notice happen under the backend's lock, the same lock
    // that waveout_reset and waveout_held_frames take while walking the list.
    device->backend->lock(*device);
    buffer->queued = true;
    if (device->tail != nullptr)
        device->tail->next = buffer;
    else
        device->head = buffer;
    device->tail = buffer;
    device->backend->queued(*device);
    device->backend->unlock(*device);
    return WAVEOUT_OK;
}

int waveout_unprepare(waveout_device *, waveout_buffer *buffer)
{
    // A buffer cannot be unprepared while it is queued, so it stays valid until done has returned
    // it.
    if (buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    buffer->prepared = false;
    return WAVEOUT_OK;
}

int waveout_pause(waveout_device *device)
{
    device->backend->pause(*device, true);
    // paused is set after the backend acts. waveout_close reads it so that a paused device is
    // closed without draining.
    device->paused = true;
    return WAVEOUT_OK;
}

int waveout_restart(waveout_device *device)
{
    device->backend->pause(*device, false);
    device->paused = false;
    return WAVEOUT_OK;
}

int waveout_reset(waveout_device *device)
{
    device->backend->lock(*device);
    // Every queued buffer, a partly played one included, goes back through done in queue order
    // before the backend is told to drop what it already holds.
    for (waveout_buffer *buffer = device->head; buffer != nullptr;) {
        waveout_buffer *next = buffer->next;
        buffer->queued = false;
        device->done(buffer);
        buffer = next;
    }
    device->head = device->tail = nullptr;
    device->discarded = true;
    device->backend->discard(*device);
    device->backend->unlock(*device);
    return WAVEOUT_OK;
}

int waveout_close(waveout_device *device)
{
    if (device == nullptr)
        return WAVEOUT_OK;
    device->backend->lock(*device);
    // The device drains only if it is neither paused nor reset since its last sample taken. close
    // then runs outside the lock, and the device is freed after it.
    bool drain = !device->paused && !device->discarded;
    device->backend->unlock(*device);
    device->backend->close(*device, drain);
    delete device;
    return WAVEOUT_OK;
}

bool waveout_lost(waveout_device *device)
{
    return device != nullptr && device->backend->lost(*device);
}

unsigned long waveout_held_frames(waveout_device *device)
{
    if (device == nullptr)
        return 0;
    // Counts in source frames: 8820 bytes queued of 16-bit stereo are 8820 / (2 * 2) = 2205
    // frames, plus the frames the backend reports it still holds.
    unsigned long frame_bytes = device->source_bytes * device->format.channels;
    std::size_t queued = 0;
    device->backend->lock(*device);
    for (const waveout_buffer *buffer = device->head; buffer != nullptr; buffer = buffer->next)
        queued += buffer->length - buffer->played;
    device->backend->unlock(*device);
    return queued / frame_bytes + device->backend->held_frames(*device);
}

int waveout_set_volume(waveout_device *device, double factor)
{
    if (device == nullptr)
        return WAVEOUT_OK;
    device->backend->lock(*device);
    // Once sound has played, a new target starts a ramp timed by the sample rate and the backend
    // is told of it. Setting the current target again changes nothing.
    if (!device->sounded) {
        volume_jump(device->volume, factor);   // nothing played yet: nothing to ramp from
    } else if (factor != device->volume.target) {
        volume_aim(device->volume, factor, device->format.rate);
        device->backend->volume_changed(*device);
    }
    device->backend->unlock(*device);
    return WAVEOUT_OK;
}

unsigned int waveout_handover_ms(waveout_device *device)
{
    // A null device answers 0 rather than failing.
    return device != nullptr ? device->handover_ms : 0;
}

const char *waveout_system_name()
{
    std::lock_guard<std::mutex> hold(audio.lock);
    // Empty until a backend has started, and the name stays after later failures.
    return audio.backend != nullptr ? audio.backend->name : "";
}

void waveout_error_text(int result, char *text, std::size_t size)
{
    const char *meaning = "unknown audio device error";
    switch (result) {
    case WAVEOUT_OK: meaning = "no error"; break;
    case WAVEOUT_NO_AUDIO: meaning = "no audio system available"; break;
    case WAVEOUT_NO_DEVICE: meaning = "no such audio device"; break;
    case WAVEOUT_BAD_FORMAT: meaning = "audio format not supported"; break;
    case WAVEOUT_OPEN_FAILED: meaning = "cannot open the audio device"; break;
    case WAVEOUT_BAD_BUFFER: meaning = "audio buffer still playing"; break;
    case WAVEOUT_DEVICE_LOST: meaning = "the audio device went away"; break;
    }
    // Detail is added only for the two results that come from a backend's start or open, and only
    // from this thread's failure_detail.
    bool detailed = (result == WAVEOUT_NO_AUDIO || result == WAVEOUT_OPEN_FAILED) && failure_detail[0] != '\0';
    // snprintf cuts the text to size. E.g. WAVEOUT_NO_AUDIO after both backends failed reads "no
    // audio system available (" followed by each backend's entry and ")".
    std::snprintf(text, size, detailed ? "%s (%s)" : "%s", meaning, failure_detail);
}

int waveout_device_count()
{
    // Counting starts the audio system, so a device query can be what picks the backend. A
    // negative count from the backend reads as 0.
    const waveout_backend *backend = audio_start();
    return backend == nullptr ? 0 : std::max(0, backend->device_count());
}

int waveout_get_caps(int32_t index, waveout_caps &caps)
{
    // caps.name is emptied first, so it is empty on every failure. A negative index is refused
    // before the backend is asked.
    caps.name[0] = '\0';
    const waveout_backend *backend = audio_start();
    if (backend == nullptr || index < 0 || !backend->device_name(index, caps.name, sizeof caps.name))
        return WAVEOUT_NO_DEVICE;
    return WAVEOUT_OK;
}
