// platform/waveout.h
// The audio device layer the engine plays through: devices are numbered from 0, and -1
// stands for the system's default device.
#pragma once

#include <cstdint>

// Device names are cut to 31 characters and a zero.
inline constexpr int WAVEOUT_NAME_SIZE = 32;

struct waveout_caps {
    char name[WAVEOUT_NAME_SIZE];   // product name of the device
};

// Number of output devices, 0 when there is no audio system.
int waveout_device_count();

// Fills caps for device index. Answers 0, or -1 when there is no such device.
int waveout_get_caps(int32_t index, waveout_caps &caps);
