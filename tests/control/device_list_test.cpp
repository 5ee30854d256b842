// tests/control/device_list_test.cpp
// One device list per process: the control counts, names and opens the audio devices through
// the one audio layer, the engine's, so the count and the names agree whichever sound system
// that layer picked, even when DOVIV3_AUDIO or the sound server changes after it picked one.
// Needs no sound server: SDL's dummy driver has a device of its own. Each case runs in a
// process of its own (the test command runs every case alone), where the layer has not picked
// a sound system yet.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/doviv3_conversion.h"
#include "tests/control/control_host.h"

namespace {

struct environment_setting {
    const char *name;
    const char *value;
};

// Sets the variables for the life of the record.
struct environment {
    explicit environment(std::initializer_list<environment_setting> settings)
    {
        for (const environment_setting &setting : settings)
            set(setting.name, setting.value);
    }
    ~environment()
    {
        for (const std::string &name : names)
            unsetenv(name.c_str());
    }
    void set(const char *name, const char *value)
    {
        setenv(name, value, 1);
        names.emplace_back(name);
    }
    std::vector<std::string> names;
};

}   // namespace

TEST(DeviceList, CountAndNamesAgreeAfterTheAudioSettingsChange)
{
    environment audio({{"DOVIV3_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "dummy"}});
    DOVIV3 control;
    const QString first = control.GetWaveOutDevicesName(0);   // the layer picks SDL here
    ASSERT_FALSE(first.isEmpty()) << "SDL's dummy driver names no device";

    // A count made now by a second audio layer of its own would pick the server's client,
    // find no server, and count nothing.
    audio.set("DOVIV3_AUDIO", "pulse");
    audio.set("PULSE_SERVER", "unix:/nonexistent/doviv3-no-server");
    const qint32 count = control.GetNumberofWaveOutDevices();
    ASSERT_GE(count, 1) << "the names come from a list the count does not see";
    for (qint32 device = 0; device < count; ++device)
        EXPECT_FALSE(control.GetWaveOutDevicesName(device).isEmpty()) << device;
    EXPECT_EQ(control.GetWaveOutDevicesName(count), QString());
    EXPECT_EQ(control.GetWaveOutDevicesName(0), first);
}

// The conversion interface, which needs no widget, lists the devices the control lists: the
// same count, names and reason, from the same layer.
TEST(DeviceList, ConversionInterfaceListsTheControlsDevices)
{
    environment audio({{"DOVIV3_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "dummy"}});
    DOVIV3 control;
    const qint32 count = DOVIV3Conversion::audioDeviceCount();
    ASSERT_GE(count, 1) << "SDL's dummy driver has a device";
    EXPECT_EQ(count, control.GetNumberofWaveOutDevices());
    for (qint32 device = 0; device <= count; ++device)
        EXPECT_EQ(DOVIV3Conversion::audioDeviceName(device), control.GetWaveOutDevicesName(device)) << device;
    EXPECT_EQ(DOVIV3Conversion::noAudioDeviceReason(), QString());
    EXPECT_EQ(DOVIV3Conversion::noAudioDeviceReason(), control.GetNoWaveOutDeviceReason());
}

// With no audio system that answers, both count none and give the same reason.
TEST(DeviceList, ConversionInterfaceGivesTheControlsReasonForNone)
{
    environment audio({{"DOVIV3_AUDIO", "pulse"}, {"PULSE_SERVER", "unix:/nonexistent/doviv3-no-server"},
                       {"SDL_AUDIODRIVER", "doviv3-no-such-driver"}});
    DOVIV3 control;
    EXPECT_EQ(DOVIV3Conversion::audioDeviceCount(), 0);
    EXPECT_EQ(control.GetNumberofWaveOutDevices(), 0);
    EXPECT_FALSE(DOVIV3Conversion::noAudioDeviceReason().isEmpty());
    EXPECT_EQ(DOVIV3Conversion::noAudioDeviceReason(), control.GetNoWaveOutDeviceReason());
    EXPECT_EQ(DOVIV3Conversion::audioDeviceName(0), control.GetWaveOutDevicesName(0));
}
