// tests/engine/hostile_input_test.cpp
// Hostile input converted through interface1: every run ends by itself (input that never ends,
// on a close request) with no more than its reports, and leaves a WAV file whose header
// agrees with its data. The sanitizer build checks that nothing is overrun on the way.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/engine/hostile_inputs.h"
#include "tests/support/engine_library.h"
#include "tests/support/run_holder.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// Runs the strings and answers what the run wrote on standard error.
std::string run(const std::vector<std::string> &strings)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start(strings), 1);
    EXPECT_TRUE(engine_wait_idle(60s)) << "the run did not end";
    return testing::internal::GetCapturedStderr();
}

void expect_reports(const hostile_file &file, const std::string &diagnostics)
{
    EXPECT_TRUE(one_report_per_frame(diagnostics)) << diagnostics;
    if (file.max_problems >= 0) {
        EXPECT_LE(count_problems(diagnostics), file.max_problems) << diagnostics;
    }
    if (!file.problem.empty()) {
        EXPECT_NE(diagnostics.find(file.problem + "\n"), std::string::npos) << diagnostics;
        EXPECT_EQ(count_lines_starting(diagnostics, file.problem), 1) << diagnostics;
    }
}

long sample_frames(const wav_file &wav)
{
    return wav.block_align == 0 ? 0 : static_cast<long>(wav.data_length / wav.block_align);
}

}   // namespace

TEST(HostileInput, EveryFileConvertsToAConsistentWav)
{
    scratch_dir dir;
    const auto files = hostile_files(dir);
    // The base frames as they convert: what the rows that carry them unchanged decode to.
    write_file(dir.file("base.mp3"), base_frames());
    run({dir.file("base.mp3"), "-owav:" + dir.file("base.wav"), "-d"});
    const wav_file base = wav_read(dir.file("base.wav"));
    ASSERT_EQ(base.data_length, BASE_FRAMES * 1152 * 4);

    for (const hostile_file &file : files) {
        SCOPED_TRACE(file.name);
        const std::string out = dir.file("out.wav");
        std::string diagnostics = run({file.path, "-owav:" + out, "-d"});
        EXPECT_EQ(engine_call("bstatus"), 0);
        long frames = frames_decoded(diagnostics);
        EXPECT_GE(frames, file.min_frames) << diagnostics;
        EXPECT_LE(frames, file.max_frames) << diagnostics;
        expect_reports(file, diagnostics);

        wav_file wav = wav_read(out);
        ASSERT_TRUE(wav.valid);
        expect_consistent_sizes(wav);
        if (file.samples_per_frame != 0) {
            EXPECT_EQ(sample_frames(wav), frames * file.samples_per_frame);
        }
        if (file.same_audio_as_base) {
            EXPECT_TRUE(wav.data == base.data) << "not the audio of the base frames";
        }
    }
}

// Pipes and devices given as the file never end by themselves; a close request ends the run
// within one wait for input (100 ms) or one read, allowing for a loaded sanitizer build. A
// conversion follows the transport only when asked to before its output option.
TEST(HostileInput, PipesAndDevicesEndOnAClose)
{
    scratch_dir dir;
    for (const endless_input &input : endless_inputs()) {
        SCOPED_TRACE(input.name);
        const std::string out = dir.file("out.wav");
        std::optional<std::string> diagnostics = close_endless_run(input, {"--tty-control", "-owav:" + out, "-d"});
        ASSERT_TRUE(diagnostics);
        wav_file wav = wav_read(out);
        ASSERT_TRUE(wav.valid);
        expect_consistent_sizes(wav);
        if (input.frames >= 0) {
            EXPECT_EQ(sample_frames(wav), frames_decoded(*diagnostics) * 1152);
        }
    }
}

