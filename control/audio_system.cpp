// control/audio_system.cpp
#include "control/audio_system.h"

#include "bridge/dll_interface2.h"

QString audio_unavailable_reason()
{
    // The engine is loaded first, since the reason is asked of the engine's own audio layer.
    LoadEngine(false);
    return QString::fromStdString(engine_no_device_reason(bridge_engine_link()));
}
