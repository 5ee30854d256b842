// tests/engine/convert_test.cpp
// Conversion runs through interface1: what the engine writes, checked against a decoder that
// no one here wrote (mpg123) and against the MPEG compliance references when they are at hand.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/not_mpeg.h"
#include "tests/support/small_file_system.h"
#include "tests/support/wav_file.h"

namespace {

// Converts input to output (with its "type:" prefix) with the engine's conversion form
// plus extra options. Answers what the run reported on standard error.
std::string convert(const std::string &input, const std::string &output, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> strings = {input, "-o" + output};
    strings.insert(strings.end(), extra.begin(), extra.end());
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start(strings), 1);
    EXPECT_TRUE(engine_wait_idle(std::chrono::seconds(60)));
    return testing::internal::GetCapturedStderr();
}

// mpg123's 16-bit decode of a file, one channel when first_only (a dual channel stream,
// whose first channel alone the engine keeps).
wav_file reference_decode(const std::string &input, const std::string &output, bool first_only)
{
    std::string command = "mpg123 -q --no-gapless " + std::string(first_only ? "--single0 " : "") + "-w '" +
                          output + "' '" + input + "'";
    EXPECT_EQ(run_command(command), 0) << command;
    return wav_read(output);
}

// mpg123's 16-bit decode of a file: gapless (its default), or every decoded sample.
wav_file mpg123_decode(const std::string &input, const std::string &output, bool gapless)
{
    std::string command = std::string("mpg123 -q ") + (gapless ? "--gapless" : "--no-gapless") + " -w '" + output +
                          "' '" + input + "'";
    EXPECT_EQ(run_command(command), 0) << command;
    return wav_read(output);
}

// The two decoders may be a frame apart where a stream's first frames are damaged.
difference best_alignment(const std::vector<int32_t> &ours, const std::vector<int32_t> &theirs, unsigned int channels)
{
    difference best;
    best.rms = 1e9;
    for (long frames : {0L, 1152L, -1152L, 576L, -576L}) {
        difference d = compare_samples(ours, theirs, frames * static_cast<long>(channels));
        if (d.compared > ours.size() / 2 && d.rms < best.rms)
            best = d;
    }
    return best;
}

}   // namespace

// Both decoders keep more than 16 bits of precision, so rounding the same signal to 16 bits
// can differ only where it lies within a hair of a half step: by 1 LSB, rarely.
TEST(Convert, EveryFixtureMatchesAnIndependentDecoder)
{
    scratch_dir dir;
    for (const fixture_info &info : fixture_manifest()) {
        SCOPED_TRACE(info.file);
        std::string input = fixture_path(info.file);
        convert(input, "wav:" + dir.file("ours.wav"), {"-d"});
        wav_file ours = wav_read(dir.file("ours.wav"));
        wav_file theirs = reference_decode(input, dir.file("theirs.wav"), info.mode == 1);
        ASSERT_TRUE(ours.valid);
        ASSERT_TRUE(theirs.valid);
        ASSERT_EQ(ours.channels, theirs.channels);
        EXPECT_EQ(ours.rate, theirs.rate);
        auto our_samples = wav_samples(ours);
        auto their_samples = wav_samples(theirs);
        if (info.file == "l3_crc_bad.mp3") {
            // The two decoders treat the bad CRCs of frames 10 and 11 differently (and frame
            // 12 draws on their reservoir): compare the rest.
            std::size_t from = 10 * 1152 * ours.channels, to = 13 * 1152 * ours.channels;
            for (auto *samples : {&our_samples, &their_samples})
                std::fill(samples->begin() + from, samples->begin() + to, 0);
        }
        difference d = best_alignment(our_samples, their_samples, ours.channels);
        EXPECT_GE(d.compared, our_samples.size() - 1152 * ours.channels);
        EXPECT_LE(d.max, 1);
        EXPECT_LT(d.differing, d.compared / 100);
    }
}

// Each compliance stream converted at 24 bits with rounding meets full accuracy against
// its reference, compared at the reference's own resolution.
TEST(Convert, ComplianceStreamsAtFullAccuracy)
{
    if (conformance_path("SHA256SUMS").empty())
        GTEST_SKIP() << "no compliance streams beside this checkout";
    struct row {
        const char *stream;
        const char *reference;
        std::size_t frames_compared;   // sample frames; 0 for the reference's whole length
        unsigned int reference_channel;   // channel kept of a 2-channel reference; 2 for both
    };
    const row rows[] = {
        {"l1-fl2.bit", "l1-fl2.wav", 18816, 2},
        {"l2-fl14.bit", "l2-fl14.wav", 18432, 0},
        {"l3-compl.bit", "l3-compl.pcm", 0, 2},
        {"l3-he_free.bit", "l3-he_free.pcm", 0, 2},
        {"l3-he_mode.bit", "l3-he_mode.wav", 0, 2},
        {"M2L3_compl24.bit", "M2L3_compl24.pcm", 0, 2},
    };
    scratch_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.stream);
        convert(conformance_path(r.stream), "wav:" + dir.file("ours.wav"), {"-d", "-b24"});
        wav_file ours = wav_read(dir.file("ours.wav"));
        ASSERT_TRUE(ours.valid);
        ASSERT_EQ(ours.bits, 24);
        std::vector<int32_t> decoded = wav_samples(ours);
        std::vector<int32_t> reference;
        unsigned int reference_channels = ours.channels;
        bool reference_24 = std::string(r.reference).ends_with(".wav");
        if (reference_24) {
            wav_file wav = wav_read(conformance_path(r.reference));
            ASSERT_TRUE(wav.valid);
            reference = wav_samples(wav);
            reference_channels = wav.channels;
        } else {
            reference = s16_samples(read_file(conformance_path(r.reference)));
        }
        if (r.reference_channel < 2 && reference_channels == 2)
            reference = channel_of(reference, 2, r.reference_channel);
        if (std::string(r.stream) == "l3-he_mode.bit") {
            // Its reference follows the stream's layout frame by frame; the engine's file keeps
            // the mono format of the first frame and the first channel of the others.
            std::vector<int32_t> mono;
            for (int frame = 0, at = 0; frame < 128 && at < static_cast<int>(reference.size()); ++frame) {
                bool stereo = frame >= 10 && frame < 110;
                for (int i = 0; i < 1152; ++i, at += stereo ? 2 : 1)
                    mono.push_back(reference[at]);
            }
            reference = mono;
        }
        if (!reference_24) {
            // A 16-bit reference: round the 24-bit output half up to 16 bits first.
            for (int32_t &sample : decoded)
                sample = std::clamp((sample + 128) >> 8, -32768, 32767);
        }
        std::size_t limit = r.frames_compared != 0 ? r.frames_compared * ours.channels : reference.size();
        difference d = compare_samples(decoded, reference, 0, limit);
        double full_scale = reference_24 ? 8388608.0 : 32768.0;
        EXPECT_GE(d.compared, std::min(limit, reference.size()) - 1152 * ours.channels);
        if (reference_24) {
            EXPECT_LT(d.rms / full_scale, 8.81e-6);
            EXPECT_LE(d.max / full_scale, 6.10e-5);
        } else {
            EXPECT_LE(d.max, 2);
            EXPECT_LT(d.differing, d.compared / 12);
        }
    }
}

