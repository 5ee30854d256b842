// resources/engine_resource.h
// The control library's embedded resources: id 1 is the built engine library, byte for byte.
#pragma once

#include <cstddef>

struct resource_bytes {
    const unsigned char *data;   // none when there is no such resource
    std::size_t size;
};

resource_bytes control_resource(int id);
