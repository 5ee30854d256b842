// engine/output/wav_writer.cpp
// One RIFF/WAVE file per run: the header is written at init and config with placeholder
// sizes and patched at finish, so a file cut short by an error still describes what it holds.
#include <cstring>

#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

constexpr uint32_t SIZE_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t FMT_CHUNK_BYTES = 24;    // "fmt ", its length and 16 bytes of format
constexpr uint32_t DATA_HEADER_BYTES = 8;   // "data" and its length

struct wav_writer {
    file_output out;
    uint32_t riff_length;        // bytes counted for the RIFF chunk size
    long data_offset;            // file offset of the "data" chunk header, -1 until written
    unsigned long data_length;   // PCM bytes in the data chunk
    unsigned int channels;
    unsigned int rate;           // Hz
    unsigned int bits;           // as configured; 0 until the first config
    pcm_encoder encoder;
};

wav_writer wav;

unsigned int block_align() { return wav.channels * ((wav.bits + 7) / 8); }

int wav_init(const char *path)
{
    wav = wav_writer{};
    wav.data_offset = -1;
    if (file_open(wav.out, path) == -1)
        return -1;
    unsigned char header[12];
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, SIZE_UNKNOWN);
    std::memcpy(header + 8, "WAVE", 4);
    if (file_write(wav.out, header, sizeof header) == -1)
        return -1;
    wav.riff_length = 4;
    return 0;
}

// The file keeps the format of its first config, whatever the stream does later.
int wav_config(output_request &request)
{
    if (wav.bits == 0) {
        unsigned int bits = request.config.bits == 0 ? 16 : (request.config.bits > 32 ? 32 : request.config.bits);
        wav.channels = request.config.channels == 1 ? 1 : 2;
        wav.rate = request.config.rate;
        wav.bits = bits;
        wav.encoder = pcm_little_endian_encoder(bits);

        unsigned char format[FMT_CHUNK_BYTES];
        std::memcpy(format, "fmt ", 4);
        put_le32(format + 4, 16);
        put_le16(format + 8, 1);   // PCM, for every bit depth
        put_le16(format + 10, wav.channels);
        put_le32(format + 12, wav.rate);
        put_le32(format + 16, wav.rate * block_align());
        put_le16(format + 20, block_align());
        put_le16(format + 22, wav.bits);
        if (file_write(wav.out, format, sizeof format) == -1)
            return -1;
        wav.riff_length += FMT_CHUNK_BYTES;

        wav.data_offset = file_tell(wav.out);
        unsigned char data[DATA_HEADER_BYTES];
        std::memcpy(data, "data", 4);
        put_le32(data + 4, SIZE_UNKNOWN);
        if (file_write(wav.out, data, sizeof data) == -1)
            return -1;
        wav.riff_length += DATA_HEADER_BYTES;
    }
    request.config.channels = wav.channels;
    request.config.rate = wav.rate;
    request.config.bits = wav.bits;
    return 0;
}

// After a failed write the data chunk holds what reached the file, whole sample frames of it,
// and the RIFF chunk no more than the file holds: a file cut short in its header is not
// described beyond its end.
void wav_count_what_landed()
{
    long size = file_settle(wav.out);
    if (!wav.out.failed || size < 0)
        return;
    if (wav.data_offset >= 0) {
        long data = size - (wav.data_offset + static_cast<long>(DATA_HEADER_BYTES));
        wav.data_length = data > 0 ? static_cast<unsigned long>(data) / block_align() * block_align() : 0;
        wav.riff_length = 4 + FMT_CHUNK_BYTES + DATA_HEADER_BYTES;
    }
    unsigned long riff_room = size > 8 ? static_cast<unsigned long>(size - 8) : 0;
    if (wav.riff_length + wav.data_length > riff_room)
        wav.riff_length = static_cast<uint32_t>(riff_room - wav.data_length);
}

int wav_finish()
{
    int result = 0;
    if (wav.bits == 0) {
        // An empty run still yields a valid 16-bit stereo header with no data.
        output_request request = output_request_make(OUTPUT_CONFIG);
        request.config = {2, 44100, 0};
        result = wav_config(request);
    }
    static const unsigned char pad = 0;
    if (wav.data_length % 2 != 0 && file_write(wav.out, &pad, 1) == 0)
        wav.riff_length += 1;
    wav_count_what_landed();
    if (wav.out.failed)
        result = -1;
    // The sizes are patched even after a failed write, so the file describes what it holds.
    if (file_can_patch(wav.out)) {
        unsigned char value[4];
        if (wav.data_offset >= 0) {
            put_le32(value, static_cast<uint32_t>(wav.data_length));
            if (file_patch(wav.out, wav.data_offset + 4, value) == -1)
                result = -1;
        }
        put_le32(value, static_cast<uint32_t>(wav.riff_length + wav.data_length));
        if (file_patch(wav.out, 4, value) == -1)
            result = -1;
    }
    if (file_close(wav.out) == -1)
        result = -1;
    return result;
}

}   // namespace

int wav_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT: return wav_init(request.init.path);
    case OUTPUT_CONFIG: return wav_config(request);
    case OUTPUT_PLAY: return file_play(wav.out, wav.encoder, wav.channels, request, wav.data_length);
    case OUTPUT_FINISH: return wav_finish();
    default: return 0;   // stop has nothing to pause or discard in a file
    }
}
