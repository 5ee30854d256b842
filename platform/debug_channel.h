// platform/debug_channel.h
// The debug channel: lines a developer can watch while the engine runs inside a host. They go
// to standard error, and only when the environment variable DOVIV3_DEBUG is set (and not
// empty or 0), so a host's own output stays clean.
#pragma once

// Writes text as it stands (the caller ends it with a line end).
void debug_line(const char *text);
