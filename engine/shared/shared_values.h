// engine/shared/shared_values.h
// The values the caller's thread and the playback thread share. Each is one atomic (of 32
// bits, but for a few) written by one side only and read by the other. Relaxed ordering is
// enough for all but the run's state, which announces the values the run wrote before it
// ended and so is written with release and read with acquire.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/shared/engine_constants.h"

using shared_int = std::atomic<int32_t>;

inline int32_t get(const shared_int &value) { return value.load(std::memory_order_relaxed); }
inline void put(shared_int &value, int32_t v) { value.store(v, std::memory_order_relaxed); }

// A byte offset that may lie past 2 GiB.
using shared_offset = std::atomic<int64_t>;

inline int64_t get(const shared_offset &value) { return value.load(std::memory_order_relaxed); }
inline void put(shared_offset &value, int64_t v) { value.store(v, std::memory_order_relaxed); }

// A size or offset published in a 32-bit answer: one past 2 GiB answers the largest value
// instead of wrapping to a negative or small one.
inline int32_t saturated(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The latest run in one word, so that no reader sees one run's number with another run's
// status or outcome: bits 0 to 31 the run number (0 before the first run), bit 32 set while
// the run is active, bits 40 to 47 its outcome (a run_result) once it has ended.
struct run_state {
    int32_t id;
    bool active;
    int32_t outcome;
};

inline uint64_t run_pack(const run_state &run)
{
    return static_cast<uint32_t>(run.id) | (uint64_t{run.active} << 32) |
           (uint64_t{static_cast<uint8_t>(run.outcome)} << 40);
}

inline run_state run_unpack(uint64_t word)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(word)), ((word >> 32) & 1) != 0,
            static_cast<int32_t>((word >> 40) & 0xff)};
}

// Requests and state of the transport. Written by the caller unless it says otherwise.
struct shared_values {
    std::atomic<uint64_t> run{0};    // the latest run, packed as run_pack says: claimed by
                                     // "test3", ended by the thread (through run_read/run_publish)
    shared_int controlplayer{0};     // a control_request; never reset by the engine
    shared_offset intseek{0};        // pending seek, byte offset; 0 none (cleared by the thread
                                     // once the position it moved to is published)
    shared_int seek_percent{-1};     // a percentage seek asked before the run knew the stream's
                                     // size, kept for its first frame; -1 none (cleared there)
    shared_int seek_ms{-1};          // pending seek by time (ms, 0 or more); -1 none (cleared by
                                     // the thread once the position it moved to is published)
    shared_int intwaveout{-1};       // audio device index for the next run; -1 system default
    shared_int namedeviceindex{0};   // device index for the next "getnamedevice2"
    shared_int follow_transport{0};  // the run honours pause and close (written by the thread);
                                     // read by "bpaused"
    shared_int runresult{0};         // a run_result of the active run, written by its thread and
                                     // published with the run's end (RUN_PLAYED until then)
    shared_int runerrno{0};          // errno of the output failure of the last run that ended;
                                     // 0 none (written by the thread before the run's end)
    shared_int runwritten_ms{0};     // audio handed to the output by the last run that ended (ms,
                                     // at the output's rate; written by the thread before its end)
    shared_int volume{VOLUME_FULL};          // playback volume, percent of full amplitude (0 to 100); the
                                     // host's setting, kept across runs, never applied to a file
    shared_int muted{0};             // 1: playback silent, volume kept for the unmute
};

// The seek map of the file being played (engine/shared/seek_map.h), published by the playback
// thread once per frame.
struct published_seek_values {
    std::atomic<int64_t> audio_start{-1};
    std::atomic<int64_t> toc_bytes{0};
    std::atomic<int64_t> total_ms{0};
    std::atomic<int64_t> bytes_per_second{0};
    std::atomic<bool> has_toc{false};
    std::atomic<unsigned char> toc[100]{};
};

// Statistics the playback thread publishes once per frame; the queries read only these.
// They keep their values after a run has ended, and are cleared when the next run starts
// (published_forget), so that no answer of a run comes from the file before it.
struct published_values {
    shared_int intbitrate{0};              // kbit/s of the last played frame
    shared_int intavg_bitrate{0};          // kbit/s: the mean of the frames played on a VBR
                                           // stream, else the last frame's
    shared_int intnsecs{0};                // whole seconds decoded in this run
    shared_int intvbr_rate{0};
    shared_int intvbr_frames{0};
    shared_int intvbr{0};
    shared_int intmute_frame{0};
    shared_int interror_frame{0};
    shared_int intplay_framecount{0};
    shared_int intabsolute_framecount{0};
    shared_int intglobal_framecount{0};
    shared_int intplay_timer{0};           // whole seconds
    shared_int intabsolute_timer{0};       // whole seconds
    shared_int intglobal_timer{0};         // whole seconds
    shared_int inttotal_time{0};           // whole seconds from a Xing header; 0 none
    std::atomic<int64_t> total_ms{0};      // the length in ms: a Xing header's, or a count's
                                           // of the frames; 0 none
    shared_int stream_vbr{0};              // 1: a Xing header's length, or a count that met
                                           // more than one bitrate
    shared_int length_final{0};            // 1: no count of the frames runs any more
    shared_int inttotal_bytes{0};          // audio stream bytes without tags, saturated
    std::atomic<int64_t> total_bytes{0};   // the same in full, for the length of a larger file
    shared_int intlayer{0};                // layer - 1; -1 before the run's first frame
    shared_int intversion{0};              // MPEG version times 10 (10, 20, 25); 0 unknown
    shared_int intsamplerate{0};           // Hz
    shared_int intmode{0};                 // 0 single, 1 dual, 2 joint stereo, 3 stereo; -1
                                           // before the run's first frame
    std::atomic<int64_t> heard_ms{0};      // position heard (ms), moved by the seeks
    shared_int intposicao{0};              // input file offset after the last read, saturated
    std::atomic<int64_t> position{0};      // the same in full, for positions past 2 GiB
    published_seek_values seek;
};

extern shared_values shared;

// The latest run as its thread last published it: everything the run wrote before its end
// was published is visible to a caller that reads the end here.
inline run_state run_read() { return run_unpack(shared.run.load(std::memory_order_acquire)); }
inline void run_publish(const run_state &run) { shared.run.store(run_pack(run), std::memory_order_release); }
inline int32_t playstatus() { return run_read().active ? 1 : 0; }
extern published_values published;

// Caller's thread, as a run starts: clears the stream's answers and its seek map, so that
// from the run's start until its first frame every query answers 0 (layer and mode -1),
// never the previous file's values.
void published_forget();
