// engine/api/queries.cpp
#include "engine/api/queries.h"

#include <algorithm>
#include <cstdio>

#include "engine/api/shared_values.h"
#include "engine/output/output.h"
#include "platform/waveout.h"

namespace {

// The private memory of the seconds query; touched only by the caller's thread.
struct seconds_memory {
    int32_t lastposseconds;
    int32_t secondsoffset;
};

seconds_memory memory;

bool playing() { return get(shared.playstatus) != 0; }

int32_t while_playing(const shared_int &value) { return playing() ? get(value) : 0; }

// Bytes per millisecond of the last frame's bitrate (kbit/s / 8).
uint32_t bytes_per_ms() { return static_cast<uint32_t>(get(published.intbitrate)) / 8; }

void format_time(char *buffer, uint32_t t)
{
    // Every field is two digits once reduced modulo 60, so the text is always 8 characters.
    std::snprintf(buffer, 9, "%02u:%02u:%02u", (t / 3600) % 60, (t / 60) % 60, t % 60);
}

}   // namespace

void query_pause() { query_setcontrolplayer(CONTROL_PAUSE); }
void query_resume() { query_setcontrolplayer(CONTROL_RUN); }
void query_close() { query_setcontrolplayer(CONTROL_CLOSE); }

int32_t query_setcontrolplayer(int32_t value)
{
    put(shared.controlplayer, value);
    waveout_transport_changed();
    return value;
}

int32_t query_seekfile(int32_t offset)
{
    put(shared.intseek, offset);
    return 0;
}

int32_t query_setpospor(int32_t percent)
{
    int32_t total = while_playing(published.inttotal_bytes);
    put(shared.seekadjust, 1);
    // Percentages outside 0 to 100 are clamped: a negative one would otherwise read as a huge
    // unsigned number and aim far past the end of the file.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    if (percent == 0 || percent == 1) {
        put(shared.intseek, 1);   // byte 0 cannot be asked for: 0 means no seek pending
        return total;
    }
    auto target = static_cast<int32_t>(total * 0.01 * static_cast<uint32_t>(percent));
    put(shared.intseek, target);
    return target;
}

int32_t query_bstatus() { return get(shared.playstatus); }
int32_t query_bitrate() { return while_playing(published.intbitrate); }
int32_t query_layer() { return while_playing(published.intlayer); }
int32_t query_mode() { return get(published.intmode); }
int32_t query_samplerate() { return while_playing(published.intsamplerate); }
int32_t query_totalbytes() { return while_playing(published.inttotal_bytes); }
int32_t query_posicao() { return while_playing(published.intposicao); }

int32_t query_vbr() { return playing() && get(published.inttotal_time) != 0 ? 1 : 0; }

int32_t query_segposicao()
{
    auto position = static_cast<uint32_t>(get(published.intposicao));
    uint32_t per_ms = bytes_per_ms();
    if (!playing() || position == 0 || per_ms == 0)
        return 0;
    return static_cast<int32_t>(position / per_ms / 1000);
}

int32_t query_getlenmp3()
{
    auto total = static_cast<uint32_t>(get(published.inttotal_bytes));
    if (!playing() || total == 0 || get(published.intbitrate) == 0)
        return 0;
    // A Xing frame count may claim years: the length in ms stops at the largest answer.
    if (int32_t total_time = get(published.inttotal_time); total_time != 0)
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{total_time} * 1000, 0, INT32_MAX));
    uint32_t per_ms = bytes_per_ms();
    return per_ms == 0 ? 0 : static_cast<int32_t>(total / per_ms);
}

int32_t query_getlengs() { return query_getlenmp3() / 1000; }

int32_t query_seconds()
{
    if (!playing())
        return 0;
    int32_t decoded = get(published.intnsecs);
    if (get(shared.seekadjust) == 0 || query_vbr() == 1 || get(published.inttotal_bytes) < 500000)
        return decoded;
    // After a percentage seek the decode time no longer tells where the file is playing;
    // re-anchor it to the byte position each time that moves to a new second.
    int32_t position = query_segposicao();
    if (position != memory.lastposseconds) {
        auto n = static_cast<uint32_t>(decoded);
        auto p = static_cast<uint32_t>(position);
        if (n > p) {
            memory.secondsoffset = decoded - position + 1;
            memory.lastposseconds = position;
        } else if (n < p) {
            memory.secondsoffset = decoded - position;
            memory.lastposseconds = position;
        }
    }
    int32_t answer = decoded - memory.secondsoffset - 2;
    return answer < 0 ? 0 : answer;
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

int32_t query_gettimeplay(char *buffer)
{
    if (buffer == nullptr)
        return 0;
    format_time(buffer, static_cast<uint32_t>(query_seconds()));
    return 15;
}

int32_t query_getlenstring(char *buffer)
{
    if (buffer == nullptr)
        return 0;
    format_time(buffer, static_cast<uint32_t>(query_getlenmp3()) / 1000);
    return 15;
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
