// platform/pulse_library.cpp
// Opens libpulse with dlopen once per process and looks up the routines of pulse_library.
#include "platform/pulse_library.h"

#include "platform/library_loader.h"

namespace {

library_loader loader{.file = "libpulse.so.0"};
// Filled in by resolve_all, but handed out by pulse_library_get only after every lookup succeeded,
// so a caller never receives a table with null routines.
pulse_library routines{};

// Pastes the member name after the prefix: RESOLVE(stream_write) looks up "pa_stream_write" into
// routines.stream_write, so the symbol name and the member cannot drift apart.
#define RESOLVE(name) library_resolve(handle, "pa_" #name, routines.name)

// The && chain stops at the first routine the library lacks, so the kept failure holds the
// loader's words on that lookup, and the members after it stay null.
bool resolve_all(void *handle)
{
    return RESOLVE(threaded_mainloop_new) && RESOLVE(threaded_mainloop_free) && RESOLVE(threaded_mainloop_start) &&
           RESOLVE(threaded_mainloop_stop) && RESOLVE(threaded_mainloop_lock) && RESOLVE(threaded_mainloop_unlock) &&
           RESOLVE(threaded_mainloop_wait) && RESOLVE(threaded_mainloop_signal) &&
           RESOLVE(threaded_mainloop_get_api) && RESOLVE(context_new) && RESOLVE(context_unref) &&
           RESOLVE(context_connect) && RESOLVE(context_disconnect) && RESOLVE(context_get_state) &&
           RESOLVE(context_set_state_callback) && RESOLVE(context_errno) && RESOLVE(context_get_sink_info_list) &&
           RESOLVE(strerror) && RESOLVE(operation_unref) && RESOLVE(operation_get_state) && RESOLVE(stream_new) &&
           RESOLVE(stream_unref) && RESOLVE(stream_connect_playback) && RESOLVE(stream_disconnect) &&
           RESOLVE(stream_get_state) && RESOLVE(stream_set_state_callback) && RESOLVE(stream_set_write_callback) &&
           RESOLVE(stream_writable_size) && RESOLVE(stream_begin_write) && RESOLVE(stream_cancel_write) &&
           RESOLVE(stream_write) && RESOLVE(stream_cork) && RESOLVE(stream_flush) && RESOLVE(stream_drain) &&
           RESOLVE(stream_get_latency);
}

#undef RESOLVE

}   // namespace

// Each call goes through library_load, which after the first call answers from the kept handle and
// never tries to load again.
const pulse_library *pulse_library_get()
{
    return library_load(loader, resolve_all) ? &routines : nullptr;
}

// The text is empty before any load and after a successful one, and it lives in the loader for the
// life of the process.
const char *pulse_library_failure()
{
    return loader.failure;
}
