// bench/pcm_resample_bench.cpp
// Micro-benchmarks of the engine's PCM encoders (16 and 24 bits, round and dither, stereo
// frames of 1152 samples as layer III gives them) and of its linear resampler, in samples
// per second (items: one item is one sample of one channel).
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/output/pcm.h"
#include "engine/player/resample.h"

namespace {

constexpr unsigned int FRAME = 1152;

// A full-range signal well inside full scale: two tones at about -6 dBFS, so the clipping
// test sees ordinary values and never the rare clip path.
std::vector<mad_fixed_t> music(unsigned int count, double cycles)
{
    std::vector<mad_fixed_t> samples(count);
    for (unsigned int i = 0; i < count; ++i) {
        double phase = 2 * M_PI * cycles * i / count;
        samples[i] = static_cast<mad_fixed_t>(MAD_F_ONE * (0.3 * std::sin(phase) + 0.2 * std::sin(7.3 * phase)));
    }
    return samples;
}

void encode_stereo(benchmark::State &state, pcm_encoder encoder, int mode)
{
    std::vector<mad_fixed_t> left = music(FRAME, 3), right = music(FRAME, 5);
    std::vector<unsigned char> data(FRAME * 2 * 4);
    clip_stats stats{};
    pcm_dither dither{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder(data.data(), FRAME, left.data(), right.data(), mode, &stats, &dither));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAME * 2);
}

void encode_mono(benchmark::State &state, pcm_encoder encoder, int mode)
{
    std::vector<mad_fixed_t> left = music(FRAME, 3);
    std::vector<unsigned char> data(FRAME * 4);
    clip_stats stats{};
    pcm_dither dither{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder(data.data(), FRAME, left.data(), nullptr, mode, &stats, &dither));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAME);
}

BENCHMARK_CAPTURE(encode_stereo, s16le_round, pcm_signed16le, PCM_ROUND);
BENCHMARK_CAPTURE(encode_stereo, s16le_dither, pcm_signed16le, PCM_DITHER);
BENCHMARK_CAPTURE(encode_stereo, s24le_round, pcm_signed24le, PCM_ROUND);
BENCHMARK_CAPTURE(encode_stereo, s24le_dither, pcm_signed24le, PCM_DITHER);
BENCHMARK_CAPTURE(encode_mono, s16le_round, pcm_signed16le, PCM_ROUND);
BENCHMARK_CAPTURE(encode_mono, s16le_dither, pcm_signed16le, PCM_DITHER);

// One channel of 1152-sample blocks from in_rate to out_rate; items are input samples.
void resample(benchmark::State &state)
{
    auto in_rate = static_cast<unsigned int>(state.range(0));
    auto out_rate = static_cast<unsigned int>(state.range(1));
    std::vector<mad_fixed_t> input = music(FRAME, 3);
    std::vector<mad_fixed_t> output(RESAMPLE_MAX_SAMPLES);
    resample_state resampler{};
    if (resample_init(resampler, in_rate, out_rate) != 0) {
        state.SkipWithError("not an MPEG rate");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            resample_block(resampler, FRAME, input.data(), output.data(), RESAMPLE_MAX_SAMPLES));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAME);
}

BENCHMARK(resample)->Args({44100, 48000})->Args({48000, 44100})->Args({22050, 48000})->Args({8000, 48000});

}   // namespace

BENCHMARK_MAIN();
