// platform/sdl_library.cpp
// Opens SDL2 with dlopen once per process and looks up the routines of sdl_library.
#include "platform/sdl_library.h"

#include "platform/library_loader.h"

namespace {

// The file is not const, so sdl_library_use_file can point it at another file before the first
// load.
library_loader loader{.file = "libSDL2-2.0.so.0"};
sdl_library routines{};

bool resolve_all(void *handle)
{
    // This reference is the table in this namespace, so each lookup writes straight into the
    // routines that sdl_library_get hands out.
    sdl_library &sdl = routines;
    // Each symbol is named in full. The chain stops at the first symbol that is absent, so the
    // kept failure is about that symbol and the members after it stay null.
    return library_resolve(handle, "SDL_InitSubSystem", sdl.InitSubSystem) &&
           library_resolve(handle, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
           library_resolve(handle, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver) &&
           library_resolve(handle, "SDL_SetHint", sdl.SetHint) && library_resolve(handle, "SDL_GetError", sdl.GetError) &&
           library_resolve(handle, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
           library_resolve(handle, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
           library_resolve(handle, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
           library_resolve(handle, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
           library_resolve(handle, "SDL_LockAudioDevice", sdl.LockAudioDevice) &&
           library_resolve(handle, "SDL_UnlockAudioDevice", sdl.UnlockAudioDevice) &&
           library_resolve(handle, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
           library_resolve(handle, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus);
}

}   // namespace

const sdl_library *sdl_library_get()
{
    // After the first call, library_load answers from the kept result, so a library installed
    // later is not picked up.
    return library_load(loader, resolve_all) ? &routines : nullptr;
}

const char *sdl_library_failure()
{
    return loader.failure;
}

// Only the pointer is kept, so the caller's string must outlive every later load and failure
// message. After the first load, call_once never reopens, so a change here has no effect.
void sdl_library_use_file(const char *file)
{
    loader.file = file;
}
