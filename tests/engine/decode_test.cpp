// tests/engine/decode_test.cpp
// Whole runs through interface1 on the null output: what the engine publishes about each
// fixture, the transport requests, seeks, and bad input.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/run_holder.h"

namespace {

using namespace std::chrono_literals;

// What a run published about its last file, asked while the run is held.
struct published {
    int32_t layer, samplerate, mode, bitrate, seconds, totalbytes, posicao, vbr, lenmp3;
    int32_t mpegversion, lenms, avgbitrate, posms;
};

published decode_and_ask(const std::string &file)
{
    run_holder hold;
    EXPECT_EQ(engine_start({file, "-onull:", hold.fifo}), 1);
    EXPECT_TRUE(hold.wait_until_held());
    published p{engine_call("layer"),   engine_call("samplerate"), engine_call("mode"),
                engine_call("bitrate"), engine_call("seconds"),    engine_call("totalbytes"),
                engine_call("posicao"), engine_call("vbr"),        engine_call("getlenmp3"),
                engine_call("mpegversion"), engine_call("getlenms"), engine_call("avgbitrate"),
                engine_call("getposms")};
    hold.release();
    EXPECT_TRUE(engine_wait_idle());
    return p;
}

// MPEG version times 10, which the sample rate decides: each version has rates of its own.
int32_t mpeg_version_of(const fixture_info &info)
{
    if (info.samplerate >= 32000)
        return 10;
    return info.samplerate >= 16000 ? 20 : 25;
}

// Audio stream bytes: the file less its leading tag and its Xing frame. An ID3v1 tag at the
// end is met only after the last frame, and no frame follows to publish the smaller count.
int32_t expected_total_bytes(const fixture_info &info, const std::vector<unsigned char> &bytes)
{
    auto total = static_cast<int32_t>(bytes.size()) - info.tag_bytes;
    if (info.vbr)
        total -= static_cast<int32_t>(mpeg_frame_length(bytes, info.tag_bytes));
    return total;
}

std::string run_capturing_stderr(const std::vector<std::string> &strings)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start(strings), 1);
    EXPECT_TRUE(engine_wait_idle());
    return testing::internal::GetCapturedStderr();
}

}   // namespace

