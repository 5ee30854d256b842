// engine/output/file_writers.cpp
// Placeholders for the file writers until they are built: each refuses to open.
#include "engine/output/writers.h"

namespace {

int not_available(output_request &request)
{
    output_error_text = nullptr;
    if (request.command == OUTPUT_INIT) {
        output_error_text = "this output file type is not available yet";
        return -1;
    }
    return 0;
}

}   // namespace

int wav_output(output_request &request) { return not_available(request); }
int aiff_output(output_request &request) { return not_available(request); }
int snd_output(output_request &request) { return not_available(request); }
int raw_output(output_request &request) { return not_available(request); }
int cdda_output(output_request &request) { return not_available(request); }
