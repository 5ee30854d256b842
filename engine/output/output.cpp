// engine/output/output.cpp
#include "engine/output/output.h"

thread_local const char *output_error_text = nullptr;
thread_local int output_write_errno = 0;
thread_local unsigned long long output_withdrawn = 0;

output_request output_request_make(int command)
{
    output_request request{};
    request.command = command;
    // Left zero, device would name the first device rather than the default and a factor of 0
    // would be silent.
    request.init.device = -1;
    request.volume.factor = 1.0;
    return request;
}
