// engine/shared/seek_map.cpp
#include "engine/shared/seek_map.h"

#include <algorithm>

#include "engine/shared/shared_values.h"

// Walks up to the last whole percent whose entry does not exceed the wanted byte count (share
// times 256), then interpolates toward the next entry, or toward 256 past percent 99. With
// toc[10]=20, toc[11]=30 and share 0.1, wanted is 25.6, so the walk stops at 10 and the answer is
// 10 + 5.6/10 = 10.56.
double toc_time_percent(const unsigned char toc[100], double byte_share)
{
    double wanted = byte_share * 256;
    int percent = 0;
    while (percent < 99 && toc[percent + 1] <= wanted)
        ++percent;
    double from = toc[percent];
    double to = percent < 99 ? toc[percent + 1] : 256;
    // Two equal neighbours give 0 rather than dividing by zero. The clamp keeps the answer within
    // that one percent.
    double within = to > from ? (wanted - from) / (to - from) : 0;
    return percent + std::clamp(within, 0.0, 1.0);
}

mad_timer_t seek_map_time(const seek_map &map, long long offset)
{
    // An unknown start (-1) counts from offset 0. An offset before the audio start answers zero
    // time.
    long long start = std::max(0LL, map.audio_start);
    auto into = static_cast<unsigned long>(std::max(0LL, offset - start));
    mad_timer_t time = mad_timer_zero;
    if (map.has_toc && map.total_ms > 0 && map.toc_bytes != 0) {
        // Capped at 1, so an offset past the bytes the table spans answers at most the full
        // length.
        double share = std::min(1.0, static_cast<double>(into) / map.toc_bytes);
        // For example, total_ms 200000 at 10.56 percent gives 21120 ms, set as 21 s plus 120/1000.
        auto ms = static_cast<unsigned long>(map.total_ms * toc_time_percent(map.toc, share) / 100);
        mad_timer_set(&time, ms / 1000, ms % 1000, 1000);
    } else if (map.bytes_per_second != 0) {
        // Without a table, time is bytes over rate: 160000 bytes at 16000 bytes per second is 10
        // s.
        mad_timer_set(&time, 0, into, map.bytes_per_second);
    }
    return time;
}

void seek_map_publish(const seek_map &map)
{
    published_seek_values &out = published.seek;
    out.audio_start.store(map.audio_start, std::memory_order_relaxed);
    out.toc_bytes.store(static_cast<int64_t>(map.toc_bytes), std::memory_order_relaxed);
    out.total_ms.store(map.total_ms, std::memory_order_relaxed);
    out.bytes_per_second.store(static_cast<int64_t>(map.bytes_per_second), std::memory_order_relaxed);
    for (int i = 0; i < 100; ++i)
        out.toc[i].store(map.toc[i], std::memory_order_relaxed);
    out.has_toc.store(map.has_toc, std::memory_order_relaxed);
}

seek_map seek_map_read()
{
    const published_seek_values &in = published.seek;
    seek_map map{};
    map.audio_start = in.audio_start.load(std::memory_order_relaxed);
    map.toc_bytes = static_cast<unsigned long>(in.toc_bytes.load(std::memory_order_relaxed));
    map.total_ms = static_cast<long>(in.total_ms.load(std::memory_order_relaxed));
    map.bytes_per_second = static_cast<unsigned long>(in.bytes_per_second.load(std::memory_order_relaxed));
    map.has_toc = in.has_toc.load(std::memory_order_relaxed);
    for (int i = 0; i < 100; ++i)
        map.toc[i] = in.toc[i].load(std::memory_order_relaxed);
    return map;
}

void seek_map_forget()
{
    // A map with no table and no rate makes seek_map_time answer zero for any offset.
    seek_map none{};
    none.audio_start = -1;
    seek_map_publish(none);
}
