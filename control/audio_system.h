// control/audio_system.h
// What the engine's audio layer found when it looked for a way to play.
#pragma once

#include <QString>

#include "bridge/bridge_export.h"

// Why no audio device can be counted, each audio system tried with its own reason, as in
// "no audio system available (PulseAudio: ...; SDL: ...)"; empty while a system answers.
// Still exported for the terminal program's "no audio device" line until the device list has
// one owner in the engine, where the count and its reason will come from.
DOVIV3_BRIDGE_API QString audio_unavailable_reason();