// A Xing frame count of 0 or 0xFFFFFFFF: every query answers in range while the run is held
// after the file (no division by zero, no overflow: the sanitizer build checks).
TEST(HostileInput, XingFrameCountsKeepEveryQueryInRange)
{
    scratch_dir dir;
    const auto files = hostile_files(dir);
    struct row {
        const char *file;
        int32_t vbr;
        int32_t lenmp3;   // ms; -1: from the bytes and the bitrate
        const char *length_text;
    };
    // Neither header's counts agree with the 19 frames the file holds (its byte count is the
    // whole fixture's): the frames are counted, and the length is theirs, 19 frames of 1152
    // samples at 44.1 kHz, once the file has been decoded. 0xFFFFFFFF frames would last 112
    // million seconds, more ms than an answer holds.
    const row rows[] = {
        {"Xing frame count 0", 0, 19 * 1152 * 1000 / 44100, "00:00:00"},
        {"Xing frame count 0xFFFFFFFF", 1, 19 * 1152 * 1000 / 44100, "00:00:00"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        auto file = std::find_if(files.begin(), files.end(), [&](const hostile_file &f) { return f.name == r.file; });
        ASSERT_NE(file, files.end());
        const auto size = static_cast<int32_t>(read_file(file->path).size());
        run_holder hold;
        ASSERT_EQ(engine_start({file->path, "-onull:", hold.fifo}), 1);
        ASSERT_TRUE(hold.wait_until_held());

        int32_t bitrate = engine_call("bitrate");
        int32_t total = engine_call("totalbytes");
        ASSERT_GT(bitrate, 0);
        EXPECT_EQ(engine_call("vbr"), r.vbr);
        int32_t length = engine_call("getlenmp3");
        EXPECT_EQ(length, r.lenmp3 >= 0 ? r.lenmp3 : total / (bitrate / 8));
        EXPECT_EQ(engine_call("getlengs"), length / 1000);
        int32_t percent = engine_call("getsecpor");
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        EXPECT_EQ(engine_call("seconds"), 0);   // 19 frames: half a second
        EXPECT_EQ(engine_call("posicao"), size);
        EXPECT_EQ(engine_call("segposicao"), size / (bitrate / 8) / 1000);
        char text[16];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(engine_call("getlenstring", reinterpret_cast<intptr_t>(text)), 15);
        EXPECT_EQ(std::strlen(text), 8u);
        if (r.length_text != nullptr) {
            EXPECT_STREQ(text, r.length_text);
        }
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(engine_call("gettimeplay", reinterpret_cast<intptr_t>(text)), 15);
        EXPECT_STREQ(text, "00:00:00");
        int32_t target = engine_call("setpospor", intptr_t{50});
        EXPECT_GE(target, 0);
        EXPECT_LE(target, total);
        // The seek would wait for the next read, the first of the next run: take it back.
        engine_call("seekfile", intptr_t{0});
        hold.release();
        EXPECT_TRUE(engine_wait_idle());
    }
}

namespace {

// Runs a block as the unprivileged user `nobody` (by effective user id), so that a file
// root could read is unreadable as it is to an ordinary user.
struct unprivileged {
    bool was_root = geteuid() == 0;
    bool ready = false;
    unprivileged()
    {
        if (!was_root) {
            ready = true;
            return;
        }
        passwd *user = getpwnam("nobody");
        ready = user != nullptr && seteuid(user->pw_uid) == 0;
    }
    ~unprivileged()
    {
        if (was_root) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
};

}   // namespace

TEST(HostileInput, UnreadableFileIsReportedOnce)
{
    scratch_dir dir;
    const std::string locked = dir.file("locked.mp3");
    write_file(locked, base_frames());
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);   // the run writes its WAV file here
    std::string diagnostics;
    {
        unprivileged as_nobody;
        if (!as_nobody.ready)
            GTEST_SKIP() << "running as root and no user `nobody` to drop to";
        diagnostics = run({locked, "-owav:" + dir.file("out.wav")});
    }
    EXPECT_EQ(engine_call("bstatus"), 0);
    const std::string report = "input: " + locked + ": Permission denied";
    EXPECT_NE(diagnostics.find(report + "\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(count_problems(diagnostics), 1) << diagnostics;
    wav_file wav = wav_read(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid);
    expect_consistent_sizes(wav);
    EXPECT_EQ(wav.data_length, 0u);
}
