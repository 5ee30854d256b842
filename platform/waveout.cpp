// platform/waveout.cpp
// The audio device layer over SDL2. SDL pulls audio through a callback on its own thread;
// the callback plays the queued buffers in order and hands each used-up one back through the
// done routine. SDL's device lock guards the queue. SDL itself is loaded when the audio system
// is first started (platform/sdl_library.h).
#include "platform/waveout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sdl_library.h"

struct waveout_device {
    const sdl_library *sdl;
    SDL_AudioDeviceID id;
    waveout_format format;
    waveout_done done;
    unsigned int source_bytes;         // bytes of one sample in the caller's buffers
    unsigned int device_bytes;         // bytes of one sample handed to SDL
    unsigned char silence;
    unsigned int period_ms;            // length of one callback's worth of audio
    waveout_buffer *head, *tail;       // the queue, guarded by SDL's device lock
    bool paused;
    std::atomic<unsigned long> callbacks{0};    // callbacks so far
    std::atomic<unsigned long> last_audio{0};   // the last callback that carried audio
    std::atomic<bool> discarded{false};         // reset since that audio
};

namespace {

// The audio subsystem is started once for the process, on first use, by whichever thread
// asks first; it is started again after a failure, since a sound server may appear later.
// A missing SDL stays missing.
struct audio_system {
    std::mutex lock;
    const sdl_library *sdl = nullptr;   // set once the subsystem is started
};

audio_system audio;

// The audio system's own words about the last failure on this thread.
thread_local char failure_detail[256];

void keep_detail(const char *detail)
{
    std::snprintf(failure_detail, sizeof failure_detail, "%s", detail != nullptr ? detail : "");
}

// Answers SDL's routines once the audio subsystem runs, or nullptr (the detail kept).
const sdl_library *audio_start()
{
    std::lock_guard<std::mutex> hold(audio.lock);
    if (audio.sdl != nullptr)
        return audio.sdl;
    const sdl_library *sdl = sdl_library_get();
    if (sdl == nullptr) {
        keep_detail(sdl_library_failure());
        return nullptr;
    }
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "doviv3");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        keep_detail(sdl->GetError());
        return nullptr;
    }
    audio.sdl = sdl;
    return sdl;
}

// Copies whole samples from the head buffer into the device stream, widening 24-bit
// samples to the 32-bit layout SDL takes. Answers the device bytes written.
std::size_t copy_samples(waveout_device &device, waveout_buffer &buffer, unsigned char *stream, std::size_t room)
{
    std::size_t samples = std::min((buffer.length - buffer.played) / device.source_bytes, room / device.device_bytes);
    const unsigned char *from = buffer.data + buffer.played;
    if (device.source_bytes == device.device_bytes) {
        std::memcpy(stream, from, samples * device.source_bytes);
    } else {
        for (std::size_t i = 0; i < samples; ++i, from += 3, stream += 4) {
            stream[0] = 0;
            stream[1] = from[0];
            stream[2] = from[1];
            stream[3] = from[2];
        }
    }
    buffer.played += samples * device.source_bytes;
    if (buffer.length - buffer.played < device.source_bytes)
        buffer.played = buffer.length;   // a stray partial sample is dropped
    return samples * device.device_bytes;
}

void SDLCALL fill_stream(void *data, Uint8 *stream, int length)
{
    auto &device = *static_cast<waveout_device *>(data);
    unsigned long call = device.callbacks.fetch_add(1) + 1;
    auto room = static_cast<std::size_t>(length);
    std::size_t at = 0;
    while (at < room && device.head != nullptr) {
        waveout_buffer *buffer = device.head;
        at += copy_samples(device, *buffer, stream + at, room - at);
        device.last_audio = call;
        device.discarded = false;
        if (buffer->played < buffer->length)
            break;   // the stream is full
        device.head = buffer->next;
        if (device.head == nullptr)
            device.tail = nullptr;
        buffer->queued = false;
        device.done(buffer);
    }
    std::memset(stream + at, device.silence, room - at);
}

SDL_AudioFormat sdl_format(unsigned int bits)
{
    switch (bits) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16LSB;
    case 24:
    case 32: return AUDIO_S32LSB;
    default: return 0;
    }
}

// Callback periods of about 40 ms: short enough for a prompt pause, long enough that the
// sound server is handed audio in chunks rather than a few samples at a time.
Uint16 period_samples(unsigned int rate)
{
    Uint16 samples = 64;
    while (samples < rate / 25 && samples < 8192)
        samples *= 2;
    return samples;
}

const char *device_name(const sdl_library &sdl, int32_t index)
{
    if (index < 0)
        return nullptr;   // the system's default device
    if (index >= sdl.GetNumAudioDevices(0))
        return "";
    return sdl.GetAudioDeviceName(index, 0);
}

}   // namespace

