// platform/waveout.h
// The audio device layer the engine plays through, over a sound-system backend: PulseAudio's
// own client where a sound server answers (PipeWire serves it too), else SDL2's audio
// subsystem (which reaches ALSA directly). Devices are numbered from 0; -1 stands for the
// system's default device.
//
// The caller queues buffers of PCM in order. The system's audio thread takes them from the
// head of the queue and, when a buffer is used up, calls the done routine given at open, which
// must only signal the caller (it runs on the audio thread, with the queue locked).
#pragma once

#include <cstddef>
#include <cstdint>

// Device names are cut to 31 characters and a zero.
inline constexpr int WAVEOUT_NAME_SIZE = 32;

enum waveout_result {
    WAVEOUT_OK = 0,
    WAVEOUT_NO_AUDIO = 1,        // no audio system could be started
    WAVEOUT_NO_DEVICE = 2,       // the device index names no device
    WAVEOUT_BAD_FORMAT = 3,      // the device cannot take the format
    WAVEOUT_OPEN_FAILED = 4,     // the audio system refused to open the device
    WAVEOUT_BAD_BUFFER = 5,      // the buffer is not prepared, or still queued
    WAVEOUT_DEVICE_LOST = 6,     // the device went away while open
};

struct waveout_caps {
    char name[WAVEOUT_NAME_SIZE];   // product name of the device
};

struct waveout_format {
    unsigned int channels;   // 1 or 2
    unsigned int rate;       // Hz
    unsigned int bits;       // 8 (unsigned), 16, 24 or 32 (signed little-endian)
};

// A buffer handed to the device. The caller owns it; from write until done (or reset) the
// device reads data and the caller must leave it alone.
struct waveout_buffer {
    const unsigned char *data;
    std::size_t length;          // bytes of PCM in data
    void *user;                  // the caller's, untouched by the layer
    // Kept by the layer:
    bool prepared;
    bool queued;
    std::size_t played;          // bytes of data already handed to the audio system
    waveout_buffer *next;
};

struct waveout_device;

using waveout_done = void (*)(waveout_buffer *buffer);

int waveout_open(waveout_device *&device, int32_t index, const waveout_format &format, waveout_done done);
int waveout_prepare(waveout_device *device, waveout_buffer *buffer);
int waveout_write(waveout_device *device, waveout_buffer *buffer);
int waveout_unprepare(waveout_device *device, waveout_buffer *buffer);
int waveout_pause(waveout_device *device);
int waveout_restart(waveout_device *device);
// Returns every queued buffer at once (their done routines run) and drops what the audio
// system still holds.
int waveout_reset(waveout_device *device);
// Sets the playback volume, a linear amplitude factor from 0 to 1 (1 on open). The audio
// handed to the system from now on ramps to it within a few milliseconds, so the change
// makes no click; a system that can take back what it holds ahead of the loudspeaker
// (PulseAudio) plays that at the new volume too, so the change is heard within a few tens of
// milliseconds. Before any audio was handed over it applies at once.
int waveout_set_volume(waveout_device *device, double factor);
// Lets the audio already handed over play out (unless it was reset), then closes.
int waveout_close(waveout_device *device);
// True once the device has gone away (the sound server stopped, the card was removed).
bool waveout_lost(waveout_device *device);
// Frames written and not heard yet: what the queue still holds and what the audio system
// holds ahead of the loudspeaker. 0 for no device.
unsigned long waveout_held_frames(waveout_device *device);
// The least audio (ms) a buffer should hold for this device to play without running dry:
// SDL takes a whole period at a time from the queue, PulseAudio as much as it needs.
unsigned int waveout_handover_ms(waveout_device *device);
// The backend in use ("PulseAudio", "SDL"), or "" before the audio system was started.
const char *waveout_system_name();

// The text of a result, with the audio system's own words where it gave any.
void waveout_error_text(int result, char *text, std::size_t size);

// Number of output devices, 0 when there is no audio system.
int waveout_device_count();

// Fills caps for device index. Answers WAVEOUT_OK, or WAVEOUT_NO_DEVICE.
int waveout_get_caps(int32_t index, waveout_caps &caps);
