// platform/waveout_sdl.cpp
// The SDL2 backend of the audio device layer, for systems without a sound server: SDL pulls
// audio through a callback on its own thread, which takes it from the queue. SDL's device lock
// guards the queue. SDL cannot take back audio it has handed on, so a pause or a discard is
// heard one or two periods late. SDL itself is loaded when the backend first starts.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/sdl_library.h"
#include "platform/waveout_backend.h"

namespace {

struct sdl_device {
    const sdl_library *sdl;
    SDL_AudioDeviceID id;
    unsigned int period_frames;                 // frames of one callback
    unsigned int period_ms;                     // their length
    unsigned char silence;
    bool priming = true;                        // hands out nothing until a period is queued
    std::atomic<unsigned long> callbacks{0};    // callbacks so far
    std::atomic<unsigned long> last_audio{0};   // the last callback that carried audio
};

const sdl_library *sdl_started = nullptr;   // set once the audio subsystem runs

sdl_device &of(waveout_device &device) { return *static_cast<sdl_device *>(device.system); }

void keep(char *detail, std::size_t size, const char *words)
{
    std::snprintf(detail, size, "%s", words != nullptr ? words : "");
}

// SDL lists an output device, or, where its driver lists none (some ALSA setups name only a
// default), its default device opens.
bool has_output_device(const sdl_library &sdl)
{
    if (sdl.GetNumAudioDevices(0) != 0)   // -1: the driver cannot count them
        return true;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = [](void *, Uint8 *stream, int length) { std::memset(stream, 0, static_cast<std::size_t>(length)); };
    const SDL_AudioDeviceID probe = sdl.OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (probe == 0)
        return false;
    sdl.CloseAudioDevice(probe);
    return true;
}

// Started once; started again after a failure. A missing SDL stays missing. The layer calls
// this under its own lock.
bool sdl_start(char *detail, std::size_t size)
{
    if (sdl_started != nullptr)
        return true;
    const sdl_library *sdl = sdl_library_get();
    if (sdl == nullptr) {
        keep(detail, size, sdl_library_failure());
        return false;
    }
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "doviv3");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        keep(detail, size, sdl->GetError());
        return false;
    }
    // On a machine without a sound card SDL's ALSA driver starts all the same, with nothing
    // to play on: that is told like any other audio system that cannot play, with the driver
    // SDL chose, and SDL is started afresh next time (a card may have come).
    if (!has_output_device(*sdl)) {
        const char *driver = sdl->GetCurrentAudioDriver();
        std::snprintf(detail, size, "no output device (%s)", driver != nullptr ? driver : "no driver");
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sdl_started = sdl;
    return true;
}

int sdl_device_count() { return sdl_started->GetNumAudioDevices(0); }

bool sdl_device_name(int32_t index, char *name, std::size_t size)
{
    if (index >= sdl_started->GetNumAudioDevices(0))
        return false;
    keep(name, size, sdl_started->GetAudioDeviceName(index, 0));
    return true;
}

// Device bytes of audio in the queue.
std::size_t queued_bytes(const waveout_device &device)
{
    std::size_t queued = 0;
    for (const waveout_buffer *buffer = device.head; buffer != nullptr; buffer = buffer->next)
        queued += (buffer->length - buffer->played) / device.source_bytes * device.device_bytes;
    return queued;
}

void SDLCALL fill_stream(void *data, Uint8 *stream, int length)
{
    auto &device = *static_cast<waveout_device *>(data);
    sdl_device &sdl = of(device);
    unsigned long call = sdl.callbacks.fetch_add(1) + 1;
    auto room = static_cast<std::size_t>(length);
    // After the open and after a discard (a seek) the queue refills from nothing: a period
    // started on what little is there would run dry inside the stream, a gap heard as a
    // click. Silence before the audio instead, until a whole period is there.
    if (sdl.priming && queued_bytes(device) < room) {
        std::memset(stream, sdl.silence, room);
        return;
    }
    sdl.priming = false;
    std::size_t at = waveout_take(device, stream, room);
    if (at != 0)
        sdl.last_audio = call;
    std::memset(stream + at, sdl.silence, room - at);
}

