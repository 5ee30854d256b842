// engine/api/queries.cpp
#include "engine/api/queries.h"

#include <algorithm>
#include <cstdio>

#include "engine/shared/seek_map.h"
#include "engine/shared/shared_values.h"
#include "platform/waveout.h"

namespace {

bool playing() { return playstatus() != 0; }

int32_t while_playing(const shared_int &value) { return playing() ? get(value) : 0; }

// Bytes per millisecond of the last frame's bitrate (kbit/s / 8).
uint32_t bytes_per_ms() { return static_cast<uint32_t>(get(published.intbitrate)) / 8; }

// Hours that fit a text of size bytes: "h…h:mm:ss" and its zero leave size - 7 bytes for them.
uint32_t hours_that_fit(std::size_t size)
{
    uint32_t most = 0;
    for (std::size_t digits = 7; digits < size && most < UINT32_MAX / 3600; ++digits)
        most = most * 10 + 9;
    return most;
}

// Writes t seconds as "hh:mm:ss" into size bytes (TIME_TEXT_BYTES at least), the hours in
// full: "160:11:56" where the buffer holds it. Hours the buffer cannot hold are the most it
// can ("99:59:59" in 9 bytes): a length shown short reads as "at least", a wrapped one
// ("40:11:56") as a wrong length.
void format_time(char *buffer, std::size_t size, uint32_t t)
{
    const uint32_t most = hours_that_fit(size);
    if (t / 3600 > most)
        std::snprintf(buffer, size, "%02u:59:59", most);
    else
        std::snprintf(buffer, size, "%02u:%02u:%02u", t / 3600, (t / 60) % 60, t % 60);
}

// A caller's buffer of size bytes, or the contract of the commands without a size.
int32_t write_time(char *buffer, int32_t size, uint32_t t)
{
    if (buffer == nullptr || size < static_cast<int32_t>(TIME_TEXT_BYTES))
        return 0;
    format_time(buffer, static_cast<std::size_t>(size), t);
    return 15;
}

}   // namespace

int32_t query_bstatus() { return playstatus(); }
int32_t query_bresult() { return run_read().outcome; }
int32_t query_runid() { return run_read().id; }

int32_t query_runstatus(int32_t id)
{
    const run_state latest = run_read();
    return latest.id == id && latest.active ? 1 : 0;
}

int32_t query_runoutcome(int32_t id)
{
    const run_state latest = run_read();
    if (latest.id != id || id == 0)
        return RUN_REPLACED;
    return latest.active ? RUN_STILL_ACTIVE : latest.outcome;
}

int32_t query_bitrate() { return while_playing(published.intbitrate); }
int32_t query_avgbitrate() { return while_playing(published.intavg_bitrate); }
int32_t query_layer() { return while_playing(published.intlayer); }
int32_t query_mpegversion() { return while_playing(published.intversion); }
int32_t query_mode() { return get(published.intmode); }
int32_t query_samplerate() { return while_playing(published.intsamplerate); }
int32_t query_totalbytes() { return while_playing(published.inttotal_bytes); }
int32_t query_posicao() { return while_playing(published.intposicao); }

// A Xing length shorter than a second is a length too.
int32_t query_vbr() { return while_playing(published.stream_vbr); }
int32_t query_getlenfinal() { return while_playing(published.length_final); }

// From the full offset: the 32-bit one stops at 2 GiB, and the seconds would stop with it.
int32_t query_segposicao()
{
    const int64_t position = published.position.load(std::memory_order_relaxed);
    uint32_t per_ms = bytes_per_ms();
    if (!playing() || position <= 0 || per_ms == 0)
        return 0;
    return saturated(position / per_ms / 1000);
}

// The length comes from the stream's full size: past 2 GiB the published byte count stops
// at its largest value, and the length in ms stops there too rather than wrap.
int32_t query_getlenmp3()
{
    int64_t total = published.total_bytes.load(std::memory_order_relaxed);
    if (!playing() || total <= 0 || get(published.intbitrate) == 0)
        return 0;
    // To the millisecond, not the whole seconds of inttotal_time. A Xing frame count may
    // claim years.
    if (int64_t total_ms = published.total_ms.load(std::memory_order_relaxed); total_ms != 0)
        return saturated(std::max<int64_t>(total_ms, 0));
    uint32_t per_ms = bytes_per_ms();
    return per_ms == 0 ? 0 : saturated(total / per_ms);
}

int32_t query_getlengs() { return query_getlenmp3() / 1000; }

// The playback thread publishes the position being heard, moved by every seek, so the
// answer needs no correction after one. A seek not performed yet (one of a burst that waits
// for the last, or one by time asked before the first frame) answers its target already,
// as the playback thread will reach it.
int32_t query_seconds()
{
    if (!playing())
        return 0;
    if (int32_t ms = get(shared.seek_ms); ms >= 0)
        return query_seek_target_ms(ms) / 1000;
    if (int64_t target = get(shared.intseek); target > 0) {
        long seconds = mad_timer_count(seek_map_time(seek_map_read(), target), MAD_UNITS_SECONDS);
        return saturated(std::max(0L, seconds));
    }
    return get(published.intnsecs);
}

int32_t query_getposms()
{
    if (!playing())
        return 0;
    if (int32_t ms = get(shared.seek_ms); ms >= 0)
        return query_seek_target_ms(ms);
    if (int64_t target = get(shared.intseek); target > 0) {
        long ms = mad_timer_count(seek_map_time(seek_map_read(), target), MAD_UNITS_MILLISECONDS);
        return saturated(std::max(0L, ms));
    }
    return saturated(published.heard_ms.load(std::memory_order_relaxed));
}

// The length in ms is the one getlenmp3 answers: a header's that the file bears out, the count
// of the frames once it is done, else the bytes over the bitrate.
int32_t query_getlenms() { return query_getlenmp3(); }

int32_t query_seek_target_ms(int32_t ms)
{
    const int32_t length = query_getlenmp3();
    return length > 0 ? std::min(ms, length) : ms;
}

int32_t query_bpaused()
{
    return playing() && get(shared.follow_transport) && get(shared.controlplayer) == CONTROL_PAUSE ? 1 : 0;
}

int32_t query_getsecpor()
{
    int32_t length = query_getlengs();
    if (length == 0)
        return 0;
    auto played = static_cast<uint32_t>(query_seconds());
    double percent = 100.0 / length * played;
    return percent > 100 ? 100 : static_cast<int32_t>(percent);
}

int32_t query_gettimeplay(char *buffer, int32_t size)
{
    return write_time(buffer, size, static_cast<uint32_t>(query_seconds()));
}

int32_t query_getlenstring(char *buffer, int32_t size)
{
    return write_time(buffer, size, static_cast<uint32_t>(query_getlenmp3()) / 1000);
}

int32_t query_device_name(char *buffer)
{
    if (buffer == nullptr)
        return 0;
    waveout_caps caps{};
    if (waveout_get_caps(get(shared.namedeviceindex), caps) != 0)
        caps.name[0] = '\0';   // an unknown device answers an empty name
    std::snprintf(buffer, WAVEOUT_NAME_SIZE, "%s", caps.name);
    return 1;
}

int32_t query_device_count()
{
    return waveout_device_count();
}

int32_t query_no_device_reason(char *buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    // The layer keeps the reasons of the last attempt on this thread: count first.
    if (waveout_device_count() == 0)
        waveout_error_text(WAVEOUT_NO_AUDIO, buffer, static_cast<std::size_t>(size));
    return 1;
}
