// apps/doviv3/status_line.h
// The one-line playing status, built from the control's state object.
#pragma once

#include <QString>

class DOVIV3State;

// "[######----------]  37%  00:00:01/00:00:05  vol 80%  III 160 kbps 48000 Hz stereo", with
// "paused" after the percentage while the state is paused, "muted" in place of the volume
// while muted, and " VBR" after the bitrate (the average so far) for VBR streams.
// ended: the file has played to its end, which the line shows whole (100 %, the length).
QString status_text(const DOVIV3State &state, bool ended = false);

// "hh:mm:ss" of a time in ms, as the control writes its times (hours modulo 60).
QString clock_text(qint64 ms);
