// tests/support/wav_file.cpp
#include "tests/support/wav_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"

namespace {

// Little-endian reads; the bytes promote to int, so the shifts stay in range.
uint32_t le16(const unsigned char *p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char *p) { return le16(p) | (le16(p + 2) << 16); }

}   // namespace

wav_file wav_read(const std::string &path)
{
    wav_file wav;
    auto bytes = read_file(path);
    wav.file_size = bytes.size();
    // Anything not a RIFF/WAVE file is answered with only file_size filled in.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wav;
    wav.riff_length = le32(bytes.data() + 4);
    bool have_format = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char *chunk = bytes.data() + at;
        uint32_t length = le32(chunk + 4);
        // fmt is read only when its 16 base bytes are in the file.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
            wav.format_tag = static_cast<uint16_t>(le16(chunk + 8));
            wav.channels = static_cast<uint16_t>(le16(chunk + 10));
            wav.rate = le32(chunk + 12);
            wav.bytes_per_second = le32(chunk + 16);
            wav.block_align = static_cast<uint16_t>(le16(chunk + 20));
            wav.bits = static_cast<uint16_t>(le16(chunk + 22));
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wav.data_length = length;
            // The data is cut to what the file holds while data_length keeps the header's claim,
            // so a truncated file shows as data.size() below data_length.
            std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 8);
            wav.data.assign(chunk + 8, chunk + 8 + available);
            // Valid only when fmt came before data; chunks after data are not looked at.
            wav.valid = have_format;
            break;
        }
        // Chunks are padded to even length. Example: a chunk of length 5 at 12 puts the next at 12
        // + 8 + 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    return wav;
}

std::vector<int32_t> wav_samples(const wav_file &wav)
{
    std::vector<int32_t> samples;
    // The width rounds bits up to whole bytes, so 12-bit data is read as 2-byte samples.
    unsigned int width = (wav.bits + 7) / 8;
    if (width == 0)
        return samples;
    for (std::size_t at = 0; at + width <= wav.data.size(); at += width) {
        const unsigned char *p = wav.data.data() + at;
        // 8-bit samples are unsigned around 128; 24-bit ones are placed in the top three bytes and
        // shifted back, so 00 00 80 gives −8388608; wider samples keep their top 24 bits.
        switch (width) {
        case 1: samples.push_back(static_cast<int32_t>(p[0]) - 128); break;
        case 2: samples.push_back(static_cast<int16_t>(le16(p))); break;
        case 3: samples.push_back(static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (p[2] << 24)) >> 8); break;
        default: samples.push_back(static_cast<int32_t>(le32(p)) >> 8); break;
        }
    }
    return samples;
}

std::vector<int32_t> channel_of(const std::vector<int32_t> &samples, unsigned int channels, unsigned int channel)
{
    std::vector<int32_t> one;
    // Takes every channels-th sample, starting at index channel.
    for (std::size_t i = channel; i < samples.size(); i += channels)
        one.push_back(samples[i]);
    return one;
}

std::vector<int32_t> s16_samples(const std::vector<unsigned char> &bytes)
{
    std::vector<int32_t> samples;
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2)
        samples.push_back(static_cast<int16_t>(le16(bytes.data() + at)));
    return samples;
}

difference compare_samples(const std::vector<int32_t> &a, const std::vector<int32_t> &b, long offset,
                           std::size_t limit)
{
    difference d;
    double sum = 0;
    // b is read at i + offset: positions before its start are skipped, and the first past its end
    // stops the loop.
    for (std::size_t i = 0; i < a.size() && i < limit; ++i) {
        long j = static_cast<long>(i) + offset;
        if (j < 0)
            continue;
        if (static_cast<std::size_t>(j) >= b.size())
            break;
        int32_t delta = std::abs(a[i] - b[j]);
        sum += static_cast<double>(delta) * delta;
        d.max = std::max(d.max, delta);
        d.differing += delta != 0;
        ++d.compared;
    }
    // rms is 0 when nothing was compared.
    d.rms = d.compared ? std::sqrt(sum / d.compared) : 0;
    return d;
}

int run_command(const std::string &command)
{
    return std::system(command.c_str());
}

void expect_consistent_sizes(const wav_file &wav)
{
    // Checks a plain 44-byte PCM header with fmt then data: riff_length counts all but the first 8
    // bytes, and the file ends after the data and its pad byte.
    EXPECT_EQ(wav.riff_length, wav.file_size - 8);
    EXPECT_EQ(wav.file_size, 44 + wav.data_length + (wav.data_length & 1));
    EXPECT_EQ(wav.data.size(), wav.data_length);
    EXPECT_EQ(wav.block_align, wav.channels * ((wav.bits + 7) / 8));
    EXPECT_EQ(wav.bytes_per_second, wav.rate * wav.block_align);
    EXPECT_EQ(wav.format_tag, 1);
    if (wav.block_align != 0) {
        // The data must be whole frames.
        EXPECT_EQ(wav.data_length % wav.block_align, 0u);
    }
}