namespace {

// The first count frames of a fixture, cut at a frame boundary.
std::string first_frames(const scratch_dir &dir, const std::string &fixture, int count)
{
    auto bytes = read_file(fixture_path(fixture));
    std::size_t at = 0;
    for (int frame = 0; frame < count; ++frame)
        at += mpeg_frame_length(bytes, at);
    bytes.resize(at);
    std::string path = dir.file(std::to_string(count) + "-" + fixture);
    write_file(path, bytes);
    return path;
}

}   // namespace

TEST(Convert, WavLayout)
{
    scratch_dir dir;
    write_file(dir.file("empty.mp3"), {});
    struct row {
        const char *name;
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        uint16_t channels, bits;
        uint32_t rate, data_length;
    };
    const std::string hundred = first_frames(dir, "l3_cbr128_44k_stereo.mp3", 100);
    const row rows[] = {
        {"100 frames of 44.1 kHz stereo", {hundred}, {}, 2, 16, 44100, 460800},
        {"mono 22.05 kHz", {fixture_path("l3_mpeg2_22k_mono.mp3")}, {}, 1, 16, 22050, 79 * 576 * 2},
        {"20 bits asked for", {hundred}, {"-b20"}, 2, 20, 44100, 100 * 1152 * 6},
        {"8 bits", {hundred}, {"-b", "8"}, 2, 8, 44100, 100 * 1152 * 2},
        {"32 bits", {hundred}, {"-b32"}, 2, 32, 44100, 100 * 1152 * 8},
        {"empty run", {dir.file("empty.mp3")}, {}, 2, 16, 44100, 0},
        // The Xing frame of a VBR file and lame's "Info" frame of a CBR file are neither played
        // nor counted.
        {"VBR with a Xing frame", {fixture_path("l3_vbr_44k_joint.mp3")}, {}, 2, 16, 44100, 155 * 1152 * 4},
        {"CBR with an Info frame", {fixture_path("l3_cbr128_44k_info.mp3")}, {}, 2, 16, 44100, 116 * 1152 * 4},
        {"VBR with a CRC before its Xing frame", {fixture_path("l3_vbr_crc_44k_joint.mp3")}, {}, 2, 16, 44100,
         155 * 1152 * 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> options = r.options;
        options.insert(options.end(), r.inputs.begin() + 1, r.inputs.end());
        convert(r.inputs[0], "wav:" + dir.file("out.wav"), options);
        wav_file wav = wav_read(dir.file("out.wav"));
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.channels, r.channels);
        EXPECT_EQ(wav.bits, r.bits);
        EXPECT_EQ(wav.rate, r.rate);
        EXPECT_EQ(wav.data_length, r.data_length);
        expect_consistent_sizes(wav);
    }
}

// With --gapless a conversion has exactly the samples that were encoded, as mpg123 writes by
// default; without it every decoded sample, as mpg123 --no-gapless writes, the header frame
// not among them. The samples sit where mpg123 puts them, not only their count agrees.
TEST(Convert, SampleCountsAsMpg123GaplessOrNot)
{
    struct row {
        const char *name;
        const char *file;
        bool gapless;
    };
    const row rows[] = {
        {"lame CBR with its Info frame, gapless", "l3_cbr128_44k_info.mp3", true},
        {"lame CBR with its Info frame, every sample", "l3_cbr128_44k_info.mp3", false},
        {"lame VBR, gapless", "l3_vbr_44k_joint.mp3", true},
        {"lame VBR, every sample", "l3_vbr_44k_joint.mp3", false},
        {"lame VBR with a CRC, gapless", "l3_vbr_crc_44k_joint.mp3", true},
        {"no lame tag, gapless: unchanged", "l3_cbr128_44k_stereo.mp3", true},
        {"MPEG-2 without a tag, gapless: unchanged", "l3_mpeg2_22k_mono.mp3", true},
    };
    scratch_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> options{"-d"};
        if (r.gapless)
            options.push_back("--gapless");
        convert(fixture_path(r.file), "wav:" + dir.file("ours.wav"), options);
        wav_file ours = wav_read(dir.file("ours.wav"));
        wav_file theirs = mpg123_decode(fixture_path(r.file), dir.file("theirs.wav"), r.gapless);
        ASSERT_TRUE(ours.valid);
        ASSERT_TRUE(theirs.valid);
        auto our_samples = wav_samples(ours);
        auto their_samples = wav_samples(theirs);
        EXPECT_EQ(our_samples.size(), their_samples.size());
        // Rounding the same signal to 16 bits: 1 LSB apart at most, rarely (as above).
        difference d = compare_samples(our_samples, their_samples);
        EXPECT_LE(d.max, 1);
        EXPECT_LT(d.differing, d.compared / 100);
    }
}

