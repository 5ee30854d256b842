// engine/api/exports.cpp
// The direct entry points. Each is a thin wrapper: code inside the engine calls the query_
// and playback_ routines, never these names, some of which (pause, stop) libc also has.
#include "engine/api/exports.h"

#include "engine/api/playback.h"
#include "engine/api/queries.h"
#include "engine/api/requests.h"
#include "platform/debug_channel.h"

#define DOVIV3_EXPORT __attribute__((visibility("default")))

extern "C" {

DOVIV3_EXPORT int32_t bclose() { request_close(); return 0; }
DOVIV3_EXPORT int32_t bitrate() { return query_bitrate(); }
DOVIV3_EXPORT int32_t bresume() { request_resume(); return 0; }
DOVIV3_EXPORT int32_t bstatus() { return query_bstatus(); }
DOVIV3_EXPORT int32_t getlengs() { return query_getlengs(); }
DOVIV3_EXPORT int32_t getlenmp3() { return query_getlenmp3(); }
DOVIV3_EXPORT int32_t getlenstring(char *buffer, int32_t) { return query_getlenstring(buffer); }
DOVIV3_EXPORT int32_t getsecpor() { return query_getsecpor(); }
DOVIV3_EXPORT int32_t gettimeplay(char *buffer, int32_t) { return query_gettimeplay(buffer); }
DOVIV3_EXPORT int32_t layer() { return query_layer(); }
DOVIV3_EXPORT int32_t mode() { return query_mode(); }
DOVIV3_EXPORT int32_t pause() { request_pause(); return 0; }
DOVIV3_EXPORT int32_t posicao() { return query_posicao(); }
DOVIV3_EXPORT int32_t samplerate() { return query_samplerate(); }
DOVIV3_EXPORT int32_t seconds() { return query_seconds(); }
DOVIV3_EXPORT int32_t seekfile(int32_t offset) { return request_seekfile(offset); }
DOVIV3_EXPORT int32_t segposicao() { return query_segposicao(); }
DOVIV3_EXPORT int32_t setcontrolplayer(int32_t value) { return request_setcontrolplayer(value); }
DOVIV3_EXPORT int32_t setpospor(int32_t percent) { return request_setpospor(percent); }
DOVIV3_EXPORT int32_t stop() { return 0; }
DOVIV3_EXPORT int32_t totalbytes() { return query_totalbytes(); }
DOVIV3_EXPORT int32_t vbr() { return query_vbr(); }
DOVIV3_EXPORT int32_t wavestate(int32_t) { return 0; }

DOVIV3_EXPORT int32_t test(const char *file, const char *first, const char *second,
                           const char *third, int32_t count)
{
    return playback_start(file, first, second, third, count);
}

}

// Load and unload notices on the debug channel. Linux has no per-thread notice for a
// library; the playback thread writes its own start and end lines.
__attribute__((constructor)) static void engine_attach()
{
    debug_line("DLL_PROCESS_ATTACH \n");
}

__attribute__((destructor)) static void engine_detach()
{
    debug_line("DLL_PROCESS_DETACH \n");
}
