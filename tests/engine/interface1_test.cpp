// tests/engine/interface1_test.cpp
// The command entry: exact names, the answers of the simple commands, staging limits and
// the guards on starting a run.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/engine_library.h"
#include "tests/support/process_counts.h"
#include "tests/support/run_holder.h"
#include "tests/support/thread_limit.h"

TEST(Interface1, UnknownOrMisspelledCommandsAnswerZero)
{
    ASSERT_TRUE(engine_wait_idle());
    const char *names[] = {"Pause", "pause ", "", "bstatu", "bstatusx", "BCLOSE", "test4", "getnamedevice"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine_call(name, 1, 2, 3), 0);
    }
    EXPECT_EQ(engine_call(nullptr, 1, 2, 3), 0);
}

TEST(Interface1, CommandResults)
{
    ASSERT_TRUE(engine_wait_idle());
    struct row {
        const char *command;
        intptr_t a;
        int32_t expected;
    };
    const row rows[] = {
        {"setcontrolplayer", 7, 7},   // any value is stored and answered
        {"setcontrolplayer", -3, -3},
        {"setcontrolplayer", 0, 0},
        {"pause", 0, 1},   {"bresume", 0, 1}, {"stop", 0, 1},      {"bclose", 0, 1},
        {"wavestate", 0, 1}, {"seekfile", 1234, 0}, {"seekfile", 0, 0},
        {"setwaveoutdevice", -1, 0}, {"getnamedevice1", 0, 1},
        // Idle: every guarded query answers 0.
        {"bstatus", 0, 0}, {"vbr", 0, 0},   {"seconds", 0, 0},   {"bitrate", 0, 0},
        {"layer", 0, 0},   {"samplerate", 0, 0}, {"totalbytes", 0, 0}, {"getlenmp3", 0, 0},
        {"segposicao", 0, 0}, {"posicao", 0, 0}, {"getlengs", 0, 0}, {"getsecpor", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(engine_call(r.command, r.a), r.expected);
    }
}

TEST(Interface1, TimeTextsWhileIdle)
{
    ASSERT_TRUE(engine_wait_idle());
    char text[32];
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_EQ(engine_call("gettimeplay", reinterpret_cast<intptr_t>(text)), 15);
    EXPECT_STREQ(text, "00:00:00");
    EXPECT_EQ(text[9], 'x');   // eight characters and the zero, nothing more
    EXPECT_EQ(engine_call("getlenstring", reinterpret_cast<intptr_t>(text)), 15);
    EXPECT_STREQ(text, "00:00:00");
    // The sized forms take the buffer's bytes as the third value and keep within them.
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_EQ(engine_call("getlenstringn", reinterpret_cast<intptr_t>(text), 0, 9), 15);
    EXPECT_STREQ(text, "00:00:00");
    EXPECT_EQ(text[9], 'x');
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_EQ(engine_call("gettimeplayn", reinterpret_cast<intptr_t>(text), 0, 8), 0);
    EXPECT_EQ(engine_call("gettimeplayn", reinterpret_cast<intptr_t>(text), 0, -1), 0);
    EXPECT_EQ(text[0], 'x');
    // No buffer: nothing is written and the answer is 0.
    EXPECT_EQ(engine_call("gettimeplay", intptr_t{0}), 0);
    EXPECT_EQ(engine_call("getnamedevice2", intptr_t{0}), 0);
}

TEST(Interface1, SetposporClampsAndAlwaysMarksTheSeek)
{
    ASSERT_TRUE(engine_wait_idle());
    // Idle: the total is 0, so 0 and 1 ask for byte 1 and answer the total (0), others 0.
    EXPECT_EQ(engine_call("setpospor", intptr_t{0}), 0);
    EXPECT_EQ(engine_call("setpospor", intptr_t{2}), 0);
    EXPECT_EQ(engine_call("setpospor", intptr_t{-40}), 0);
    EXPECT_EQ(engine_call("setpospor", intptr_t{250}), 0);
    engine_call("seekfile", intptr_t{0});
}

TEST(Interface1, StagingRefusesStringsThatDoNotFit)
{
    ASSERT_TRUE(engine_wait_idle());
    const std::string longest(4095, 'a');   // a path of PATH_MAX - 1 bytes fits
    const std::string too_long(4096, 'a');
    struct row {
        const char *name;
        const char *a, *b, *c;
        int32_t expected;
    };
    const row rows[] = {
        {"longest path", longest.c_str(), "x", "y", 1},
        {"path too long", too_long.c_str(), "x", "y", 0},
        {"second string too long", "f", too_long.c_str(), "y", 0},
        {"third string too long", "f", "x", too_long.c_str(), 0},
        {"no file name", nullptr, "x", "y", 0},
        {"no extra string", "f", nullptr, "y", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(engine_call_text("test1", r.a, r.b, r.c), r.expected);
    }
    EXPECT_EQ(engine_call_text("test2", too_long.c_str()), 0);
    EXPECT_EQ(engine_call_text("test2", longest.c_str()), 1);
    EXPECT_EQ(engine_call_text("test2", nullptr), 0);
}

// A refused "test1" stages nothing: a caller that starts anyway gets a run that reports the
// missing file, never the file staged before.
TEST(Interface1, RefusedStagingLeavesNothingToPlay)
{
    ASSERT_TRUE(engine_wait_idle());
    const std::string too_long(5000, 'b');
    engine_call("setcontrolplayer", intptr_t{0});
    ASSERT_EQ(engine_call_text("test1", fixture_path("l3_mpeg2_22k_mono.mp3").c_str(), "-onull:", "argumento--2"), 1);
    ASSERT_EQ(engine_call_text("test1", too_long.c_str(), "-onull:", "argumento--2"), 0);
    ASSERT_EQ(engine_call_text("test2", "argumento--3"), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_call("test3", intptr_t{2}), 1);
    ASSERT_TRUE(engine_wait_idle());
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("input: : No such file or directory"), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("frames decoded"), std::string::npos) << diagnostics;
}

TEST(Interface1, StartGuards)
{
    ASSERT_TRUE(engine_wait_idle());
    ASSERT_EQ(engine_call_text("test1", "argumento", "argumento--1", "argumento--2"), 1);
    ASSERT_EQ(engine_call_text("test2", "argumento--3"), 1);
    for (intptr_t count : {intptr_t{0}, intptr_t{-1}, intptr_t{6}, intptr_t{100}, intptr_t{0x100000000}}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(engine_call("test3", count), 0);
        EXPECT_EQ(engine_call("bstatus"), 0);
    }
    // Count 1: the usage lines, and the run ends at once.
    EXPECT_EQ(engine_call("test3", intptr_t{1}), 1);
    EXPECT_TRUE(engine_wait_idle());
}

TEST(Interface1, SecondStartWhileARunIsActiveIsRefused)
{
    // Opened paused, the run holds at its first frames until closed.
    ASSERT_EQ(engine_start({fixture_path("l3_cbr128_44k_stereo.mp3"), "-onull:", "--tty-control"}, 1), 1);
    EXPECT_EQ(engine_call("bstatus"), 1);   // claimed as soon as "test3" answers
    EXPECT_EQ(engine_call("test3", intptr_t{2}), 0);
    EXPECT_EQ(engine_call("bstatus"), 1);
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle());
}

