// platform/sdl_library.h
// SDL2, loaded on first use rather than with the engine. Binding SDL and the forty-odd
// libraries it needs (X11, Wayland, the sound servers' clients) costs every process that
// loads the engine several milliseconds; a conversion to a file never touches the audio
// device and should not pay for it. Only SDL's headers are used at build time.
#pragma once

#include <SDL.h>

// The SDL routines the audio device layer calls, named as in SDL without the prefix.
struct sdl_library {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_LockAudioDevice) LockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
};

// The process's SDL, loaded by the first call from any thread and kept until exit (SDL's
// threads outlive any close). nullptr when the library or one of its routines is missing;
// the first attempt's answer stands for the life of the process.
const sdl_library *sdl_library_get();

// Why sdl_library_get answered nullptr: "<file> could not be loaded: <the loader's words>".
const char *sdl_library_failure();

// For tests of the missing library: loads file instead. Only before the first sdl_library_get.
void sdl_library_use_file(const char *file);
