// bridge/adler32_module.cpp
#include "bridge/adler32_module.h"

namespace {

constexpr int32_t FIRST_MODULUS = 65531;    // 0xFFFB
constexpr int32_t SECOND_MODULUS = 32761;   // 0x7FF9

}   // namespace

uint32_t ByteChecksum(const unsigned char *bytes, std::size_t count)
{
    int32_t s1 = 0;
    int32_t s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        s1 += bytes[i];
        s2 += s1;
        // A sum equal to its modulus stays as it is: only a larger one is reduced.
        if (s1 > FIRST_MODULUS)
            s1 %= FIRST_MODULUS;
        if (s2 > SECOND_MODULUS)
            s2 %= SECOND_MODULUS;
    }
    return static_cast<uint32_t>(s2) * 65536u + static_cast<uint32_t>(s1);
}
