// engine/api/shared_values.h
// The values the caller's thread and the playback thread share. Each is one atomic (of 32
// bits, but for one) written by one side only and read by the other; relaxed ordering is enough because no
// order between two different values is relied on.
#pragma once

#include <atomic>
#include <cstdint>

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

// How the last run ended, for the caller that started it ("bresult").
enum run_result {
    RUN_PLAYED = 0,      // audio was played, or the caller closed the run
    RUN_NO_AUDIO = 1,    // no audio could be decoded from the files
    RUN_NO_DEVICE = 2,   // the audio device could not be opened
    RUN_OUTPUT_FAILED = 3,   // the output could not be written (a write, flush, patch or close)
};

enum control_request {
    CONTROL_RUN = 0,     // any value other than pause and close lets the run go on
    CONTROL_PAUSE = 1,
    CONTROL_CLOSE = 2,
};

// Requests and state of the transport. Written by the caller unless it says otherwise.
struct shared_values {
    shared_int playstatus{0};        // 1 while a run is active (written by "test3" and the thread)
    shared_int controlplayer{0};     // a control_request; never reset by the engine
    shared_offset intseek{0};        // pending seek, byte offset; 0 none (cleared by the thread)
    shared_int seekadjust{0};        // a percentage seek was made since the last "test1"
    shared_int intwaveout{-1};       // audio device index for the next open; -1 system default
    shared_int namedeviceindex{0};   // device index for the next "getnamedevice2"
    shared_int follow_transport{0};  // the run honours pause and close (written by the thread)
    shared_int runresult{0};         // a run_result of the last run that ended (written by the
                                     // thread at its end; RUN_PLAYED from "test3" until then)
    shared_int runerrno{0};          // errno of the output failure of the last run that ended;
                                     // 0 none (written by the thread at its end, before runresult)
};

// Statistics the playback thread publishes once per frame; the queries read only these.
// They keep their values between runs.
struct published_values {
    shared_int intbitrate{0};              // kbit/s of the last played frame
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
    shared_int inttotal_bytes{0};          // audio stream bytes without tags, saturated
    std::atomic<int64_t> total_bytes{0};   // the same in full, for the length of a larger file
    shared_int intlayer{0};                // layer - 1
    shared_int intsamplerate{0};           // Hz
    shared_int intmode{0};                 // 0 single, 1 dual, 2 joint stereo, 3 stereo
    shared_int intposicao{0};              // input file offset after the last read, saturated
};

extern shared_values shared;
extern published_values published;