// A gapless conversion that starts late, by a start time or a seek, still ends where the
// encoding ended: its last samples are those of the whole gapless conversion. The lame CBR
// fixture (1152-sample frames at 44.1 kHz) has a delay of 576 samples, so 576 + 529 samples
// are dropped at its start.
TEST(Convert, GaplessEndStaysWhereTheEncodingEnded)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_cbr128_44k_info.mp3");
    convert(input, "wav:" + dir.file("whole.wav"), {"-d", "--gapless"});
    const std::vector<int32_t> whole = wav_samples(wav_read(dir.file("whole.wav")));
    ASSERT_EQ(whole.size(), 132300u * 2);   // the 3 s that were encoded
    constexpr long DROPPED_AT_START = 576 + 529;
    struct row {
        const char *name;
        const char *options;      // one word: a run has two for its options
        int32_t seek_byte;        // asked before the run starts, so its first frame takes it; 0 none
        long frames_not_heard;    // whole frames before the output starts; -1 any
        long samples_not_heard;   // or that many samples of the gapless timeline; -1 none
    };
    const row rows[] = {
        // A start time is sample-exact on the gapless timeline: 1 s is 44100 samples.
        {"start at 1 s", "-dgs1", 0, -1, 44100},
        {"seek to byte 24000", "-dg", 24000, -1, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.seek_byte != 0)
            engine_call("seekfile", intptr_t{r.seek_byte});
        convert(input, "wav:" + dir.file("late.wav"), {r.options});
        EXPECT_EQ(engine_call("bresult"), 0);
        const std::vector<int32_t> late = wav_samples(wav_read(dir.file("late.wav")));
        ASSERT_GT(late.size(), 44100u);
        ASSERT_LT(late.size(), whole.size());
        if (r.samples_not_heard >= 0) {
            EXPECT_EQ(static_cast<long>(whole.size() - late.size()) / 2, r.samples_not_heard);
        } else {
            // What is missing is whole frames less what gapless drops at the start.
            const long missing = static_cast<long>(whole.size() - late.size()) / 2 + DROPPED_AT_START;
            EXPECT_EQ(missing % 1152, 0) << missing;
            if (r.frames_not_heard >= 0) {
                EXPECT_EQ(missing / 1152, r.frames_not_heard);
            }
        }
        // The last second agrees sample for sample; the first frames after a late start may
        // not (their bit reservoir was not decoded).
        const long tail = 44100 * 2;
        difference d = compare_samples(std::vector<int32_t>(late.end() - tail, late.end()),
                                       std::vector<int32_t>(whole.end() - tail, whole.end()));
        EXPECT_EQ(d.max, 0);
    }
}

// A start time is sample-exact on the timeline the conversion writes (the gapless one with
// -g): the frames before it are decoded unheard, so the first sample written is the whole
// conversion's sample at that time and every one after it follows, sample for sample.
TEST(Convert, StartTimeIsSampleExact)
{
    struct row {
        const char *name;
        const char *file;
        const char *options;   // without the start time: one word with it
        long start_ms;
        long rate;
    };
    const row rows[] = {
        {"lame CBR, gapless, 1 s", "l3_cbr128_44k_info.mp3", "-dg", 1000, 44100},
        {"lame VBR, gapless, within a frame", "l3_vbr_44k_joint.mp3", "-dg", 1337, 44100},
        {"lame VBR, every sample", "l3_vbr_44k_joint.mp3", "-d", 2500, 44100},
        {"within the first frame", "l3_cbr128_44k_stereo.mp3", "-d", 10, 44100},
        {"MPEG-2, mono", "l3_mpeg2_22k_mono.mp3", "-d", 1010, 22050},
        {"MPEG-2.5, small frames", "l3_mpeg25_8k_mono.mp3", "-d", 2000, 8000},
        {"layer II", "l2_128k_44k_stereo.mp2", "-d", 770, 44100},
        {"a CRC stream", "l3_crc_44k_stereo.mp3", "-d", 1900, 44100},
    };
    scratch_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string input = fixture_path(r.file);
        convert(input, "wav:" + dir.file("whole.wav"), {r.options});
        convert(input, "wav:" + dir.file("late.wav"), {std::string(r.options) + "s" + std::to_string(r.start_ms) + "/1000"});
        const wav_file whole_file = wav_read(dir.file("whole.wav"));
        const std::vector<int32_t> whole = wav_samples(whole_file);
        const std::vector<int32_t> late = wav_samples(wav_read(dir.file("late.wav")));
        // The sample whose time span holds the start: 1.337 s is sample 58961.7, so 58961.
        const auto skipped = static_cast<std::size_t>(r.start_ms * r.rate / 1000) * whole_file.channels;
        ASSERT_GT(whole.size(), skipped);
        ASSERT_EQ(late.size(), whole.size() - skipped);
        std::size_t first_differing = 0;
        while (first_differing < late.size() && late[first_differing] == whole[skipped + first_differing])
            ++first_differing;
        EXPECT_EQ(first_differing, late.size()) << "first differing sample";
    }
}

// A fade-in begins where a start time does, not at the frames decoded unheard before it.
TEST(Convert, FadeInBeginsAtTheStartTime)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    convert(input, "wav:" + dir.file("plain.wav"), {"-ds1"});
    convert(input, "wav:" + dir.file("faded.wav"), {"-ds1", "--fade-in=1"});
    const std::vector<int32_t> plain = wav_samples(wav_read(dir.file("plain.wav")));
    const std::vector<int32_t> faded = wav_samples(wav_read(dir.file("faded.wav")));
    ASSERT_EQ(faded.size(), plain.size());
    const auto peak = [](const std::vector<int32_t> &samples, std::size_t from, std::size_t to) {
        int32_t most = 0;
        for (std::size_t i = from; i < to && i < samples.size(); ++i)
            most = std::max(most, std::abs(samples[i]));
        return most;
    };
    // Its first frame (1152 samples of 44100) is within the first 3 % of the fade.
    const std::size_t frame = 1152 * 2;
    EXPECT_LT(peak(faded, 0, frame), peak(plain, 0, frame) / 20);
    // A second in, the fade is over.
    const std::size_t second = 44100 * 2;
    EXPECT_EQ(peak(faded, second + frame, 2 * second), peak(plain, second + frame, 2 * second));
}

// Offset of frame index of a stream of frames back to back from offset 0.
std::size_t frame_offset(const std::vector<unsigned char> &bytes, int index)
{
    std::size_t offset = 0;
    for (int i = 0; i < index; ++i) {
        const unsigned int length = mpeg_frame_length(bytes, offset);
        EXPECT_NE(length, 0u) << "frame " << i;
        if (length == 0)
            return 0;
        offset += length;
    }
    return offset;
}

