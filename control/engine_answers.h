// control/engine_answers.h
// The engine's answers in the control's own texts and types, each computed in this one place:
// DOVIV3's query methods and DOVIV3Conversion (which needs no widget) give the same facts
// through these. Each assumes the engine is loaded (LoadEngine) and asks it as it is now.
// Inside the control library only.
#pragma once

#include <QString>

// The layer of the run playing in GetMP3Layer's texts ("I", "II", "III"); empty while no run
// is active or before its first frame.
QString layer_answer();

// The channel mode of the run playing in GetStereoMode's texts; empty as for the layer.
QString stereo_mode_answer();

// "hh:mm:ss" of a time query ("gettimeplay", "getlenstring"): 8 characters, more from 100
// hours, blanks when the engine wrote nothing.
QString time_answer(const char *command);

// The MPEG version (the engine's "mpegversion", times 10) as a listener names it: "1", "2"
// or "2.5"; empty for anything else.
QString mpeg_version_answer(qint32 version);

// The name of audio device DevNum, as the engine's audio layer gives it; empty for none.
QString device_name_answer(qint32 DevNum);
