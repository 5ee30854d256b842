// Layer I frame generator for tests: each channel carries one sine tone coded
// in the single subband that holds its frequency; all other subbands are off.
#include "tests/support/layer1_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

static constexpr unsigned subbands = 32;
static constexpr unsigned samples_per_subband = 12;  // 384 samples per frame
static constexpr unsigned lowest_scalefactor = 62;   // 63 is not a valid index

static int samplerate_index(unsigned rate)
{
    switch (rate) {
    case 44100: return 0;
    case 48000: return 1;
    case 32000: return 2;
    default: return -1;
    }
}

static int bitrate_index(unsigned kbps)
{
    // Layer I steps by 32 kbit/s; index 0 (free format) and 15 are not made.
    if (kbps == 0 || kbps % 32 != 0 || kbps > 448)
        return -1;
    return static_cast<int>(kbps / 32);
}

std::size_t layer1_frame_bytes(unsigned samplerate, unsigned bitrate_kbps, bool padded)
{
    return (12000u * bitrate_kbps / samplerate + (padded ? 1u : 0u)) * 4u;
}

int layer1_mad_mode(layer1_mode m)
{
    return 3 - static_cast<int>(m);
}

// Writes big-endian bit fields into a zero-filled frame buffer.
struct bit_writer {
    std::vector<unsigned char> &bytes;
    std::size_t bit = 0;

