// bridge/bridge_export.h
// The control library exports DOVIV3, DOVIV3State, DOVIV3Conversion and the file-name codec
// (their installed headers mark them). Besides them this mark exports the type of the error
// their methods raise (bridge_error, so a host can tell its number) and, until the device list
// has one owner in the engine, the audio layer's reason for no device. Tests reach everything
// else through doviv3_control_internals, the control's own objects linked into them.
#pragma once

#define DOVIV3_BRIDGE_API __attribute__((visibility("default")))
