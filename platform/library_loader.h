// platform/library_loader.h
// A library opened with dlopen on first use, once per process, and kept until exit: the
// sound systems' client libraries start threads of their own that outlive any device.
#pragma once

#include <dlfcn.h>

#include <mutex>

struct library_loader {
    const char *file;            // the runtime's name, as the library's own packages install it
    std::once_flag once{};
    void *handle = nullptr;      // set once the library and every routine were found
    char failure[384] = "";      // "<file> could not be loaded: <the loader's words>"
};

// Looks up one routine into its typed pointer. False when the library lacks it.
template <typename Routine>
bool library_resolve(void *handle, const char *name, Routine &routine)
{
    routine = reinterpret_cast<Routine>(dlsym(handle, name));
    return routine != nullptr;
}

// Opens loader.file on the first call from any thread and runs resolve_all on it; the first
// answer stands for the life of the process. True when loaded; otherwise the failure is kept.
bool library_load(library_loader &loader, bool (*resolve_all)(void *handle));