    void put(unsigned value, unsigned width)
    {
        for (unsigned i = width; i-- > 0; ++bit)
            if ((value >> i) & 1u)
                bytes[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
    }
};

// CRC-16, polynomial 0x8005, fed MSB first, as decoders check it.
static unsigned crc16_bits(const std::vector<unsigned char> &bytes, std::size_t first_bit,
                           std::size_t count, unsigned crc)
{
    for (std::size_t b = first_bit; b < first_bit + count; ++b) {
        const unsigned in = (bytes[b / 8] >> (7 - b % 8)) & 1u;
        const unsigned top = (crc >> 15) & 1u;
        crc = (crc << 1) & 0xFFFFu;
        if (top ^ in)
            crc ^= 0x8005u;
    }
    return crc;
}

// What every frame of the stream shares: which subbands carry which tone.
struct layer1_plan {
    unsigned channels = 2;
    unsigned bound = subbands;  // first subband whose allocation is shared
    unsigned nb = 0;            // bits per coded sample
    std::array<std::array<bool, subbands>, 2> coded{};   // per channel, per subband
    std::array<std::array<unsigned, subbands>, 2> scalefactor{};
    std::array<unsigned, 2> tone_subband{};
    std::array<double, 2> subband_hz{};  // tone frequency seen inside its subband
    std::array<double, 2> level{};       // peak of the normalised samples, < 1
};

// Layer I scale factors are 2 * 2^(-index/3).
static double scalefactor_value(unsigned index)
{
    return 2.0 * std::exp2(-static_cast<double>(index) / 3.0);
}

// The smallest scale factor still at least `amplitude` keeps the normalised
// samples within (-1, 1) while using as much of the code range as possible.
static unsigned scalefactor_for(double amplitude)
{
    unsigned index = 0;
    while (index < lowest_scalefactor && scalefactor_value(index + 1) >= amplitude)
        ++index;
    return index;
}

static void plan_tones(const layer1_params &p, layer1_plan &plan)
{
    const double width = p.samplerate / 64.0;  // Hz per subband
    for (unsigned ch = 0; ch < plan.channels; ++ch) {
        const double hz = p.tone_hz[ch];
        if (!(hz > 0.0 && hz < p.samplerate / 2.0))
            throw std::invalid_argument("layer1: tone outside (0, samplerate/2)");
        const auto sb = static_cast<unsigned>(hz / width);
        const unsigned sf = scalefactor_for(p.amplitude);
        double offset = hz - sb * width;
        // Odd subbands come out of the filter bank mirrored in frequency.
        if (sb % 2 == 1)
            offset = width - offset;
        plan.tone_subband[ch] = sb;
        plan.subband_hz[ch] = offset;
        plan.level[ch] = p.amplitude / scalefactor_value(sf);
        plan.coded[ch][sb] = true;
        plan.scalefactor[ch][sb] = sf;
    }
    // Above the bound both channels share allocation and samples; a channel
    // without a tone there gets the tiny last scale factor and stays silent.
    for (unsigned sb = plan.bound; sb < subbands && plan.channels == 2; ++sb) {
        if (plan.coded[0][sb] == plan.coded[1][sb])
            continue;
        const unsigned silent = plan.coded[0][sb] ? 1 : 0;
        plan.coded[silent][sb] = true;
        plan.scalefactor[silent][sb] = lowest_scalefactor;
    }
}

// Picks the widest sample code (at most 15 bits) that fits the unpadded frame.
static void plan_bits(const layer1_params &p, layer1_plan &plan)
{
    const std::size_t frame_bits = 8 * layer1_frame_bytes(p.samplerate, p.bitrate_kbps, false);
    std::size_t fixed = 32 + (p.crc ? 16 : 0) +
                        4 * (plan.bound * plan.channels + (subbands - plan.bound));
    std::size_t sample_sets = 0;
    for (unsigned sb = 0; sb < subbands; ++sb) {
        for (unsigned ch = 0; ch < plan.channels; ++ch) {
            if (!plan.coded[ch][sb])
                continue;
            fixed += 6;
            if (sb < plan.bound || ch == 0 || !plan.coded[0][sb])
                ++sample_sets;
        }
    }
    for (unsigned nb = 15; nb >= 2; --nb) {
        if (fixed + sample_sets * samples_per_subband * nb <= frame_bits) {
            plan.nb = nb;
            return;
        }
    }
    throw std::invalid_argument("layer1: tones do not fit the frame at this bitrate");
}

// Sample code for a normalised value x: decoders map code c of nb bits to
// 2 * (c - 2^(nb-1) + 1) / (2^nb - 1); the all-ones code is not allowed.
static unsigned sample_code(double x, unsigned nb)
{
    const double steps = std::exp2(nb) - 1.0;
    const double c = std::round(x * steps / 2.0 + std::exp2(nb - 1) - 1.0);
    return static_cast<unsigned>(std::clamp(c, 0.0, steps - 1.0));
}

// The tone of `ch` as it appears in its subband at subband-sample time t.
static double subband_value(const layer1_params &p, const layer1_plan &plan, unsigned ch,
                            unsigned long t)
{
    const double subband_rate = p.samplerate / 32.0;
    return plan.level[ch] *
           std::cos(2.0 * std::numbers::pi * plan.subband_hz[ch] * static_cast<double>(t) /
                    subband_rate);
}

// Coded value for subband sb of channel ch; above the bound one value serves both.
static unsigned coded_sample(const layer1_params &p, const layer1_plan &plan, unsigned ch,
                             unsigned sb, unsigned long t)
{
    if (sb >= plan.bound && plan.channels == 2 && plan.tone_subband[ch] != sb)
        ch = 1 - ch;
    return sample_code(subband_value(p, plan, ch, t), plan.nb);
}

static void write_header(bit_writer &w, const layer1_params &p, bool padded)
{
    w.put(0xFFF, 12);                                // sync
    w.put(1, 1);                                     // MPEG-1
    w.put(3, 2);                                     // layer bits 11 = Layer I
    w.put(p.crc ? 0 : 1, 1);                         // 0 means a CRC follows
    w.put(static_cast<unsigned>(bitrate_index(p.bitrate_kbps)), 4);
    w.put(static_cast<unsigned>(samplerate_index(p.samplerate)), 2);
    w.put(padded ? 1 : 0, 1);
    w.put(0, 1);                                     // private bit
    w.put(static_cast<unsigned>(p.mode), 2);
    w.put(p.mode == layer1_mode::joint_stereo ? p.joint_bound_code : 0, 2);
    w.put(0, 2);                                     // copyright, original
    w.put(0, 2);                                     // no emphasis
}

static void write_frame(std::vector<unsigned char> &frame, const layer1_params &p,
                        const layer1_plan &plan, bool padded, unsigned long t0)
{
    bit_writer w{frame};
    write_header(w, p, padded);
    if (p.crc)
        w.put(0, 16);  // filled in below, once the allocation is written
    const std::size_t alloc_start = w.bit;
    for (unsigned sb = 0; sb < subbands; ++sb) {
        const unsigned sets = sb < plan.bound ? plan.channels : 1;
        for (unsigned ch = 0; ch < sets; ++ch)
            w.put(plan.coded[ch][sb] ? plan.nb - 1 : 0, 4);
    }
    const std::size_t alloc_bits = w.bit - alloc_start;
    for (unsigned sb = 0; sb < subbands; ++sb)
        for (unsigned ch = 0; ch < plan.channels; ++ch)
            if (plan.coded[ch][sb])
                w.put(plan.scalefactor[ch][sb], 6);
    for (unsigned s = 0; s < samples_per_subband; ++s) {
        for (unsigned sb = 0; sb < subbands; ++sb) {
            const unsigned sets = sb < plan.bound ? plan.channels : 1;
            for (unsigned ch = 0; ch < sets; ++ch)
                if (plan.coded[ch][sb])
                    w.put(coded_sample(p, plan, ch, sb, t0 + s), plan.nb);
        }
    }
    if (p.crc) {
        // Layer I's CRC covers the header after the protection bit and the
        // bit allocation, not the scale factors (unlike Layer II's scfsi).
        unsigned crc = crc16_bits(frame, 16, 16, 0xFFFFu);
        crc = crc16_bits(frame, alloc_start, alloc_bits, crc);
        frame[4] = static_cast<unsigned char>(crc >> 8);
        frame[5] = static_cast<unsigned char>(crc & 0xFFu);
    }
}

static layer1_plan make_plan(const layer1_params &p)
{
    if (samplerate_index(p.samplerate) < 0)
        throw std::invalid_argument("layer1: samplerate must be 32000, 44100 or 48000");
    if (bitrate_index(p.bitrate_kbps) < 0)
        throw std::invalid_argument("layer1: not a Layer I bitrate");
    if (p.joint_bound_code > 3)
        throw std::invalid_argument("layer1: joint_bound_code is 0..3");
    if (!(p.amplitude > 0.0 && p.amplitude <= 1.0))
        throw std::invalid_argument("layer1: amplitude must be in (0, 1]");
    layer1_plan plan;
    plan.channels = p.mode == layer1_mode::single_channel ? 1 : 2;
    if (p.mode == layer1_mode::joint_stereo)
        plan.bound = 4 * (p.joint_bound_code + 1);
    plan_tones(p, plan);
    plan_bits(p, plan);
    return plan;
}

std::vector<unsigned char> layer1_make_stream(const layer1_params &p)
{
    const layer1_plan plan = make_plan(p);
    // At 44100 Hz a frame is a fraction of a slot too short; padding some
    // frames keeps the average at the nominal bitrate, as encoders do.
    const unsigned long slot_remainder = 12000ul * p.bitrate_kbps % p.samplerate;
    unsigned long carried = 0;
    std::vector<unsigned char> stream;
    for (unsigned f = 0; f < p.frames; ++f) {
        carried += slot_remainder;
        const bool padded = carried >= p.samplerate;
        if (padded)
            carried -= p.samplerate;
        std::vector<unsigned char> frame(layer1_frame_bytes(p.samplerate, p.bitrate_kbps, padded));
        write_frame(frame, p, plan, padded, static_cast<unsigned long>(f) * samples_per_subband);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}