// A frame whose data libmad rejects, in a stream without CRC, is concealed as a frame that
// fails its CRC: heard as the frame before it, a second in a row as silence. Nothing is
// dropped, so the conversion keeps the undamaged file's length and everything after the
// damage is heard in its place. The test damages the files: in layer III the first
// granule's big_values (9 bits from bit 64: more than 288 is rejected), in layer I the
// first subband's allocation (15 is rejected).
TEST(Convert, FramesLibmadRejectsAreConcealed)
{
    scratch_dir dir;
    const std::vector<unsigned char> layer3 = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    layer1_params params;
    params.frames = 120;
    const std::vector<unsigned char> layer1 = layer1_make_stream(params);
    const auto bad_big_values = [](std::vector<unsigned char> &bytes, std::size_t frame) {
        bytes[frame + 8] = 0xff;
        bytes[frame + 9] |= 0x80;
    };
    const auto bad_allocation = [](std::vector<unsigned char> &bytes, std::size_t frame) { bytes[frame + 4] |= 0xf0; };
    struct row {
        const char *name;
        const std::vector<unsigned char> &stream;
        void (*damage)(std::vector<unsigned char> &, std::size_t);
        int first_damaged;
        int damaged;                    // frames in a row
        unsigned int frame_samples;
    };
    const row rows[] = {
        {"layer III side information", layer3, bad_big_values, 40, 1, 1152},
        {"layer III, two in a row", layer3, bad_big_values, 40, 2, 1152},
        {"layer I bit allocation", layer1, bad_allocation, 60, 1, 384},
        {"layer I, three in a row", layer1, bad_allocation, 60, 3, 384},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<unsigned char> damaged = r.stream;
        for (int i = 0; i < r.damaged; ++i)
            r.damage(damaged, frame_offset(r.stream, r.first_damaged + i));
        write_file(dir.file("whole.mp3"), r.stream);
        write_file(dir.file("damaged.mp3"), damaged);
        convert(dir.file("whole.mp3"), "wav:" + dir.file("whole.wav"), {"-d"});
        const std::string diagnostics = convert(dir.file("damaged.mp3"), "wav:" + dir.file("damaged.wav"), {"-d"});
        // The diagnostics count frames from 1.
        EXPECT_NE(diagnostics.find("error: frame " + std::to_string(r.first_damaged + 1)), std::string::npos)
            << diagnostics;
        const wav_file whole_file = wav_read(dir.file("whole.wav"));
        const std::vector<int32_t> whole = wav_samples(whole_file);
        const std::vector<int32_t> ours = wav_samples(wav_read(dir.file("damaged.wav")));
        ASSERT_EQ(ours.size(), whole.size()) << "the length holds";
        const std::size_t per_frame = r.frame_samples * whole_file.channels;
        const std::size_t damage_at = r.first_damaged * per_frame;
        // Before the damage: the same samples (the synthesis delays a frame's sound into the
        // next frame's samples by less than a frame).
        EXPECT_EQ(compare_samples(std::vector<int32_t>(ours.begin(), ours.begin() + damage_at),
                                  std::vector<int32_t>(whole.begin(), whole.begin() + damage_at))
                      .max,
                  0);
        // The concealed frame is sound, not silence; those after it in a row are silence,
        // once the synthesis filter's 512 samples of memory have passed.
        const auto loud = [&](std::size_t from, std::size_t to) {
            return std::any_of(ours.begin() + static_cast<long>(from), ours.begin() + static_cast<long>(to),
                               [](int32_t s) { return std::abs(s) > 1000; });
        };
        EXPECT_TRUE(loud(damage_at, damage_at + per_frame));
        const std::size_t silent_from = damage_at + per_frame + 512 * whole_file.channels;
        const std::size_t silent_to = damage_at + r.damaged * per_frame;
        if (silent_from < silent_to) {
            EXPECT_FALSE(loud(silent_from, silent_to));
        }
        // Two frames after the damage, the sound is the undamaged file's again, in its place.
        const std::size_t healed = (r.first_damaged + r.damaged + 2) * per_frame;
        EXPECT_EQ(compare_samples(std::vector<int32_t>(ours.begin() + static_cast<long>(healed), ours.end()),
                                  std::vector<int32_t>(whole.begin() + static_cast<long>(healed), whole.end()))
                      .max,
                  0);
    }
}

// A file of one frame is MPEG audio: its frame ends where the file does, or where a tag
// starts. It converts to that frame, as the whole file's first frame converts (both start
// from an empty bit reservoir and overlap).
TEST(Convert, FileOfOneFrame)
{
    scratch_dir dir;
    const std::string fixture = "l3_cbr128_44k_stereo.mp3";
    convert(fixture_path(fixture), "wav:" + dir.file("whole.wav"), {"-d"});
    const auto whole = wav_samples(wav_read(dir.file("whole.wav")));
    const auto frame = read_file(first_frames(dir, fixture, 1));
    std::vector<unsigned char> id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128);
    const std::vector<unsigned char> ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0, 32, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct row {
        const char *name;
        std::vector<unsigned char> after;
    };
    const row rows[] = {{"alone", {}}, {"before an ID3v1 tag", id3v1}, {"before an APE tag", ape}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto bytes = frame;
        bytes.insert(bytes.end(), r.after.begin(), r.after.end());
        write_file(dir.file("one.mp3"), bytes);
        convert(dir.file("one.mp3"), "wav:" + dir.file("one.wav"), {"-d"});
        EXPECT_EQ(engine_call("bresult"), 0);
        const auto one = wav_samples(wav_read(dir.file("one.wav")));
        ASSERT_EQ(one.size(), 2u * 1152);
        EXPECT_EQ(compare_samples(one, whole).max, 0);
    }
}

// What is not MPEG audio decodes nothing: the run's outcome is "no audio" (1) and the file
// written holds no samples. Junk before the first frame and an MP3 stream inside a RIFF WAVE
// file of format 0x55 still convert whole.
TEST(Convert, WhatIsNotMpegAudioDecodesNothing)
{
    scratch_dir dir;
    for (const not_mpeg_file &file : make_not_mpeg_files(dir.path)) {
        SCOPED_TRACE(file.name);
        if (file.path.empty()) {
            std::printf("no tool here makes %s: not checked\n", file.name.c_str());
            continue;
        }
        convert(file.path, "wav:" + dir.file("out.wav"));
        EXPECT_EQ(engine_call("bresult"), 1);
        wav_file wav = wav_read(dir.file("out.wav"));
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.data_length, 0u);
    }

    const std::vector<unsigned char> mp3 = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    std::vector<unsigned char> junk(3000);
    std::mt19937 random(9);
    for (unsigned char &byte : junk)
        byte = static_cast<unsigned char>(random());
    junk.insert(junk.end(), mp3.begin(), mp3.end());
    struct row {
        const char *name;
        std::vector<unsigned char> bytes;
    };
    const row kept[] = {
        {"MP3 in a RIFF WAVE file", riff_wave(0x55, 2, 44100, 0, mp3)},
        {"random bytes before the first frame", junk},
    };
    for (const row &r : kept) {
        SCOPED_TRACE(r.name);
        write_file(dir.file("kept.mp3"), r.bytes);
        convert(dir.file("kept.mp3"), "wav:" + dir.file("out.wav"));
        EXPECT_EQ(engine_call("bresult"), 0);
        EXPECT_EQ(wav_read(dir.file("out.wav")).data_length, 116u * 1152 * 4);
    }
}

