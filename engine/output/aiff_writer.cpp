// engine/output/aiff_writer.cpp
// AIFF: a FORM of a COMM chunk (format, with the rate as an 80-bit extended float) and an
// SSND chunk of big-endian signed samples; the sizes are patched at finish.
#include <cstring>

#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

constexpr uint32_t COMM_BYTES = 8 + 18;
constexpr uint32_t SSND_HEADER_BYTES = 8 + 8;   // chunk header, offset and block size

struct aiff_writer {
    file_output out;
    unsigned int channels;
    unsigned int rate;               // Hz
    unsigned int bits;               // 0 until the first config
    pcm_encoder encoder;
    long comm_offset;                // file offset of the COMM chunk
    long ssnd_offset;                // file offset of the SSND chunk
    unsigned long data_length;       // sample bytes in SSND
};

aiff_writer aiff;

// An IEEE 754 80-bit extended value of a whole number: sign and exponent, then a 64-bit
// mantissa with its leading one explicit.
void put_extended(unsigned char *to, unsigned int value)
{
    std::memset(to, 0, 10);
    if (value == 0)
        return;
    uint64_t mantissa = value;
    unsigned int exponent = 16383 + 63;
    while ((mantissa & (uint64_t{1} << 63)) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    put_be16(to, exponent);
    put_be32(to + 2, static_cast<uint32_t>(mantissa >> 32));
    put_be32(to + 6, static_cast<uint32_t>(mantissa));
}

int aiff_init(const char *path)
{
    aiff = aiff_writer{};
    if (file_open(aiff.out, path) == -1)
        return -1;
    unsigned char header[12];
    std::memcpy(header, "FORM", 4);
    put_be32(header + 4, 0xFFFFFFFF);
    std::memcpy(header + 8, "AIFF", 4);
    return file_write(aiff.out, header, sizeof header);
}

int aiff_config(output_request &request)
{
    if (aiff.bits == 0) {
        aiff.bits = request.config.bits == 0 ? 16 : (request.config.bits > 32 ? 32 : request.config.bits);
        aiff.channels = request.config.channels == 1 ? 1 : 2;
        aiff.rate = request.config.rate;
        aiff.encoder = pcm_big_endian_encoder(aiff.bits);

        unsigned char chunks[COMM_BYTES + SSND_HEADER_BYTES] = {};
        std::memcpy(chunks, "COMM", 4);
        put_be32(chunks + 4, 18);
        put_be16(chunks + 8, aiff.channels);
        put_be32(chunks + 10, 0xFFFFFFFF);
        put_be16(chunks + 14, aiff.bits);
        put_extended(chunks + 16, aiff.rate);
        std::memcpy(chunks + COMM_BYTES, "SSND", 4);
        put_be32(chunks + COMM_BYTES + 4, 0xFFFFFFFF);
        aiff.comm_offset = file_tell(aiff.out);
        aiff.ssnd_offset = aiff.comm_offset + COMM_BYTES;
        if (file_write(aiff.out, chunks, sizeof chunks) == -1)
            return -1;
    }
    request.config = {aiff.channels, aiff.rate, aiff.bits};
    return 0;
}

unsigned int frame_bytes() { return aiff.channels * ((aiff.bits + 7) / 8); }

// The sizes of what is in the file; after a failed write, whole sample frames of what reached
// it, and a FORM no longer than the file.
int aiff_finish()
{
    int result = 0;
    if (aiff.bits == 0) {
        output_request request = output_request_make(OUTPUT_CONFIG);
        request.config = {2, 44100, 0};
        result = aiff_config(request);
    }
    static const unsigned char zero = 0;
    unsigned long pad = aiff.data_length % 2 != 0 && file_write(aiff.out, &zero, 1) == 0 ? 1 : 0;
    long size = file_settle(aiff.out);
    unsigned long form = 4 + COMM_BYTES + SSND_HEADER_BYTES;
    if (aiff.out.failed) {
        result = -1;
        pad = 0;
        long data = size - (aiff.ssnd_offset + static_cast<long>(SSND_HEADER_BYTES));
        if (size >= 0)
            aiff.data_length = data > 0 ? static_cast<unsigned long>(data) / frame_bytes() * frame_bytes() : 0;
        if (size >= 0 && form + aiff.data_length > static_cast<unsigned long>(size > 8 ? size - 8 : 0))
            form = static_cast<unsigned long>(size > 8 ? size - 8 : 0) - aiff.data_length;
    }
    if (file_can_patch(aiff.out)) {
        unsigned char value[4];
        put_be32(value, static_cast<uint32_t>(aiff.data_length / frame_bytes()));
        result |= file_patch(aiff.out, aiff.comm_offset + 10, value);
        put_be32(value, static_cast<uint32_t>(8 + aiff.data_length));
        result |= file_patch(aiff.out, aiff.ssnd_offset + 4, value);
        put_be32(value, static_cast<uint32_t>(form + aiff.data_length + pad));
        result |= file_patch(aiff.out, 4, value);
    }
    if (file_close(aiff.out) == -1)
        result = -1;
    return result;
}

}   // namespace

int aiff_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT: return aiff_init(request.init.path);
    case OUTPUT_CONFIG: return aiff_config(request);
    case OUTPUT_PLAY: return file_play(aiff.out, aiff.encoder, aiff.channels, request, aiff.data_length);
    case OUTPUT_FINISH: return aiff_finish();
    default: return 0;
    }
}
