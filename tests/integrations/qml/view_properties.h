// tests/integrations/qml/view_properties.h
// The read-only properties Mp3Player publishes for a view, by name.
#pragma once

#include <array>

inline constexpr std::array<const char *, 10> view_properties = {
    "percentPosition", "timePlayed", "timeTotal", "playing", "paused",
    "layer",           "bitrate",    "vbr",       "sampleRate", "stereoMode",
};
