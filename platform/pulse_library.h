// platform/pulse_library.h
// The PulseAudio client library, loaded on first use like SDL (platform/sdl_library.h): only
// its headers are used at build time. PipeWire's pipewire-pulse serves the same protocol.
#pragma once

#include <pulse/pulseaudio.h>

// The routines the PulseAudio backend calls, named as in libpulse without the prefix "pa_".
struct pulse_library {
    decltype(&pa_threaded_mainloop_new) threaded_mainloop_new;
    decltype(&pa_threaded_mainloop_free) threaded_mainloop_free;
    decltype(&pa_threaded_mainloop_start) threaded_mainloop_start;
    decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop;
    decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock;
    decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
    decltype(&pa_threaded_mainloop_wait) threaded_mainloop_wait;
    decltype(&pa_threaded_mainloop_signal) threaded_mainloop_signal;
    decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_set_state_callback) context_set_state_callback;
    decltype(&pa_context_errno) context_errno;
    decltype(&pa_context_get_sink_info_list) context_get_sink_info_list;
    decltype(&pa_strerror) strerror;
    decltype(&pa_operation_unref) operation_unref;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_stream_new) stream_new;
    decltype(&pa_stream_unref) stream_unref;
    decltype(&pa_stream_connect_playback) stream_connect_playback;
    decltype(&pa_stream_disconnect) stream_disconnect;
    decltype(&pa_stream_get_state) stream_get_state;
    decltype(&pa_stream_set_state_callback) stream_set_state_callback;
    decltype(&pa_stream_set_write_callback) stream_set_write_callback;
    decltype(&pa_stream_writable_size) stream_writable_size;
    decltype(&pa_stream_begin_write) stream_begin_write;
    decltype(&pa_stream_cancel_write) stream_cancel_write;
    decltype(&pa_stream_write) stream_write;
    decltype(&pa_stream_cork) stream_cork;
    decltype(&pa_stream_flush) stream_flush;
    decltype(&pa_stream_drain) stream_drain;
    decltype(&pa_stream_get_latency) stream_get_latency;
};

// The process's libpulse, loaded by the first call from any thread and kept until exit.
// nullptr when the library or one of its routines is missing; the first answer stands.
const pulse_library *pulse_library_get();

// Why pulse_library_get answered nullptr.
const char *pulse_library_failure();
