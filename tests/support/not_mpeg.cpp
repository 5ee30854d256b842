// tests/support/not_mpeg.cpp
#include "tests/support/not_mpeg.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "tests/support/engine_library.h"
#include "tests/support/wav_file.h"

namespace {

using bytes = std::vector<unsigned char>;

// Writes the low count bytes of value, lowest first.
void put_le(bytes &out, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Writes value most significant byte first, as PNG lengths and checksums need.
void put_be32(bytes &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// 5 s of 16-bit stereo at 44.1 kHz: a 440 Hz tone of the given amplitude with a dither of
// one step either way, as an editor writes a quiet passage, or noise of that amplitude.
bytes pcm_samples(int amplitude, bool noise)
{
    constexpr int RATE = 44100;
    // Fixed seeds make every file the same from run to run.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> spread(-amplitude, amplitude);
    std::uniform_int_distribution<int> dither(-1, 1);
    bytes data;
    for (int i = 0; i < 5 * RATE; ++i) {
        // Five seconds at 44100 Hz are 220500 frames, so 882000 bytes. The cast to uint16_t keeps
        // a negative sample's two's complement bits.
        const int tone = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / RATE)));
        for (int channel = 0; channel < 2; ++channel)
            put_le(data, static_cast<uint16_t>(noise ? spread(random) : tone + dither(random)), 2);
    }
    return data;
}

// Bitwise CRC-32 in its reflected form, as PNG chunks carry; crc lets a checksum continue over
// further data, since it is inverted on the way in and out.
uint32_t crc32_of(const unsigned char *data, std::size_t length, uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void png_chunk(bytes &out, const char *type, const bytes &body)
{
    // The length counts only the body, while the CRC covers the four type bytes and the body,
    // hence typed.
    put_be32(out, static_cast<uint32_t>(body.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, crc32_of(typed.data(), typed.size()));
}

// A 128 × 128 RGB picture of random pixels, its zlib stream made of stored blocks.
bytes png_picture()
{
    constexpr uint32_t SIDE = 128;
    std::mt19937 random(7);
    bytes pixels;
    for (uint32_t row = 0; row < SIDE; ++row) {
        // Each row starts with its filter byte, so the image data is 128 × (1 + 384) = 49280
        // bytes.
        pixels.push_back(0);   // filter: none
        for (uint32_t i = 0; i < SIDE * 3; ++i)
            pixels.push_back(static_cast<unsigned char>(random()));
    }
    bytes zlib{0x78, 0x01};
    // Adler-32 of the uncompressed bytes, which ends the zlib stream most significant byte first.
    uint32_t a = 1, b = 0;
    for (unsigned char byte : pixels) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // Stored blocks hold at most 65535 bytes; 49280 fit in one, which is therefore marked final.
    // Each block header is the final flag, then LEN and its complement NLEN, little-endian.
    for (std::size_t at = 0; at < pixels.size(); at += 65535) {
        std::size_t length = std::min<std::size_t>(65535, pixels.size() - at);
        zlib.push_back(at + length == pixels.size() ? 1 : 0);
        put_le(zlib, static_cast<uint32_t>(length), 2);
        put_le(zlib, static_cast<uint32_t>(~length & 0xFFFF), 2);
        zlib.insert(zlib.end(), pixels.begin() + at, pixels.begin() + at + length);
    }
    put_be32(zlib, b << 16 | a);

    bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put_be32(header, SIDE);
    put_be32(header, SIDE);
    // Bit depth 8 and colour type 2, then compression, filter and interlace methods all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB
    png_chunk(png, "IHDR", header);
    png_chunk(png, "IDAT", zlib);
    png_chunk(png, "IEND", {});
    return png;
}

bytes text()
{
    const std::string line = "Not every file handed to a player is music; this one is plain text.\n";
    bytes out;
    for (int i = 0; i < 2000; ++i)
        out.insert(out.end(), line.begin(), line.end());
    return out;
}

bytes random_bytes()
{
    std::mt19937 random(3);
    bytes out(200000);
    for (unsigned char &byte : out)
        byte = static_cast<unsigned char>(random());
    return out;
}

// A file sox makes of 3 s of noise; empty when sox cannot.
std::string made_by_sox(const std::string &path)
{
    // sox picks the format from the file name's extension; a nonzero exit gives the empty path,
    // and the row is skipped.
    const std::string command = "sox -n -r 44100 -c 2 '" + path + "' synth 3 pinknoise 2>/dev/null";
    return run_command(command) == 0 ? path : std::string();
}

}   // namespace

bytes riff_wave(unsigned int format_tag, unsigned int channels, unsigned int rate, unsigned int bits,
                const bytes &data)
{
    bytes out{'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after its own 8 bytes: WAVE, the fmt chunk's 8 + 16, the
    // data chunk's 8, the data and a pad byte when its length is odd. Example: 3 data bytes give 4
    // + 8 + 16 + 8 + 3 + 1 = 40.
    put_le(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, format_tag, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    // Byte rate and block align follow from the arguments; 44100 Hz, 2 channels and 16 bits give
    // 176400 and 4.
    put_le(out, rate * channels * bits / 8, 4);
    put_le(out, channels * bits / 8, 2);
    put_le(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

std::vector<not_mpeg_file> make_not_mpeg_files(const std::string &folder)
{
    // Writes the content and answers its path, so each row names the file it describes.
    auto made = [&](const std::string &name, const bytes &content) {
        write_file(folder + "/" + name, content);
        return folder + "/" + name;
    };
    return {
        {"PCM WAV of a quiet tone", made("tone.wav", riff_wave(1, 2, 44100, 16, pcm_samples(33, false)))},
        {"PCM WAV of noise", made("noise.wav", riff_wave(1, 2, 44100, 16, pcm_samples(8000, true)))},
        {"FLAC", made_by_sox(folder + "/noise.flac")},
        {"Ogg Vorbis", made_by_sox(folder + "/noise.ogg")},
        {"PNG picture", made("picture.png", png_picture())},
        {"text", made("text.txt", text())},
        {"random bytes", made("random.bin", random_bytes())},
    };
}
