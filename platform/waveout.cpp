// platform/waveout.cpp
// Device enumeration. Until the audio device backend is in place there are no devices.
#include "platform/waveout.h"

int waveout_device_count()
{
    return 0;
}

int waveout_get_caps(int32_t, waveout_caps &caps)
{
    caps.name[0] = '\0';
    return -1;
}
