// tests/integrations/qml/view_properties.h
// The read-only properties Mp3Player publishes for a view (the control's state), and the ones
// a script may write (the file and the control's settings), by name.
#pragma once

#include <array>

inline constexpr std::array<const char *, 13> view_properties = {
    "playbackState", "mediaStatus", "position",   "duration",    "mpegVersion", "layer",    "bitrate",
    "vbr",           "sampleRate",  "channelMode", "metaData",   "coverArt",    "coverUrl",
};

inline constexpr std::array<const char *, 3> settings = {"source", "volume", "muted"};
