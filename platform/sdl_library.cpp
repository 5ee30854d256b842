// platform/sdl_library.cpp
// Opens SDL2 with dlopen once per process and looks up the routines of sdl_library.
#include "platform/sdl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace {

struct sdl_loader {
    std::once_flag once;
    const char *file = "libSDL2-2.0.so.0";   // the runtime's name, as SDL's own packages install it
    sdl_library routines{};
    bool loaded = false;
    char failure[384] = "";
};

sdl_loader loader;

template <typename Routine>
bool resolve(void *handle, const char *name, Routine &routine)
{
    routine = reinterpret_cast<Routine>(dlsym(handle, name));
    return routine != nullptr;
}

bool resolve_all(void *handle, sdl_library &sdl)
{
    return resolve(handle, "SDL_InitSubSystem", sdl.InitSubSystem) && resolve(handle, "SDL_SetHint", sdl.SetHint) &&
           resolve(handle, "SDL_GetError", sdl.GetError) &&
           resolve(handle, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
           resolve(handle, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
           resolve(handle, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
           resolve(handle, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
           resolve(handle, "SDL_LockAudioDevice", sdl.LockAudioDevice) &&
           resolve(handle, "SDL_UnlockAudioDevice", sdl.UnlockAudioDevice) &&
           resolve(handle, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
           resolve(handle, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus);
}

void keep_failure()
{
    const char *words = dlerror();
    std::snprintf(loader.failure, sizeof loader.failure, "%s could not be loaded: %s", loader.file,
                  words != nullptr ? words : "unknown error");
}

// The library is never closed: once the audio subsystem is started, SDL's threads run in it
// until the process exits.
void load()
{
    void *handle = dlopen(loader.file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr || !resolve_all(handle, loader.routines)) {
        keep_failure();
        return;
    }
    loader.loaded = true;
}

}   // namespace

const sdl_library *sdl_library_get()
{
    std::call_once(loader.once, load);
    return loader.loaded ? &loader.routines : nullptr;
}

const char *sdl_library_failure()
{
    return loader.failure;
}

void sdl_library_use_file(const char *file)
{
    loader.file = file;
}
