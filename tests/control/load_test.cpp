// tests/control/load_test.cpp
// The control driven many times in a row, playing into the tests' sound server: files
// started and closed, and controls made and destroyed while their file plays (each time the
// engine is loaded and unloaded). Afterwards the process holds no more descriptors or
// threads than before.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dll_interface2.h"
#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "tests/support/process_counts.h"
#include "tests/support/sound_monitor.h"

namespace {

using namespace std::chrono_literals;

// Two files of different rates: the control's sample rate reading a file's rate tells that
// the engine has opened the device for that file and queued its first frame.
struct rated_file {
    const char *name;
    qint32 samplerate;
};
const rated_file alternating[] = {{"l3_cbr160_48k_stereo.mp3", 48000}, {"l3_mpeg2_22k_mono.mp3", 22050}};

QString path_of(const rated_file &file)
{
    return QString::fromStdString(fixture_path(file.name));
}

void wait_until_heard(DOVIV3 &control, const rated_file &file)
{
    ASSERT_TRUE(pump_until([&] { return control.GetSampleRate() == file.samplerate; }, 3s))
        << "the file did not start playing";
}

// One cycle, on the control that lives across cycles (made on first use) or on one of its own.
struct cycle_row {
    const char *name;
    int cycles;
    void (*cycle)(std::unique_ptr<DOVIV3> &control, const rated_file &file);
};

void PrintTo(const cycle_row &row, std::ostream *out)
{
    *out << row.name;
}

DOVIV3 &lasting(std::unique_ptr<DOVIV3> &control)
{
    if (!control)
        control = std::make_unique<DOVIV3>();
    return *control;
}

// PlayMP3 sends the close and waits for the engine to stop before it starts the next file,
// so a close right after a start is the quickest way a host can cycle.
void played_and_closed_at_once(std::unique_ptr<DOVIV3> &control, const rated_file &file)
{
    lasting(control).PlayMP3(path_of(file));
    control->CloseMP3();
}

void heard_then_closed(std::unique_ptr<DOVIV3> &control, const rated_file &file)
{
    lasting(control).PlayMP3(path_of(file));
    wait_until_heard(*control, file);
    control->CloseMP3();
}

// The last control to go stops the playback and unloads the engine only once the playback
// thread, which runs the engine's code, has ended.
void destroyed_while_playing(std::unique_ptr<DOVIV3> &control, const rated_file &file)
{
    control = std::make_unique<DOVIV3>();
    control->PlayMP3(path_of(file));
    wait_until_heard(*control, file);
    control.reset();
    EXPECT_FALSE(bridge().EngineLoaded);
}

struct ControlLoad : testing::TestWithParam<cycle_row> {
    host_services_recorder host;

    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
    }
    void TearDown() override { EXPECT_TRUE(host.messages.empty()) << "the bridge showed a message box"; }
};

}   // namespace

TEST_P(ControlLoad, CyclesLeaveNoDescriptorsOrThreads)
{
    const cycle_row &row = GetParam();
    std::unique_ptr<DOVIV3> control;
    // What stays for the process is started first: the audio system, at the first file that
    // is heard (a file closed at once may never reach the device), and Qt's own parts.
    {
        DOVIV3 first;
        first.PlayMP3(path_of(alternating[1]));
        wait_until_heard(first, alternating[1]);
    }
    row.cycle(control, alternating[1]);
    const process_counts before = count_process();
    for (int cycle = 0; cycle < row.cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        row.cycle(control, alternating[cycle % 2]);
        if (HasFatalFailure())
            return;
    }
    if (control) {
        EXPECT_TRUE(pump_until([&] { return !control->GetStatusMP3(); }, 3s)) << "the last file did not stop";
        control.reset();
    }
    EXPECT_FALSE(bridge().EngineLoaded);
    const process_counts after = settle_to(before);
    EXPECT_LE(after.descriptors, before.descriptors);
    EXPECT_LE(after.threads, before.threads);
}

// A file that was heard has opened the audio device, which takes over 100 ms to open and to
// close again: those rows run fewer cycles.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ControlLoad,
    testing::Values(cycle_row{"played_and_closed_at_once", 1000, played_and_closed_at_once},
                    cycle_row{"heard_then_closed", 20, heard_then_closed},
                    cycle_row{"destroyed_while_playing", 20, destroyed_while_playing}),
    [](const testing::TestParamInfo<cycle_row> &info) { return std::string(info.param.name); });
