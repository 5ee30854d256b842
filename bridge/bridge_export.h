// bridge/bridge_export.h
// The control library exports DOVIV3 and nothing else of its own, but for this mark: the
// bridge routines that the project's own programs and tests call. They share the control's
// one bridge state (which engine is loaded, by which path) and its host services, so they
// must reach the control's own copy; a copy linked into each program would load the engine
// a second time behind the control's back. Installed hosts see only <doviv3.h>.
#pragma once

#define DOVIV3_BRIDGE_API __attribute__((visibility("default")))
