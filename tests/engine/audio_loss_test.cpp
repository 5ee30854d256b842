// tests/engine/audio_loss_test.cpp
// Playback with no sound server, and with one that stops in the middle of a file: the run
// ends with one "output" line and bstatus 0, never a hang.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "test_paths.h"

namespace {

using namespace std::chrono_literals;

// Starts a sound server of this test's own and points this process at it.
void start_private_server()
{
    std::string command = std::string(DOVIV3_SOURCE_DIR) + "/scripts/sound-server.sh start loss48";
    FILE *script = popen(command.c_str(), "r");
    ASSERT_NE(script, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, script) != nullptr) {
        std::string text(line);
        auto equals = text.find('=');
        if (text.rfind("export ", 0) != 0 || equals == std::string::npos)
            continue;
        std::string value = text.substr(equals + 1);
        value.erase(value.find_last_not_of("\n") + 1);
        setenv(text.substr(7, equals - 7).c_str(), value.c_str(), 1);
    }
    ASSERT_EQ(pclose(script), 0);
}

void stop_private_server()
{
    std::system("pulseaudio --kill >/dev/null 2>&1");   // the server of this process's runtime folder
}

}   // namespace

TEST(AudioLoss, NoSoundServer)
{
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/doviv3-no-server", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_start({fixture_path("l3_cbr160_48k_stereo.mp3"), "-q"}), 1);
    EXPECT_TRUE(engine_wait_idle(5s));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("output: no audio system available"), std::string::npos) << diagnostics;
    unsetenv("PULSE_SERVER");
    unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioLoss, ServerStopsMidFile)
{
    if (std::system("command -v pulseaudio >/dev/null") != 0)
        GTEST_SKIP() << "pulseaudio is not installed";
    start_private_server();
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_start({fixture_path("l3_cbr160_48k_stereo.mp3"), "-q"}), 1);
    ASSERT_TRUE(engine_wait_for("seconds", 1, 5s)) << "the file is not heard";   // well into the file
    EXPECT_EQ(engine_call("bstatus"), 1);
    stop_private_server();
    EXPECT_TRUE(engine_wait_idle(5s));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("output: the audio device went away\n"), std::string::npos) << diagnostics;
}