// A file is queued only into an active run, with a name that fits; at most 16 wait. A close
// ends the run with them unplayed, and the queue takes no more.
TEST(Interface1, QueueTakesFilesOnlyWhileARunIsActive)
{
    const std::string file = fixture_path("l3_cbr128_44k_stereo.mp3");
    EXPECT_TRUE(engine_wait_idle());
    EXPECT_EQ(engine_call_text("queuefile", file.c_str()), 0) << "no run is active";
    // Opened paused, the run holds at its first frames and takes nothing from its queue.
    ASSERT_EQ(engine_start({file, "-onull:", "--tty-control"}, 1), 1);
    const std::string too_long(4096, 'a');
    EXPECT_EQ(engine_call_text("queuefile", too_long.c_str()), 0);
    EXPECT_EQ(engine_call_text("queuefile", ""), 0);
    EXPECT_EQ(engine_call("queuefile"), 0) << "no name at all";
    for (int32_t number = 1; number <= 16; ++number)
        EXPECT_EQ(engine_call_text("queuefile", file.c_str()), number);
    EXPECT_EQ(engine_call_text("queuefile", file.c_str()), 0) << "16 files wait already";
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle());
    EXPECT_EQ(engine_call("queueresult", intptr_t{1}), 0) << "closed before it was played";
    EXPECT_EQ(engine_call_text("queuefile", file.c_str()), 0) << "the run has ended";
}

