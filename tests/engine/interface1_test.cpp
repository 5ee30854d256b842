// tests/engine/interface1_test.cpp
// The command entry: exact names, the answers of the simple commands, staging limits and
// the guards on starting a run.
#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"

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
