// engine/output/output_select.h
// Maps an output argument ("wav:out.wav", "out.aiff", "/dev/null", ...) to an output module.
#pragma once

#include "engine/output/output.h"

// Returns the module the argument names, or none when it names no known type. When a
// "type:" prefix matched, *argument is moved past the prefix so it points at the path.
// A null argument selects the audio device.
output_module output_select(const char **argument);
