// engine/player/report.h
// Engine diagnostics: one line each on standard error, "prefix: text". A text that begins
// with ":" stands for the name after the colon (or, when nothing follows, the argument)
// followed by the system error text of the current errno.
#pragma once

// Prefixes: "decode", "input", "output", "audio", "error", "filter", "silence".
void report(const char *prefix, const char *text, const char *argument = nullptr);

// A formatted line, "prefix: " followed by the printf-style text.
void reportf(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The engine's many developer traces go nowhere.
inline void debug_trace(const char *, ...) {}
