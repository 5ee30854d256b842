// bridge/adler32_module.h
// The two-sum checksum that tells whether the engine file on disk is the one the control
// carries. Not Adler-32: its own start values and moduli.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t ByteChecksum(const unsigned char *bytes, std::size_t count);