// A frame header found by a search (at the start of a file, or after a loss of sync) is taken
// only when a header of the same stream follows it. Junk that holds such a header, followed at
// its frame length by a sync word of another MPEG version, converts as the same junk without
// it: the false frame is neither played nor counted.
TEST(Convert, FalseHeaderInJunkIsNotPlayed)
{
    scratch_dir dir;
    const std::vector<unsigned char> mp3 = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    std::size_t half = 0;
    for (int frame = 0; frame < 50; ++frame)
        half += mpeg_frame_length(mp3, half);
    const std::vector<unsigned char> first(mp3.begin(), mp3.begin() + static_cast<long>(half));
    const std::vector<unsigned char> second(mp3.begin() + static_cast<long>(half), mp3.end());
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes, all zero after its
    // header (a silent frame). At its end, the sync word of an MPEG-2 header.
    std::vector<unsigned char> plain(600, 0x11);
    std::vector<unsigned char> false_header = plain;
    const unsigned char mpeg1[] = {0xFF, 0xFB, 0x90, 0x04}, mpeg2[] = {0xFF, 0xF3, 0x90, 0x04};
    std::copy(std::begin(mpeg1), std::end(mpeg1), false_header.begin() + 50);
    std::fill(false_header.begin() + 54, false_header.begin() + 50 + 417, 0);
    std::copy(std::begin(mpeg2), std::end(mpeg2), false_header.begin() + 50 + 417);
    auto joined = [](std::initializer_list<const std::vector<unsigned char> *> parts) {
        std::vector<unsigned char> out;
        for (const auto *part : parts)
            out.insert(out.end(), part->begin(), part->end());
        return out;
    };
    struct row {
        const char *name;
        std::vector<unsigned char> with_header, without;
    };
    const row rows[] = {
        {"before the first frame", joined({&false_header, &mp3}), joined({&plain, &mp3})},
        {"after a loss of sync", joined({&first, &false_header, &second}), joined({&first, &plain, &second})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        write_file(dir.file("with.mp3"), r.with_header);
        write_file(dir.file("without.mp3"), r.without);
        convert(dir.file("with.mp3"), "wav:" + dir.file("with.wav"), {"-d"});
        convert(dir.file("without.mp3"), "wav:" + dir.file("without.wav"), {"-d"});
        const std::vector<int32_t> with = wav_samples(wav_read(dir.file("with.wav")));
        const std::vector<int32_t> without = wav_samples(wav_read(dir.file("without.wav")));
        EXPECT_GE(without.size(), 114u * 1152 * 2);   // the stream's frames, a few at the break aside
        EXPECT_EQ(with.size(), without.size());
        EXPECT_EQ(compare_samples(with, without).max, 0);
    }
}

// The samples of a 20-bit file are those of a 24-bit one; 8 and 32 bits agree with 16 bits
// at their own resolution.
TEST(Convert, BitDepthsCarryTheSameSignal)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_mpeg2_22k_mono.mp3");
    std::vector<int32_t> at16;
    for (const char *depth : {"-b16", "-b20", "-b24", "-b32", "-b8"}) {
        SCOPED_TRACE(depth);
        convert(input, "wav:" + dir.file("out.wav"), {"-d", depth});
        wav_file wav = wav_read(dir.file("out.wav"));
        std::vector<int32_t> samples = wav_samples(wav);
        if (at16.empty()) {
            at16 = samples;
            continue;
        }
        ASSERT_EQ(samples.size(), at16.size());
        int shift = wav.bits <= 8 ? -8 : 8;   // 24-bit resolution down to 16, or 8 up to 16
        std::vector<int32_t> scaled;
        for (int32_t sample : samples)
            scaled.push_back(shift > 0 ? (sample + 128) >> 8 : sample * 256);
        difference d = compare_samples(scaled, at16);
        EXPECT_LE(d.max, shift > 0 ? 1 : 256);
    }
}

// A format is fixed by the first config: a stream that turns from stereo to mono keeps its
// stereo header, and the mono frames fill both channels.
TEST(Convert, StereoToMonoSwitchKeepsTheStereoHeader)
{
    scratch_dir dir;
    layer1_params stereo{48000, 384, layer1_mode::stereo, 0, false, 50};
    layer1_params mono{48000, 384, layer1_mode::single_channel, 0, false, 50};
    auto stream = layer1_make_stream(stereo);
    auto tail = layer1_make_stream(mono);
    stream.insert(stream.end(), tail.begin(), tail.end());
    write_file(dir.file("switch.mp1"), stream);
    convert(dir.file("switch.mp1"), "wav:" + dir.file("out.wav"), {"-d"});
    wav_file wav = wav_read(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.data_length, 100u * 384 * 4);
    expect_consistent_sizes(wav);
    auto samples = wav_samples(wav);
    std::size_t mono_start = 50 * 384 * 2;
    EXPECT_EQ(channel_of({samples.begin() + mono_start, samples.end()}, 2, 0),
              channel_of({samples.begin() + mono_start, samples.end()}, 2, 1));
}

