// control/audio_system.cpp
#include "control/audio_system.h"

#include "platform/waveout.h"

QString audio_unavailable_reason()
{
    // The layer keeps the reasons of the last attempt on this thread: count first.
    if (waveout_device_count() > 0)
        return {};
    char text[600];
    waveout_error_text(WAVEOUT_NO_AUDIO, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
