// platform/waveout_backend.h
// Inside the audio device layer: the device record the layer shares with its sound-system
// backends, and the table of entry points each backend provides. The layer picks a backend
// when the audio system is first started and keeps it for the process; the engine above it
// never learns which one plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/waveout.h"
#include "platform/waveout_volume.h"

struct waveout_backend;

struct waveout_device {
    const waveout_backend *backend;
    void *system;                  // the backend's own record of this device
    waveout_format format;
    waveout_done done;
    unsigned int source_bytes;     // bytes of one sample in the caller's buffers
    unsigned int device_bytes;     // bytes of one sample handed to the audio system (set by open)
    unsigned int handover_ms;      // the least audio a buffer should hold (set by open)
    waveout_buffer *head, *tail;   // the queue, guarded by the backend's lock
    bool paused;
    bool discarded;                // reset since the last audio was handed over
    bool sounded;                  // audio has been handed to the system since open
    waveout_volume volume;         // applied as audio is handed over, guarded by the lock
};

struct waveout_backend {
    const char *name;
    // Starts the audio system for the process (again after it failed or went away). False
    // with its words in detail.
    bool (*start)(char *detail, std::size_t size);
    int (*device_count)();
    // The name of device index; false when there is no such device.
    bool (*device_name)(int32_t index, char *name, std::size_t size);
    // Opens device index (-1 the system's default) for device.format, sets device_bytes and
    // system, and starts pulling from the queue. A waveout_result; the words in detail.
    int (*open)(waveout_device &device, int32_t index, char *detail, std::size_t size);
    // The lock that guards the queue against the system's thread.
    void (*lock)(waveout_device &device);
    void (*unlock)(waveout_device &device);
    // With the lock held: a buffer joined the queue.
    void (*queued)(waveout_device &device);
    void (*pause)(waveout_device &device, bool paused);
    // With the lock held: drop the audio the system holds and has not played yet.
    void (*discard)(waveout_device &device);
    // Lets what the system holds play out when drain is set, then closes and frees system.
    void (*close)(waveout_device &device, bool drain);
    bool (*lost)(waveout_device &device);
    // Frames handed to the system and not heard yet.
    unsigned long (*held_frames)(waveout_device &device);
    // With the lock held: device.volume has a new target. A system that can take back what
    // it holds hands it over again at the new volume, so the change is not heard only after
    // everything it held.
    void (*volume_changed)(waveout_device &device);
};

// With the lock held, from the system's thread: copies whole samples from the head of the
// queue into out (at most room bytes, widening 24-bit samples when device_bytes is 4), hands
// each used-up buffer back through done, and answers the bytes written.
std::size_t waveout_take(waveout_device &device, unsigned char *out, std::size_t room);
// The same without the volume, for a backend that keeps a copy of what it hands on as it was
// decoded; it applies the volume itself (waveout_scale).
std::size_t waveout_take_unscaled(waveout_device &device, unsigned char *out, std::size_t room);
// With the lock held: the device's volume applied to bytes of audio in its format, in place;
// gains, where not null, receives the factor of each frame.
void waveout_scale(waveout_device &device, unsigned char *data, std::size_t bytes, float *gains);

extern const waveout_backend waveout_pulse_backend;
extern const waveout_backend waveout_sdl_backend;