namespace {

uint32_t be32(const std::vector<unsigned char> &b, std::size_t at)
{
    return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

uint32_t be16(const std::vector<unsigned char> &b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// The integer value of an 80-bit extended float.
double extended_value(const std::vector<unsigned char> &b, std::size_t at)
{
    int exponent = static_cast<int>(be16(b, at) & 0x7FFF) - 16383;
    double mantissa = static_cast<double>((uint64_t{be32(b, at + 2)} << 32) | be32(b, at + 6));
    return std::ldexp(mantissa, exponent - 63);
}

std::vector<unsigned char> byteswapped16(std::vector<unsigned char> bytes)
{
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        std::swap(bytes[at], bytes[at + 1]);
    return bytes;
}

}   // namespace

// Every writer holds the same 16-bit signal as the WAV file, in its own layout, and its
// header sizes agree with the file.
TEST(Convert, OtherWriters)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_mpeg2_22k_mono.mp3");
    convert(input, "wav:" + dir.file("ref.wav"), {"-d"});
    const std::vector<unsigned char> pcm = wav_read(dir.file("ref.wav")).data;
    ASSERT_EQ(pcm.size(), 79u * 576 * 2);

    convert(input, "raw:" + dir.file("out.raw"), {"-d"});
    EXPECT_EQ(read_file(dir.file("out.raw")), pcm);
    convert(input, dir.file("out.pcm"), {"-d"});   // chosen by the extension
    EXPECT_EQ(read_file(dir.file("out.pcm")), pcm);

    convert(input, "aiff:" + dir.file("out.aiff"), {"-d"});
    auto aiff = read_file(dir.file("out.aiff"));
    ASSERT_GE(aiff.size(), 54u);
    EXPECT_EQ(std::string(aiff.begin(), aiff.begin() + 4), "FORM");
    EXPECT_EQ(be32(aiff, 4), aiff.size() - 8);
    EXPECT_EQ(be16(aiff, 20), 1u);                     // channels
    EXPECT_EQ(be32(aiff, 22), 79u * 576);              // sample frames
    EXPECT_EQ(be16(aiff, 26), 16u);                    // bits
    EXPECT_EQ(extended_value(aiff, 28), 22050.0);
    EXPECT_EQ(be32(aiff, 42), pcm.size() + 8);         // SSND length
    EXPECT_EQ(std::vector<unsigned char>(aiff.begin() + 54, aiff.end()), byteswapped16(pcm));

    convert(input, "au:" + dir.file("out.au"), {"-d"});
    auto au = read_file(dir.file("out.au"));
    ASSERT_GE(au.size(), 24u);
    EXPECT_EQ(be32(au, 0), 0x2E736E64u);
    EXPECT_EQ(be32(au, 8), au.size() - 24);
    EXPECT_EQ(be32(au, 8), 79u * 576);                 // one µ-law byte a sample
    EXPECT_EQ(be32(au, 16), 22050u);
    EXPECT_EQ(be32(au, 20), 1u);

    convert(input, "cdda:" + dir.file("out.cdr"), {"-d"});
    auto cdda = read_file(dir.file("out.cdr"));
    EXPECT_EQ(cdda.size() % 2352, 0u);
    // 22050 Hz resampled to 44100 Hz: twice the sample frames, then a partial sector of zeros.
    EXPECT_GE(cdda.size(), 79u * 576 * 2 * 4);
    EXPECT_LT(cdda.size(), 79u * 576 * 2 * 4 + 2352 + 8);

    convert(input, "null:");
    convert(input, "/dev/null");
}

TEST(Convert, SummaryLineAfterEachFile)
{
    scratch_dir dir;
    std::string diagnostics = convert(fixture_path("l3_cbr128_44k_stereo.mp3"), "wav:" + dir.file("out.wav"), {"-d"});
    EXPECT_NE(diagnostics.find("\n116 frames decoded (0:00:03.0), -6.1 dB peak amplitude, 0 clipped samples\n"),
              std::string::npos)
        << diagnostics;
}

TEST(Convert, UnwritableDestinationFailsBeforeDecoding)
{
    scratch_dir dir;
    const std::string target = dir.file("missing-folder/out.wav");
    std::string diagnostics = convert(fixture_path("l3_cbr128_44k_stereo.mp3"), "wav:" + target);
    EXPECT_NE(diagnostics.find("audio: " + target + ": No such file or directory\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("frames decoded"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A destination type the engine does not know is reported and the run falls back to the
// audio device. A drive-letter path without a type prefix is such a type.
TEST(Convert, UnknownOutputTypeIsReported)
{
    scratch_dir dir;
    // No device answers to this number, so the fallback plays nothing into the shared test
    // sound server.
    engine_call("setwaveoutdevice", intptr_t{57});
    for (std::string output : {std::string("C:\\music\\out.wav"), std::string("xyz:") + dir.file("out.wav")}) {
        SCOPED_TRACE(output);
        std::string diagnostics = convert(fixture_path("l3_mpeg2_22k_mono.mp3"), output);
        EXPECT_NE(diagnostics.find("doviv3: unknown output format type for \"" + output + "\"\n"), std::string::npos)
            << diagnostics;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
        EXPECT_FALSE(std::filesystem::exists("C:\\music\\out.wav"));
    }
    engine_call("setwaveoutdevice", intptr_t{-1});
}

// A disk that fills up part-way (here: a file size limit) ends the file; its header still
// describes the whole sample frames that reached it.
TEST(Convert, ShortWriteKeepsAConsistentFile)
{
    scratch_dir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = 100001;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string diagnostics = convert(fixture_path("l3_cbr128_44k_stereo.mp3"), "wav:" + dir.file("out.wav"));
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_NE(diagnostics.find("output: " + dir.file("out.wav") + ": File too large\n"), std::string::npos)
        << diagnostics;
    wav_file wav = wav_read(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_LE(wav.file_size, 100001u);
    EXPECT_GT(wav.data_length, 90000u);
    EXPECT_EQ(wav.data_length % 4, 0u);
    EXPECT_EQ(wav.riff_length, 36 + wav.data_length);
}

namespace {

// A destination that fails part-way, made ready for one run and put back after it.
struct failing_destination {
    const char *name;
    int error;                                          // what the run must answer in "bresulterrno"
    std::string (*prepare)(const scratch_dir &dir);     // the output path; "" when it cannot be made here
    void (*restore)(const scratch_dir &dir);
};

void PrintTo(const failing_destination &row, std::ostream *out) { *out << row.name; }

rlimit saved_file_limit{};
int saved_stdout = -1;

const failing_destination failing_destinations[] = {
    {"full device", ENOSPC, [](const scratch_dir &) { return std::string("/dev/full"); },
     [](const scratch_dir &) {}},
    {"file size limit", EFBIG,
     [](const scratch_dir &dir) {
         std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &saved_file_limit);
         rlimit limit = saved_file_limit;
         limit.rlim_cur = 100001;
         setrlimit(RLIMIT_FSIZE, &limit);
         return dir.file("out.wav");
     },
     [](const scratch_dir &) { setrlimit(RLIMIT_FSIZE, &saved_file_limit); }},
    {"pipe whose reader has gone", EPIPE,
     [](const scratch_dir &) {
         int ends[2];
         if (pipe(ends) != 0)
             return std::string();
         close(ends[0]);
         std::fflush(stdout);
         saved_stdout = dup(STDOUT_FILENO);
         dup2(ends[1], STDOUT_FILENO);
         close(ends[1]);
         return std::string("-");
     },
     [](const scratch_dir &) {
         dup2(saved_stdout, STDOUT_FILENO);
         close(saved_stdout);
     }},
    {"full file system", ENOSPC, mount_small_file_system, unmount_small_file_system},
};

}   // namespace

class WriteFailure : public testing::TestWithParam<failing_destination> {};

// A destination that cannot be written ends the run at its first failure: one line names it
// and the reason, the run answers that its output could not be written and why, the second
// file of the list is not decoded to it, and a file left behind claims no more than it holds.
// The next run that writes its file answers no error again.
TEST_P(WriteFailure, EndsTheRunWithItsReason)
{
    const failing_destination &row = GetParam();
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    scratch_dir dir;
    const std::string path = row.prepare(dir);
    if (path.empty())
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    std::string diagnostics = convert(input, "wav:" + path, {input});
    row.restore(dir);

    EXPECT_EQ(engine_call("bresult"), 3);
    EXPECT_EQ(engine_call("bresulterrno"), row.error);
    EXPECT_EQ(count_lines_starting(diagnostics, "output: "), 1) << diagnostics;
    EXPECT_NE(diagnostics.find("output: " + path + ": " + std::strerror(row.error) + "\n"), std::string::npos)
        << diagnostics;
    EXPECT_EQ(count_lines_starting(diagnostics, "audio: "), 0) << diagnostics;
    if (path != "-" && std::filesystem::is_regular_file(path)) {
        wav_file wav = wav_read(path);
        ASSERT_TRUE(wav.valid);
        EXPECT_LE(wav.riff_length + 8u, wav.file_size);
        EXPECT_LE(44u + wav.data_length, wav.file_size);
        EXPECT_EQ(wav.data_length % 4, 0u);
        EXPECT_GT(wav.data_length, 0u);
    }

    convert(input, "wav:" + dir.file("whole.wav"));
    EXPECT_EQ(engine_call("bresult"), 0);
    EXPECT_EQ(engine_call("bresulterrno"), 0);

    // A device that does not open is not taken for a failed write of a file before it.
    convert(input, "wav:/dev/full");
    engine_call("setwaveoutdevice", intptr_t{57});
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start({input}), 1);
    EXPECT_TRUE(engine_wait_idle());
    testing::internal::GetCapturedStderr();
    engine_call("setwaveoutdevice", intptr_t{-1});
    EXPECT_EQ(engine_call("bresult"), 2);
    EXPECT_EQ(engine_call("bresulterrno"), 0);
}

INSTANTIATE_TEST_SUITE_P(Convert, WriteFailure, testing::ValuesIn(failing_destinations),
                         [](const testing::TestParamInfo<failing_destination> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A conversion closed part-way: every sample the run counted as written reaches the file
// before its header is patched (the file writer encodes and writes on a thread of its own,
// engine/output/output_pipe.h), and the header describes exactly what the file holds.
TEST(Convert, ClosedConversionHoldsWhatItAnswersAndItsHeaderSaysSo)
{
    scratch_dir dir;
    // Five minutes of one stream: a 3-second fixture a hundred times over.
    const std::vector<unsigned char> piece = read_file(fixture_path("l3_cbr128_44k_stereo.mp3"));
    std::vector<unsigned char> stream;
    for (int copy = 0; copy < 100; ++copy)
        stream.insert(stream.end(), piece.begin(), piece.end());
    write_file(dir.file("long.mp3"), stream);
    const std::string out = dir.file("out.wav");
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_start({dir.file("long.mp3"), "-owav:" + out, "--tty-control"}), 1);
    const bool decoding = engine_wait_for("seconds", 2);
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle());
    testing::internal::GetCapturedStderr();
    engine_call("setcontrolplayer", intptr_t{0});
    ASSERT_TRUE(decoding);

    EXPECT_EQ(engine_call("bresult"), 0);
    EXPECT_EQ(engine_call("bresulterrno"), 0);
    wav_file wav = wav_read(out);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(44u + wav.data_length, wav.file_size);
    EXPECT_EQ(wav.riff_length, 36 + wav.data_length);
    EXPECT_EQ(wav.data_length % 4, 0u);
    EXPECT_GE(wav.data_length, 2u * 44100 * 4);
    EXPECT_LT(wav.data_length, 300u * 44100 * 4) << "the run was not closed part-way";
    EXPECT_EQ(engine_call("bresultms"), static_cast<int32_t>(uint64_t{wav.data_length} / 4 * 1000 / 44100));
}

// Rate changes and large resampling ratios stay inside the engine's fixed buffers (the
// sanitizer build checks every access): 8 kHz to CD audio, and a list whose second file has
// another rate than the format fixed by the first.
TEST(Convert, ResamplingStaysInBounds)
{
    scratch_dir dir;
    convert(fixture_path("l3_mpeg25_8k_mono.mp3"), "cdda:" + dir.file("out.cdr"));
    auto cdda = read_file(dir.file("out.cdr"));
    double expected = 44.0 * 576 * 44100 / 8000 * 4;   // frames × samples, resampled, 4 bytes a frame
    EXPECT_NEAR(static_cast<double>(cdda.size()), expected, 2352 + 64);

    convert(fixture_path("l3_mpeg25_8k_mono.mp3"), "wav:" + dir.file("out.wav"),
            {fixture_path("l3_cbr128_44k_stereo.mp3"), fixture_path("l2_192k_48k_dual.mp3")});
    wav_file wav = wav_read(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.rate, 8000u);
    EXPECT_EQ(wav.channels, 1u);
    double frames = 44.0 * 576 + 116.0 * 1152 * 8000 / 44100 + 84.0 * 1152 * 8000 / 48000;
    EXPECT_NEAR(static_cast<double>(wav.data_length) / 2, frames, 16);
    expect_consistent_sizes(wav);
}

namespace {

// Converts input to "type:-" with standard output on descriptor fd for the run. Answers what
// the run reported.
std::string convert_to_stdout(const std::string &input, const std::string &type, int fd)
{
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    std::string diagnostics = convert(input, type + ":-", {"-d"});
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return diagnostics;
}

std::vector<unsigned char> with_prefix(const std::string &prefix, std::vector<unsigned char> bytes)
{
    bytes.insert(bytes.begin(), prefix.begin(), prefix.end());
    return bytes;
}

}   // namespace

// Standard output that is a regular file gets the header a named file gets, also when the
// shell wrote something before it; one opened for appending, or a pipe, keeps the header as
// written, as a streamed file has it, without a report: every byte reached it.
TEST(Convert, StandardOutputIsPatchedWhenItCanBe)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_mpeg2_22k_mono.mp3");
    const std::string prefix = "lines a script wrote first\n";
    for (const char *type : {"wav", "aiff", "au"}) {
        SCOPED_TRACE(type);
        const std::string named = dir.file(std::string("named.") + type);
        convert(input, std::string(type) + ":" + named, {"-d"});
        const auto expected = read_file(named);
        ASSERT_GT(expected.size(), 79u * 576);

        for (bool after_prefix : {false, true}) {
            SCOPED_TRACE(after_prefix ? "after other output" : "a fresh file");
            const std::string path = dir.file("redirected");
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            if (after_prefix) {
                ASSERT_EQ(write(fd, prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
            }
            std::string diagnostics = convert_to_stdout(input, type, fd);
            close(fd);
            EXPECT_EQ(read_file(path), after_prefix ? with_prefix(prefix, expected) : expected);
            EXPECT_EQ(diagnostics.find("output:"), std::string::npos) << diagnostics;
        }
    }

    // Appending and a pipe: the placeholders stay, the audio is whole.
    convert(input, "wav:" + dir.file("named.wav"), {"-d"});
    const auto named = read_file(dir.file("named.wav"));
    auto unpatched = named;
    std::fill(unpatched.begin() + 4, unpatched.begin() + 8, 0xFF);
    std::fill(unpatched.begin() + 40, unpatched.begin() + 44, 0xFF);

    int appending = open(dir.file("appended").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(appending, 0);
    ASSERT_EQ(write(appending, prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
    std::string diagnostics = convert_to_stdout(input, "wav", appending);
    close(appending);
    EXPECT_EQ(read_file(dir.file("appended")), with_prefix(prefix, unpatched));
    EXPECT_EQ(diagnostics.find("output:"), std::string::npos) << diagnostics;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<unsigned char> piped;
    std::thread reader([&] {
        unsigned char block[4096];
        for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;)
            piped.insert(piped.end(), block, block + got);
    });
    diagnostics = convert_to_stdout(input, "wav", ends[1]);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(piped, unpatched);
    EXPECT_EQ(diagnostics.find("output:"), std::string::npos) << diagnostics;
}

// Above 3:1 a resampled frame is more than one play request holds: 8 kHz layer II frames of
// 1152 samples become 6351 samples at 44.1 kHz and 6912 at 48 kHz. Every one still arrives:
// the output holds exactly the points the ratio puts before the stream's last input sample
// (a point on or past it would need the sample after, which never comes), and a CD audio
// file is padded to whole sectors of 588 sample frames.
TEST(Convert, LargeResamplingRatiosKeepEveryInputSample)
{
    scratch_dir dir;
    const std::string low = fixture_path("l2_mpeg25_8k_stereo.mp2");
    constexpr unsigned long low_samples = 21 * 1152;
    auto resampled = [](unsigned long samples, unsigned long in_rate, unsigned long out_rate) {
        return ((samples - 1) * out_rate + in_rate - 1) / in_rate;   // rounded up
    };
    struct row {
        const char *name;
        std::string output;
        std::vector<std::string> inputs;   // the first fixes the rate
        unsigned int rate;
        unsigned long samples;             // per channel
    };
    const row rows[] = {
        {"to CD audio", "cdda:" + dir.file("out.cdr"), {low}, 44100, resampled(low_samples, 8000, 44100)},
        {"after a 44.1 kHz file", "wav:" + dir.file("out.wav"), {fixture_path("l3_cbr128_44k_stereo.mp3"), low},
         44100, 116 * 1152 + resampled(low_samples, 8000, 44100)},
        {"after a 48 kHz file", "wav:" + dir.file("out.wav"), {fixture_path("l2_192k_48k_dual.mp3"), low},
         48000, 84 * 1152 + resampled(low_samples, 8000, 48000)},
    };
    const double one_frame = 1152.0 / 8000;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        convert(r.inputs[0], r.output, {r.inputs.begin() + 1, r.inputs.end()});
        if (r.output.starts_with("cdda:")) {
            const unsigned long sectors = (r.samples + 587) / 588;
            EXPECT_EQ(read_file(dir.file("out.cdr")).size(), sectors * 588 * 4);
        } else {
            wav_file wav = wav_read(dir.file("out.wav"));
            ASSERT_TRUE(wav.valid);
            ASSERT_EQ(wav.rate, r.rate);
            EXPECT_EQ(wav.data_length / wav.channels / (wav.bits / 8), r.samples);
        }
    }
    std::string command = "mpg123 -q -r 44100 -w '" + dir.file("theirs.wav") + "' '" + low + "'";
    ASSERT_EQ(run_command(command), 0) << command;
    wav_file theirs = wav_read(dir.file("theirs.wav"));
    ASSERT_TRUE(theirs.valid);
    ASSERT_EQ(theirs.rate, 44100u);
    convert(low, "cdda:" + dir.file("out.cdr"));
    double ours = static_cast<double>(read_file(dir.file("out.cdr")).size()) / 4 / 44100;
    EXPECT_NEAR(ours, static_cast<double>(theirs.data_length) / 4 / 44100, one_frame);
}

// Dither adds shaped noise of a few LSB to the rounded signal and nothing else.
TEST(Convert, DitherStaysNearRounding)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    convert(input, "wav:" + dir.file("round.wav"), {"-d"});
    convert(input, "wav:" + dir.file("dither.wav"));
    auto rounded = wav_samples(wav_read(dir.file("round.wav")));
    auto dithered = wav_samples(wav_read(dir.file("dither.wav")));
    ASSERT_EQ(rounded.size(), dithered.size());
    difference d = compare_samples(dithered, rounded);
    // The noise is the difference of two uniform values of one LSB, fed back through the
    // error terms: a few LSB at most, about one LSB RMS.
    EXPECT_LE(d.max, 6);
    EXPECT_LT(d.rms, 2.0);
    EXPECT_GT(d.differing, d.compared / 4);   // it really dithers
}

// The dither state is a run's own: a file converted again, after other runs of the same
// loaded engine, comes out as the first time, byte for byte. µ-law keeps a state of its own.
TEST(Convert, EveryRunDithersFromTheSameState)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    const std::string other = fixture_path("l3_mpeg2_22k_mono.mp3");
    for (const std::string type : {"wav", "snd"}) {
        SCOPED_TRACE(type);
        convert(input, type + ":" + dir.file("first." + type));
        convert(other, type + ":" + dir.file("between." + type));
        convert(input, type + ":" + dir.file("again." + type));
        const std::vector<unsigned char> first = read_file(dir.file("first." + type));
        ASSERT_GT(first.size(), 100000u);
        EXPECT_TRUE(read_file(dir.file("again." + type)) == first) << "the dither carried on from the runs before";
    }
}

// A negative start time plays that much silence before the first file.
TEST(Convert, LeadInSilence)
{
    scratch_dir dir;
    const std::string input = fixture_path("l3_cbr128_44k_stereo.mp3");
    convert(input, "wav:" + dir.file("plain.wav"), {"-d"});
    convert(input, "wav:" + dir.file("lead.wav"), {"-d", "--start=-0.5"});
    auto plain = wav_samples(wav_read(dir.file("plain.wav")));
    auto lead = wav_samples(wav_read(dir.file("lead.wav")));
    const std::size_t silence = 22050 * 2;
    ASSERT_EQ(lead.size(), plain.size() + silence);
    EXPECT_TRUE(std::all_of(lead.begin(), lead.begin() + silence, [](int32_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), lead.begin() + silence));
}
