// engine/api/shared_values.cpp
#include "engine/api/shared_values.h"

// Caller-written requests; the playback thread reads them.
shared_values shared;
// The playback thread's per-frame statistics.
published_values published;
