// engine/shared/option_values.h
// The syntax of option values: times, decibels and counts as a run's options and the
// programs that check options before a run both read them. Pure text parsing, no state.
#pragma once

#include <mad.h>

// The range of a volume change, in dB.
inline constexpr int DECIBEL_MIN = -175;
inline constexpr int DECIBEL_MAX = 18;

// A time value: terms joined by "+" or "-", each decimal fields separated by ":" and either a
// fraction after "." or "/" and a denominator. Answers 0 and sets timer, or -1.
int time_parse(mad_timer_t &timer, const char *text);

// "[+|-]digits[.digits] [dB]" with blanks allowed around; answers false when unusable. The
// range is not checked.
bool decibel_parse(const char *text, double &decibels);

// A positive decimal count (bit depth, repeat count); answers false when unusable.
bool count_parse(const char *text, int &count);