// Each run "test3" starts gets the next number. A caller follows its own run by it: active,
// then its outcome once ended, and "replaced" once a later run has started, whoever started it.
TEST(Interface1, RunsAreNumbered)
{
    constexpr int32_t still_active = -1, replaced = -2;
    ASSERT_TRUE(engine_wait_idle());
    const int32_t before = engine_call("runid");
    EXPECT_EQ(engine_call("test3", intptr_t{0}), 0);
    EXPECT_EQ(engine_call("runid"), before) << "a refused start took a number";

    run_holder hold;
    ASSERT_EQ(engine_start({hold.fifo, "-onull:"}), 1);
    const int32_t first = engine_call("runid");
    EXPECT_EQ(first, before + 1);
    EXPECT_EQ(engine_call("runstatus", intptr_t{first}), 1);
    EXPECT_EQ(engine_call("runstatus", intptr_t{before}), 0);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{first}), still_active);
    EXPECT_EQ(engine_call("test3", intptr_t{2}), 0);
    EXPECT_EQ(engine_call("runid"), first);
    ASSERT_TRUE(hold.wait_until_held());
    hold.release();   // an empty stream: nothing could be decoded
    ASSERT_TRUE(engine_wait_idle());
    EXPECT_EQ(engine_call("runstatus", intptr_t{first}), 0);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{first}), 1);

    ASSERT_EQ(engine_start({fixture_path("l3_mpeg2_22k_mono.mp3"), "-onull:"}), 1);
    const int32_t second = engine_call("runid");
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(engine_wait_idle());
    EXPECT_EQ(engine_call("runoutcome", intptr_t{second}), 0);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{first}), replaced);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{second + 1}), replaced) << "a run that never was";
    EXPECT_EQ(engine_call("bresult"), 0);
}

// "runwait" answers whether the run has reached what was asked, or ended: at once for a run
// that has ended or never was, after its wait for one still going. A run held at its first
// frame is described and its length final, but has not ended until it is closed; a run on an
// empty pipe has no frame, and ends when the pipe does, which ends a wait for its first frame
// too. A waiter on another thread is answered as the run ends.
TEST(Interface1, RunWaitAnswersWhatTheRunHasReached)
{
    constexpr intptr_t end = 0, described = 1, length_final = 2, long_wait = 20000;
    ASSERT_TRUE(engine_wait_idle());
    const int32_t before = engine_call("runid");
    EXPECT_EQ(engine_call("runwait", intptr_t{before + 1}, 0, end), 1) << "a run that never was";

    const std::string file = fixture_path("l3_cbr128_44k_stereo.mp3");
    ASSERT_EQ(engine_start({file, "-onull:", "--tty-control"}, 1), 1);
    const int32_t held = engine_call("runid");
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, long_wait, described), 1);
    EXPECT_NE(engine_call("bitrate"), 0);
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, long_wait, length_final), 1);
    EXPECT_EQ(engine_call("getlenfinal"), 1);
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, 0, end), 0) << "held until closed";
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, -5, end), 0) << "a negative limit asks once";
    int32_t answered = -1;
    std::thread waiter([&answered, held] { answered = engine_call("runwait", intptr_t{held}, long_wait, end); });
    engine_call("bclose");
    waiter.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{held}), 0);
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, 0, described), 1) << "ended";

    run_holder hold;
    ASSERT_EQ(engine_start({hold.fifo, "-onull:"}), 1);
    const int32_t on_pipe = engine_call("runid");
    ASSERT_TRUE(hold.wait_until_held());
    EXPECT_EQ(engine_call("runwait", intptr_t{on_pipe}, 0, described), 0) << "no frame yet";
    hold.release();
    EXPECT_EQ(engine_call("runwait", intptr_t{on_pipe}, long_wait, described), 1);
    EXPECT_EQ(engine_call("runoutcome", intptr_t{on_pipe}), 1) << "nothing could be decoded";
    EXPECT_EQ(engine_call("runwait", intptr_t{held}, 0, end), 1) << "replaced";
}

// A run whose thread cannot be made is not started: "test3" answers 0 at once, nothing is
// active and the number is not used, rather than a run reported played that never began.
// The process's thread limit is met in a child process, as an unprivileged user (the limit
// does not hold for root).
TEST(Interface1, StartWithoutAThreadIsRefused)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime stops a child forked from a process with threads";
#endif
    ASSERT_TRUE(engine_wait_idle());
    settle_to({count_process().descriptors, 1});   // the last run's thread is gone
    const std::string file = fixture_path("l3_mpeg2_22k_mono.mp3");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(10);   // a child that hangs ends, and the test fails, rather than waits forever
        close(report[0]);
        forbid_threads_in_child();
        int32_t answers[4] = {engine_call("runid")};
        engine_call_text("test1", file.c_str(), "-onull:", "argumento--2");
        engine_call_text("test2", "argumento--3");
        answers[1] = engine_call("test3", intptr_t{3});
        answers[2] = engine_call("bstatus");
        answers[3] = engine_call("runid");
        _exit(write(report[1], answers, sizeof answers) == sizeof answers ? 0 : 1);
    }
    close(report[1]);
    int32_t answers[4] = {};
    const ssize_t got = read(report[0], answers, sizeof answers);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == NO_UNPRIVILEGED_USER)
        GTEST_SKIP() << "running as root and no user `nobody` to drop to";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answers));
    EXPECT_EQ(answers[1], 0) << "test3";
    EXPECT_EQ(answers[2], 0) << "bstatus";
    EXPECT_EQ(answers[3], answers[0]) << "runid";
}