TEST(Decode, PublishedValuesMatchEveryFixture)
{
    auto manifest = fixture_manifest();
    ASSERT_GE(manifest.size(), 10u);
    for (const fixture_info &info : manifest) {
        SCOPED_TRACE(info.file);
        std::string path = fixture_path(info.file);
        auto bytes = read_file(path);
        published p = decode_and_ask(path);
        EXPECT_EQ(p.layer, info.layer - 1);
        EXPECT_EQ(p.samplerate, info.samplerate);
        EXPECT_EQ(p.mode, info.mode);
        EXPECT_EQ(p.bitrate, info.bitrate);
        EXPECT_EQ(p.seconds, info.seconds);
        EXPECT_EQ(p.totalbytes, expected_total_bytes(info, bytes));
        EXPECT_EQ(p.posicao, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(p.vbr, info.vbr);
        EXPECT_EQ(p.mpegversion, mpeg_version_of(info));
        int samples = info.layer == 1 ? 384 : (info.layer == 3 && info.samplerate < 32000 ? 576 : 1152);
        const int32_t audio_ms = static_cast<int32_t>(int64_t{info.frames} * samples * 1000 / info.samplerate);
        if (info.vbr) {
            // The Xing length: frames × samples per frame / rate, to the millisecond.
            EXPECT_EQ(p.lenmp3, audio_ms);
            EXPECT_EQ(p.lenms, audio_ms);
        } else {
            // Bytes over the bitrate until the count of the frames is done, then the count:
            // off by less than one frame's time.
            EXPECT_NEAR(p.lenms, audio_ms, samples * 1000 / info.samplerate);
            EXPECT_EQ(p.avgbitrate, info.bitrate);
        }
        // Every frame was heard on the null output: the position is the end.
        EXPECT_NEAR(p.posms, audio_ms, 1);
    }
}

// Every answer about the stream is the run's own from its start: a run that has not reached
// its first frame (held at a pipe) answers nothing of the file played before it.
TEST(Decode, ARunAnswersNothingOfThePreviousFileBeforeItsFirstFrame)
{
    ASSERT_EQ(engine_start({fixture_path("l3_mpeg2_24k_joint.mp3"), "-onull:"}), 1);
    ASSERT_TRUE(engine_wait_idle());
    ASSERT_EQ(engine_call("mode"), 2);   // the last file's mode stays while idle
    run_holder hold;
    ASSERT_EQ(engine_start({hold.fifo, "-onull:"}), 1);
    ASSERT_TRUE(hold.wait_until_held());
    struct row {
        const char *command;
        int32_t expected;
    };
    const row rows[] = {
        {"bitrate", 0}, {"avgbitrate", 0}, {"layer", -1}, {"mode", -1}, {"mpegversion", 0},
        {"samplerate", 0}, {"vbr", 0}, {"seconds", 0}, {"getposms", 0}, {"segposicao", 0},
        {"posicao", 0}, {"totalbytes", 0}, {"getlenmp3", 0}, {"getlenms", 0}, {"getlengs", 0},
        {"getsecpor", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(engine_call(r.command), r.expected);
    }
    hold.release();
    EXPECT_TRUE(engine_wait_idle());
}

TEST(Decode, LayerOneStreams)
{
    scratch_dir dir;
    struct row {
        const char *name;
        layer1_params params;
        int32_t mode;
    };
    const row rows[] = {
        {"48 kHz stereo 384k", {48000, 384, layer1_mode::stereo, 0, false, 250}, 3},
        {"32 kHz mono with CRC", {32000, 192, layer1_mode::single_channel, 0, true, 250}, 0},
        {"44.1 kHz joint stereo", {44100, 256, layer1_mode::joint_stereo, 2, false, 250}, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir.file("layer1.mp1");
        write_file(path, layer1_make_stream(r.params));
        published p = decode_and_ask(path);
        EXPECT_EQ(p.layer, 0);
        EXPECT_EQ(p.samplerate, static_cast<int32_t>(r.params.samplerate));
        EXPECT_EQ(p.mode, r.mode);
        EXPECT_EQ(p.bitrate, static_cast<int32_t>(r.params.bitrate_kbps));
        EXPECT_EQ(p.seconds, static_cast<int32_t>(r.params.frames * 384 / r.params.samplerate));
    }
}

// A file past 2 GiB (real frames, then a sparse hole) answers the largest byte count rather
// than a wrapped one, and a length from its whole size, itself stopping at the largest
// value. The run is held paused at its first frame, before the hole is read.
TEST(Decode, FilesPastTwoGiB)
{
    scratch_dir dir;
    struct row {
        const char *name;
        off_t size;
        int32_t lenmp3;   // ms at 128 kbit/s: 16 bytes a millisecond
    };
    const row rows[] = {
        {"2.5 GB", 2'500'000'000, 156'250'000},
        {"4.3 GB", 4'300'000'000, 268'750'000},
        {"40 GB", 40'000'000'000, INT32_MAX},
    };
    auto frames = read_file(fixture_path("l2_128k_44k_stereo.mp2"));
    frames.resize(20 * 417);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir.file("large.mp2");
        write_file(path, frames);
        ASSERT_EQ(truncate(path.c_str(), r.size), 0);
        ASSERT_EQ(engine_start({path, "--tty-control", "-onull:"}, 1), 1);
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (engine_call("getlenmp3") != r.lenmp3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(engine_call("getlenmp3"), r.lenmp3);
        EXPECT_EQ(engine_call("totalbytes"), INT32_MAX);
        // Held at its first frames: one buffer of 40000 bytes read, 2.5 s at 16000 bytes a second.
        EXPECT_EQ(engine_call("posicao"), 40000);
        EXPECT_EQ(engine_call("segposicao"), 2);
        EXPECT_EQ(engine_call("bitrate"), 128);
        // A percentage seek aims at a share of the whole size; the heard position follows
        // it at 16000 bytes a second.
        const int64_t target = static_cast<int64_t>(r.size) * 60 / 100;
        EXPECT_EQ(engine_call("setpospor", intptr_t{60}), static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX)));
        // The position answers the target at once; the reading moves there when the run
        // performs the seek.
        deadline = std::chrono::steady_clock::now() + 5s;
        while (engine_call("segposicao") < target / 16000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_NEAR(engine_call("seconds"), target / 16000, 1);
        // The reading goes on through the rest of the file from the target. The seconds the
        // read position gives come from the whole offset; the 32-bit offset stops at its
        // largest value past 2 GiB.
        const int32_t read_seconds = engine_call("segposicao");
        EXPECT_GE(read_seconds, target / 16000);
        EXPECT_LE(read_seconds, r.size / 16000);
        if (target > INT32_MAX) {
            EXPECT_EQ(engine_call("posicao"), INT32_MAX);
        } else {
            EXPECT_GE(engine_call("posicao"), target);
        }
        engine_call("bclose");
        EXPECT_TRUE(engine_wait_idle());
        engine_call("setcontrolplayer", intptr_t{0});
    }
}

TEST(Decode, PauseHoldsTheRunAndResumeLetsItGoOn)
{
    // One run first, so a frame has been played since load and the pause takes hold at once.
    decode_and_ask(fixture_path("l3_mpeg2_22k_mono.mp3"));
    run_holder hold;
    ASSERT_EQ(engine_start({fixture_path("l3_cbr128_44k_stereo.mp3"), "--tty-control", "-onull:", hold.fifo},
                           1), 1);
    std::this_thread::sleep_for(300ms);
    int32_t position = engine_call("posicao");
    int32_t decoded = engine_call("seconds");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(engine_call("bstatus"), 1);
    EXPECT_EQ(engine_call("posicao"), position);
    EXPECT_EQ(engine_call("seconds"), decoded);
    EXPECT_EQ(decoded, 0);
    EXPECT_EQ(engine_call("samplerate"), 44100);

    engine_call("bresume");
    ASSERT_TRUE(hold.wait_until_held());
    EXPECT_EQ(engine_call("seconds"), 3);   // the whole file was decoded after the resume
    hold.release();
    EXPECT_TRUE(engine_wait_idle());
}

// Feeds a stream into the held pipe without end, so the run keeps decoding until closed.
struct endless_feed {
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit endless_feed(int writer)
    {
        std::signal(SIGPIPE, SIG_IGN);   // the run closes the pipe when it ends
        thread = std::thread([this, writer] {
            auto stream = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
            std::size_t at = 0;
            while (!stop) {
                ssize_t written = write(writer, stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
                if (written > 0)
                    at = (at + written) % stream.size();
                else if (errno == EPIPE)
                    break;
                else
                    std::this_thread::sleep_for(2ms);
            }
        });
    }
    ~endless_feed()
    {
        stop = true;
        thread.join();
    }
};

TEST(Decode, CloseEndsARunPromptlyAlsoWhilePaused)
{
    for (int32_t control : {1, 0}) {
        SCOPED_TRACE(control == 1 ? "paused" : "running");
        run_holder hold;
        std::unique_ptr<endless_feed> feed;
        std::string file = control == 1 ? fixture_path("l3_cbr128_44k_stereo.mp3") : hold.fifo;
        ASSERT_EQ(engine_start({file, "--tty-control", "-onull:"}, control), 1);
        if (control == 0) {
            ASSERT_TRUE(hold.wait_until_held());
            feed = std::make_unique<endless_feed>(hold.writer);
        }
        // Paused at the first frame, or really decoding, before the close is asked.
        if (control == 1)
            ASSERT_TRUE(engine_wait_for("bpaused", 1, 2s));
        else
            ASSERT_TRUE(engine_wait_for("seconds", 1, 5s));
        ASSERT_EQ(engine_call("bstatus"), 1);
        auto asked = std::chrono::steady_clock::now();
        engine_call("bclose");
        // A paused run sleeps in 100 ms steps; allow as much again for a loaded machine.
        EXPECT_TRUE(engine_wait_idle(200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
        feed.reset();
        engine_call("setcontrolplayer", intptr_t{0});
    }
}

// A negative start time plays silence before the file, with no frame for the control filter
// to see a close request at: a lead-in of a thousand hours still ends at once on close.
TEST(Decode, CloseEndsALongLeadIn)
{
    ASSERT_EQ(engine_start({fixture_path("l3_cbr128_44k_stereo.mp3"), "--tty-control", "-onull:",
                            "--start=-1000:00:00"}),
              1);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(engine_call("bstatus"), 1);
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle(200ms));
    engine_call("setcontrolplayer", intptr_t{0});
}

// A seek by time counts the frames' headers up to the time asked; in a file of 2 GiB of
// 32-byte frames (67 million of them, 149 hours) that is seconds of reading. A close asked
// meanwhile ends the count and the run at once, as it ends a pause.
TEST(Decode, CloseEndsASeekByTimesFrameCount)
{
    scratch_dir dir;
    const std::string path = dir.file("long.mp1");
    {
        // Layer I, 32 kbit/s, 48 kHz, mono, no CRC: 32 bytes, every allocation 0 (silence).
        std::vector<unsigned char> frame = {0xff, 0xff, 0x14, 0xc0};
        frame.resize(32);
        std::vector<unsigned char> chunk;
        for (int i = 0; i < 32768; ++i)
            chunk.insert(chunk.end(), frame.begin(), frame.end());
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
        ASSERT_EQ(std::fclose(file), 0);
    }
    ASSERT_EQ(engine_start({path, "--tty-control", "-onull:"}, 1), 1);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (engine_call("bitrate") != 32 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(engine_call("bitrate"), 32) << "held at its first frame";
    engine_call("seektime", intptr_t{INT32_MAX});
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle(200ms));
    engine_call("setcontrolplayer", intptr_t{0});
    EXPECT_TRUE(engine_wait_idle());
}

// A seek asked for before a run is performed at its first frame, at once: the whole file from
// that offset on is decoded. (The collapsing of a burst of seeks is heard in playback_test.)
TEST(Decode, SeekBeforeTheRunIsPerformedAtItsFirstRead)
{
    const std::string file = fixture_path("l3_cbr128_44k_stereo.mp3");   // 16000 bytes a second
    run_holder hold;
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle());
    engine_call("seekfile", 16000);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(engine_start({file, "-onull:", hold.fifo}), 1);
    ASSERT_TRUE(hold.wait_until_held());
    // Not held back by a settling wait (it used to be half a second); generous for a loaded
    // sanitizer build.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
    // Performed at the first frame, where the bitrate maps the target to 1 s: the file is
    // heard from there to its end, 3.03 s.
    EXPECT_EQ(engine_call("seconds"), 3);
    hold.release();
    EXPECT_TRUE(engine_wait_idle());
}

TEST(Decode, SeekPastTheEndEndsTheFileNormally)
{
    run_holder hold;
    engine_call("bclose");
    ASSERT_TRUE(engine_wait_idle());
    engine_call("seekfile", 10000000);
    ASSERT_EQ(engine_start({fixture_path("l3_cbr128_44k_stereo.mp3"), "-onull:", hold.fifo}), 1);
    ASSERT_TRUE(hold.wait_until_held());
    EXPECT_EQ(engine_call("seconds"), 10000000 / 16000) << "the position moved to the target's time";
    EXPECT_EQ(engine_call("posicao"), 10000000);
    hold.release();
    EXPECT_TRUE(engine_wait_idle());
}

TEST(Decode, BadInputEndsTheRunWithOneReport)
{
    scratch_dir dir;
    write_file(dir.file("empty.mp3"), {});
    std::vector<unsigned char> noise(200 * 1024);
    std::mt19937 random(7);
    for (auto &byte : noise)
        byte = static_cast<unsigned char>(random() & 0xFE);   // no 0xFF: no false sync words
    write_file(dir.file("noise.mp3"), noise);
    std::filesystem::create_directory(dir.file("folder.mp3"));

    struct row {
        const char *name;
        std::string file;
        std::string report;   // the one line the run reports
    };
    const row rows[] = {
        {"missing file", dir.file("missing.mp3"), "input: " + dir.file("missing.mp3") + ": No such file or directory"},
        {"folder", dir.file("folder.mp3"), "input: read: Is a directory"},
        {"empty file", dir.file("empty.mp3"), ""},
        {"random bytes", dir.file("noise.mp3"), "error: frame 0: lost synchronization"},
        {"standard input", "-", "input: stdin: is a tty"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string diagnostics = run_capturing_stderr({"-q", "-onull:", "--", r.file});
        if (r.report.empty()) {
            EXPECT_EQ(count_lines_starting(diagnostics, "error:") + count_lines_starting(diagnostics, "input:"), 0)
                << diagnostics;
        } else {
            EXPECT_NE(diagnostics.find(r.report + "\n"), std::string::npos) << diagnostics;
            EXPECT_EQ(count_lines_starting(diagnostics, r.report.substr(0, r.report.find(':') + 1)), 1)
                << diagnostics;
        }
        EXPECT_EQ(engine_call("bstatus"), 0);
    }
}

// "bresult" answers how the last run ended, for a caller that wants to say why nothing was
// heard: 1 when no audio could be decoded, 2 when the audio device would not open, else 0
// (audio played, or the caller closed the run).
TEST(Decode, OutcomeOfTheLastRun)
{
    scratch_dir dir;
    write_file(dir.file("empty.mp3"), {});
    std::vector<unsigned char> noise(5000);
    std::mt19937 random(3);
    for (auto &byte : noise)
        byte = static_cast<unsigned char>(random());
    write_file(dir.file("noise.mp3"), noise);
    const std::string good = fixture_path("l3_mpeg2_22k_mono.mp3");
    struct row {
        const char *name;
        std::vector<std::string> strings;
        int32_t device;
        int32_t outcome;
    };
    const row rows[] = {
        {"played", {good, "-onull:"}, -1, 0},
        {"empty file", {dir.file("empty.mp3"), "-onull:"}, -1, 1},
        {"random bytes", {dir.file("noise.mp3"), "-onull:"}, -1, 1},
        {"missing file", {dir.file("missing.mp3"), "-onull:"}, -1, 1},
        {"no such device", {good, "-q"}, 57, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        engine_call("setwaveoutdevice", intptr_t{r.device});
        testing::internal::CaptureStderr();
        ASSERT_EQ(engine_start(r.strings), 1);
        EXPECT_TRUE(engine_wait_idle());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(engine_call("bresult"), r.outcome);
    }
    engine_call("setwaveoutdevice", intptr_t{-1});

    // Closed by the caller before anything was played: not a failure.
    run_holder hold;
    ASSERT_EQ(engine_start({hold.fifo}), 1);
    ASSERT_TRUE(hold.wait_until_held());
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle());
    engine_call("setcontrolplayer", intptr_t{0});
    EXPECT_EQ(engine_call("bresult"), 0);
}
