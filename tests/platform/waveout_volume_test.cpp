// tests/platform/waveout_volume_test.cpp
// The volume as the audio device layer applies it to PCM in each of the device formats: the
// factor exact (half of a sample is that sample halved, rounded), full volume leaving the
// bytes alone, and a change ramped over 5 ms, one step per frame, landing on its target.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/waveout_volume.h"

namespace {

// Little-endian samples of `bytes` each (1: unsigned 8-bit), one channel.
std::vector<unsigned char> encode(const std::vector<int32_t> &samples, unsigned int bytes)
{
    std::vector<unsigned char> data;
    for (int32_t sample : samples) {
        if (bytes == 1) {
            data.push_back(static_cast<unsigned char>(sample + 128));
            continue;
        }
        for (unsigned int i = 0; i < bytes; ++i)
            data.push_back(static_cast<unsigned char>(static_cast<uint32_t>(sample) >> (8 * i)));
    }
    return data;
}

std::vector<int32_t> decode(const std::vector<unsigned char> &data, unsigned int bytes)
{
    std::vector<int32_t> samples;
    for (std::size_t at = 0; at < data.size(); at += bytes) {
        if (bytes == 1) {
            samples.push_back(int32_t{data[at]} - 128);
            continue;
        }
        uint32_t value = 0;
        for (unsigned int i = 0; i < bytes; ++i)
            value |= uint32_t{data[at + i]} << (8 * i);
        const unsigned int shift = 32 - 8 * bytes;   // sign-extends a narrower sample
        samples.push_back(static_cast<int32_t>(value << shift) >> shift);
    }
    return samples;
}

struct format_row {
    const char *name;
    unsigned int bytes;
    std::vector<int32_t> samples;   // full scale both ways, odd values, zero
};

const format_row formats[] = {
    {"8-bit unsigned", 1, {-128, 127, -3, 5, 0}},
    {"16-bit", 2, {-32768, 32767, -12345, 777, 0}},
    {"24-bit", 3, {-8388608, 8388607, -1234567, 4321, 0}},
    {"32-bit", 4, {INT32_MIN, INT32_MAX, -123456789, 98765, 0}},
};

}   // namespace

TEST(WaveoutVolume, HalfIsEverySampleHalvedInEachFormat)
{
    for (const format_row &f : formats) {
        SCOPED_TRACE(f.name);
        waveout_volume volume;
        volume_jump(volume, 0.5);
        std::vector<unsigned char> data = encode(f.samples, f.bytes);
        volume_scale(volume, {f.bytes, 1}, data.data(), f.samples.size(), nullptr);
        std::vector<int32_t> heard = decode(data, f.bytes);
        for (std::size_t i = 0; i < f.samples.size(); ++i)
            EXPECT_EQ(heard[i], static_cast<int32_t>(std::nearbyint(f.samples[i] * 0.5))) << "sample " << i;
    }
}

TEST(WaveoutVolume, FullVolumeLeavesTheBytesAlone)
{
    for (const format_row &f : formats) {
        SCOPED_TRACE(f.name);
        waveout_volume volume;
        const std::vector<unsigned char> original = encode(f.samples, f.bytes);
        std::vector<unsigned char> data = original;
        volume_scale(volume, {f.bytes, 1}, data.data(), f.samples.size(), nullptr);
        EXPECT_EQ(data, original);
    }
}

// A change of any size takes 5 ms: 240 frames at 48 kHz, both channels of a frame alike.
TEST(WaveoutVolume, ChangeRampsOverFiveMillisecondsToItsTarget)
{
    struct row {
        const char *name;
        double from, to;
    };
    const row rows[] = {{"down to silence", 1.0, 0.0}, {"up from half", 0.5, 1.0}, {"a small step", 0.8, 0.75}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        waveout_volume volume;
        volume_jump(volume, r.from);
        volume_aim(volume, r.to, 48000);
        const std::size_t frames = 300;
        std::vector<int32_t> samples(2 * frames, 20000);
        std::vector<unsigned char> data = encode(samples, 2);
        std::vector<float> gains(frames);
        volume_scale(volume, {2, 2}, data.data(), frames, gains.data());
        std::vector<int32_t> heard = decode(data, 2);
        const double step = (r.to - r.from) / 240;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const double expected = frame < 239 ? r.from + step * static_cast<double>(frame + 1) : r.to;
            EXPECT_NEAR(gains[frame], expected, 1e-6) << "frame " << frame;
            EXPECT_EQ(heard[2 * frame], heard[2 * frame + 1]) << "frame " << frame;
        }
        EXPECT_EQ(volume.now, r.to);
    }
}
