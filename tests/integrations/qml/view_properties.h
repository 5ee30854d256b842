// tests/integrations/qml/view_properties.h
// The read-only properties Mp3Player publishes for a view, and the control's settings it
// lets a script write, by name.
#pragma once

#include <array>

inline constexpr std::array<const char *, 10> view_properties = {
    "percentPosition", "timePlayed", "timeTotal", "playing", "paused",
    "layer",           "bitrate",    "vbr",       "sampleRate", "stereoMode",
};

inline constexpr std::array<const char *, 2> settings = {"volume", "muted"};
