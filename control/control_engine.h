// control/control_engine.h
// What the control's methods (doviv3.cpp) and its run following (run_following.cpp) share:
// the one engine client over this library's call forms, and the engine's channel modes in the
// control's texts. Inside the control library only.
#pragma once

#include <QString>

#include "bridge/dll_interface2.h"

// The engine, through the one client, over this library's call forms.
inline const engine_link &engine()
{
    static const engine_link link = bridge_engine_link();
    return link;
}

inline qint32 engine_command(const char *command)
{
    return engine_query(engine(), command);
}

inline qint32 engine_value(const char *command, qint32 value)
{
    return ::engine_value(engine(), command, value);
}

// The channel mode as libmad numbers it, in the texts of GetStereoMode; empty for anything
// else.
inline QString mode_text(qint32 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("single channel");
    case 1: return QStringLiteral("dual channel");
    case 2: return QStringLiteral("joint stereo");
    case 3: return QStringLiteral("stereo");
    default: return {};
    }
}