int waveout_open(waveout_device *&device, int32_t index, const waveout_format &format, waveout_done done)
{
    device = nullptr;
    SDL_AudioFormat sample_format = sdl_format(format.bits);
    if (sample_format == 0 || format.channels < 1 || format.channels > 2 || format.rate == 0)
        return WAVEOUT_BAD_FORMAT;
    const sdl_library *sdl = audio_start();
    if (sdl == nullptr)
        return WAVEOUT_NO_AUDIO;
    const char *name = device_name(*sdl, index);
    if (name != nullptr && name[0] == '\0')
        return WAVEOUT_NO_DEVICE;

    auto *opened = new waveout_device{};
    opened->sdl = sdl;
    opened->format = format;
    opened->done = done;
    opened->source_bytes = format.bits / 8;
    opened->device_bytes = format.bits == 24 ? 4 : format.bits / 8;
    opened->silence = format.bits == 8 ? 0x80 : 0;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate);
    want.format = sample_format;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = period_samples(format.rate);
    want.callback = fill_stream;
    want.userdata = opened;
    SDL_AudioSpec have{};
    opened->id = sdl->OpenAudioDevice(name, 0, &want, &have, 0);
    if (opened->id == 0) {
        keep_detail(sdl->GetError());
        delete opened;
        return WAVEOUT_OPEN_FAILED;
    }
    opened->period_ms = have.samples * 1000 / format.rate + 1;
    sdl->PauseAudioDevice(opened->id, 0);
    device = opened;
    return WAVEOUT_OK;
}

int waveout_prepare(waveout_device *, waveout_buffer *buffer)
{
    if (buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    buffer->prepared = true;
    return WAVEOUT_OK;
}

int waveout_write(waveout_device *device, waveout_buffer *buffer)
{
    if (!buffer->prepared || buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    if (waveout_lost(device))
        return WAVEOUT_DEVICE_LOST;
    buffer->played = 0;
    buffer->next = nullptr;
    device->sdl->LockAudioDevice(device->id);
    buffer->queued = true;
    if (device->tail != nullptr)
        device->tail->next = buffer;
    else
        device->head = buffer;
    device->tail = buffer;
    device->sdl->UnlockAudioDevice(device->id);
    return WAVEOUT_OK;
}

int waveout_unprepare(waveout_device *, waveout_buffer *buffer)
{
    if (buffer->queued)
        return WAVEOUT_BAD_BUFFER;
    buffer->prepared = false;
    return WAVEOUT_OK;
}

int waveout_pause(waveout_device *device)
{
    device->sdl->PauseAudioDevice(device->id, 1);
    device->paused = true;
    return WAVEOUT_OK;
}

int waveout_restart(waveout_device *device)
{
    device->sdl->PauseAudioDevice(device->id, 0);
    device->paused = false;
    return WAVEOUT_OK;
}

int waveout_reset(waveout_device *device)
{
    device->sdl->LockAudioDevice(device->id);
    for (waveout_buffer *buffer = device->head; buffer != nullptr;) {
        waveout_buffer *next = buffer->next;
        buffer->queued = false;
        device->done(buffer);
        buffer = next;
    }
    device->head = device->tail = nullptr;
    device->discarded = true;
    device->sdl->UnlockAudioDevice(device->id);
    return WAVEOUT_OK;
}

int waveout_close(waveout_device *device)
{
    if (device == nullptr)
        return WAVEOUT_OK;
    // The audio system holds a few periods of audio after the last callback that carried
    // any; closing at once would cut off the end of the file.
    if (!device->paused && !device->discarded) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * device->period_ms + 250);
        while (device->callbacks < device->last_audio + 3 && !waveout_lost(device) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(device->period_ms / 2 + 1));
    }
    device->sdl->CloseAudioDevice(device->id);
    delete device;
    return WAVEOUT_OK;
}

bool waveout_lost(waveout_device *device)
{
    return device != nullptr && device->sdl->GetAudioDeviceStatus(device->id) == SDL_AUDIO_STOPPED;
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
    bool detailed = (result == WAVEOUT_NO_AUDIO || result == WAVEOUT_OPEN_FAILED) && failure_detail[0] != '\0';
    std::snprintf(text, size, detailed ? "%s (%s)" : "%s", meaning, failure_detail);
}

int waveout_device_count()
{
    const sdl_library *sdl = audio_start();
    if (sdl == nullptr)
        return 0;
    int count = sdl->GetNumAudioDevices(0);
    return count < 0 ? 0 : count;
}

int waveout_get_caps(int32_t index, waveout_caps &caps)
{
    caps.name[0] = '\0';
    const sdl_library *sdl = audio_start();
    if (sdl == nullptr || index < 0 || index >= sdl->GetNumAudioDevices(0))
        return WAVEOUT_NO_DEVICE;
    const char *name = sdl->GetAudioDeviceName(index, 0);
    std::snprintf(caps.name, sizeof caps.name, "%s", name != nullptr ? name : "");
    return WAVEOUT_OK;
}
