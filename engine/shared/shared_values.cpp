// engine/shared/shared_values.cpp
#include "engine/shared/shared_values.h"

// The single instances that both threads reach through the extern declarations.
shared_values shared;
published_values published;

#include "engine/shared/seek_map.h"

void published_forget()
{
    // Only the values listed here are cleared. A new statistic added to published_values must be
    // added here too, or it answers the previous file's value until the first frame.
    for (shared_int *value : {&published.intbitrate, &published.intavg_bitrate, &published.intnsecs,
                              &published.intvbr_rate, &published.intvbr_frames, &published.intvbr,
                              &published.intmute_frame, &published.interror_frame,
                              &published.intplay_framecount, &published.intabsolute_framecount,
                              &published.intglobal_framecount, &published.intplay_timer,
                              &published.intabsolute_timer, &published.intglobal_timer,
                              &published.inttotal_time, &published.inttotal_bytes,
                              &published.intversion, &published.intsamplerate, &published.intposicao,
                              &published.stream_vbr, &published.length_final})
        put(*value, 0);
    // 0 is a layer (I) and a mode (single channel): none is known yet.
    put(published.intlayer, -1);
    put(published.intmode, -1);
    // The full-width copies are cleared as well, so they agree with their saturated 32-bit
    // counterparts.
    for (std::atomic<int64_t> *value : {&published.total_bytes, &published.position, &published.heard_ms,
                                        &published.total_ms})
        value->store(0, std::memory_order_relaxed);
    // Publishes a map with an unknown start and no table or rate, so a seek target computed before
    // the first frame is zero.
    seek_map_forget();
}