SDL_AudioFormat sdl_format(unsigned int bits)
{
    switch (bits) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16LSB;
    default: return AUDIO_S32LSB;   // 24-bit samples are widened to 32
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

int sdl_open(waveout_device &device, int32_t index, char *detail, std::size_t size)
{
    const sdl_library *sdl = sdl_started;
    const char *name = nullptr;   // the system's default device
    if (index >= 0) {
        if (index >= sdl->GetNumAudioDevices(0))
            return WAVEOUT_NO_DEVICE;
        name = sdl->GetAudioDeviceName(index, 0);
    }
    const waveout_format &format = device.format;
    auto *opened = new sdl_device{};
    opened->sdl = sdl;
    opened->silence = format.bits == 8 ? 0x80 : 0;
    device.device_bytes = format.bits == 24 ? 4 : format.bits / 8;
    device.system = opened;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate);
    want.format = sdl_format(format.bits);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = period_samples(format.rate);
    want.callback = fill_stream;
    want.userdata = &device;
    SDL_AudioSpec have{};
    opened->id = sdl->OpenAudioDevice(name, 0, &want, &have, 0);
    if (opened->id == 0) {
        keep(detail, size, sdl->GetError());
        delete opened;
        device.system = nullptr;
        return WAVEOUT_OPEN_FAILED;
    }
    opened->period_frames = have.samples;
    opened->period_ms = have.samples * 1000 / format.rate + 1;
    // Each callback takes a whole period from the queue: with two buffers of two periods,
    // a late decoder still has a period and more in hand.
    device.handover_ms = 2 * opened->period_ms;
    sdl->PauseAudioDevice(opened->id, 0);
    return WAVEOUT_OK;
}

void sdl_lock(waveout_device &device) { of(device).sdl->LockAudioDevice(of(device).id); }
void sdl_unlock(waveout_device &device) { of(device).sdl->UnlockAudioDevice(of(device).id); }
void sdl_queued(waveout_device &) {}   // the next callback takes it
void sdl_pause(waveout_device &device, bool paused) { of(device).sdl->PauseAudioDevice(of(device).id, paused ? 1 : 0); }
// What SDL has handed on cannot be taken back; the queue refills from nothing.
void sdl_discard(waveout_device &device) { of(device).priming = true; }

void sdl_close(waveout_device &device, bool drain)
{
    sdl_device &sdl = of(device);
    // The audio system holds a few periods of audio after the last callback that carried
    // any; closing at once would cut off the end of the file. Nothing more comes: what is
    // queued plays even when it is less than a period.
    if (drain) {
        sdl.sdl->LockAudioDevice(sdl.id);
        sdl.priming = false;
        sdl.sdl->UnlockAudioDevice(sdl.id);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * sdl.period_ms + 250);
        while (sdl.callbacks < sdl.last_audio + 3 && !waveout_lost(&device) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(sdl.period_ms / 2 + 1));
    }
    sdl.sdl->CloseAudioDevice(sdl.id);
    delete &sdl;
    device.system = nullptr;
}

bool sdl_lost(waveout_device &device) { return of(device).sdl->GetAudioDeviceStatus(of(device).id) == SDL_AUDIO_STOPPED; }

// SDL mixes one period ahead and the server holds about one more.
unsigned long sdl_held_frames(waveout_device &device) { return device.paused ? 0 : 2UL * of(device).period_frames; }

// What SDL has handed on cannot be taken back: the change is heard after it, one or two
// periods later.
void sdl_volume_changed(waveout_device &) {}

}   // namespace

const waveout_backend waveout_sdl_backend = {
    .name = "SDL",
    .start = sdl_start,
    .device_count = sdl_device_count,
    .device_name = sdl_device_name,
    .open = sdl_open,
    .lock = sdl_lock,
    .unlock = sdl_unlock,
    .queued = sdl_queued,
    .pause = sdl_pause,
    .discard = sdl_discard,
    .close = sdl_close,
    .lost = sdl_lost,
    .held_frames = sdl_held_frames,
    .volume_changed = sdl_volume_changed,
};
