// resources/engine_resource.cpp
// The engine library is assembled into the control library at build time (engine_blob.S,
// made by control/CMakeLists.txt), between two symbols.
#include "resources/engine_resource.h"

extern "C" const unsigned char doviv3_engine_blob_begin[];
extern "C" const unsigned char doviv3_engine_blob_end[];

resource_bytes control_resource(int id)
{
    if (id != 1)
        return {nullptr, 0};
    return {doviv3_engine_blob_begin, static_cast<std::size_t>(doviv3_engine_blob_end - doviv3_engine_blob_begin)};
}
