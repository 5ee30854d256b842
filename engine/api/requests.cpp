// engine/api/requests.cpp
#include "engine/api/requests.h"

#include <algorithm>

#include "engine/api/queries.h"
#include "engine/player/transport.h"
#include "engine/shared/shared_values.h"

namespace {

bool playing() { return playstatus() != 0; }

// Every seek request replaces the one pending, whichever form it took.
void ask_seek(int64_t offset, int32_t percent, int32_t ms = -1)
{
    put(shared.seek_ms, ms);
    put(shared.seek_percent, percent);
    put(shared.intseek, offset);
    // A seek wakes a playback thread that waits for the audio device, as the transport
    // requests do: a paused device would otherwise hold it until the resume.
    transport_wake();
}

}   // namespace

void request_pause() { request_setcontrolplayer(CONTROL_PAUSE); }
void request_resume() { request_setcontrolplayer(CONTROL_RUN); }
void request_close() { request_setcontrolplayer(CONTROL_CLOSE); }

int32_t request_setcontrolplayer(int32_t value)
{
    put(shared.controlplayer, value);
    transport_wake();
    return value;
}

int32_t request_seekfile(int32_t offset)
{
    ask_seek(offset, -1);
    return 0;
}

// The target is a share of the stream's whole size, which may lie past 2 GiB; the answer
// is the target as far as 32 bits hold it.
int32_t request_setpospor(int32_t percent)
{
    const int64_t total = playing() ? published.total_bytes.load(std::memory_order_relaxed) : 0;
    // Percentages outside 0 to 100 are clamped: a negative one would otherwise read as a huge
    // unsigned number and aim far past the end of the file.
    percent = std::clamp(percent, 0, 100);
    if (percent == 0 || percent == 1) {
        ask_seek(1, -1);   // byte 0 cannot be asked for: 0 means no seek pending
        return saturated(total);
    }
    if (playing() && total == 0) {
        // Asked right after the start: the size comes with the first frame.
        ask_seek(0, percent);
        return 0;
    }
    const auto target = static_cast<int64_t>(static_cast<double>(total) * 0.01 * percent);
    ask_seek(target, -1);
    return saturated(target);
}

int32_t request_seektime(int32_t ms)
{
    ms = std::max(ms, 0);
    ask_seek(0, -1, ms);
    return query_seek_target_ms(ms);
}

int32_t request_setvolume(int32_t percent)
{
    percent = std::clamp(percent, VOLUME_SILENT, VOLUME_FULL);
    put(shared.volume, percent);
    transport_wake();   // a run waiting for its device applies it there
    return percent;
}

int32_t request_setmute(int32_t muted)
{
    muted = muted != 0 ? 1 : 0;
    put(shared.muted, muted);
    transport_wake();
    return muted;
}
