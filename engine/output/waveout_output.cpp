// engine/output/waveout_output.cpp
// The audio device output. This build has no device backend yet, so opening it fails with a
// plain reason and the run ends at once.
#include "engine/output/output.h"

int waveout_output(output_request &request)
{
    output_error_text = nullptr;
    if (request.command == OUTPUT_INIT) {
        output_error_text = "no audio device support in this build (use -o to convert)";
        return -1;
    }
    return 0;
}
