// platform/library_loader.cpp
#include "platform/library_loader.h"

#include <cstdio>

namespace {

void keep_failure(library_loader &loader)
{
    // dlerror answers the last dl failure on this thread, whether it came from dlopen or from a
    // dlsym inside resolve_all.
    const char *words = dlerror();
    std::snprintf(loader.failure, sizeof loader.failure, "%s could not be loaded: %s", loader.file,
                  words != nullptr ? words : "unknown error");
}

}   // namespace

bool library_load(library_loader &loader, bool (*resolve_all)(void *handle))
{
    std::call_once(loader.once, [&loader, resolve_all] {
        void *handle = dlopen(loader.file, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr || !resolve_all(handle)) {
            keep_failure(loader);
            return;
        }
        loader.handle = handle;
    });
    // This is read outside call_once: once the flag is done, handle is never written again, so
    // every caller gets the first answer, true or false.
    return loader.handle != nullptr;
}
