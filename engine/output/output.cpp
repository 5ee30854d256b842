// engine/output/output.cpp
#include "engine/output/output.h"

const char *output_error_text = nullptr;
int output_write_errno = 0;

output_request output_request_make(int command)
{
    output_request request{};
    request.command = command;
    request.init.device = -1;
    request.volume.factor = 1.0;
    return request;
}
