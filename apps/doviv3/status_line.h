// apps/doviv3/status_line.h
// The one-line playing status, built from the control's queries.
#pragma once

#include <QString>

class DOVIV3;

// "[######----------]  37%  00:00:01/00:00:05  vol 80%  III 160 kbps 48000 Hz stereo", with
// "paused" after the percentage while the control says the playback is paused, "muted" in
// place of the volume while the control is muted, and " VBR" after the bitrate for VBR streams.
QString status_text(DOVIV3 &control);
