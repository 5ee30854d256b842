// tests/engine/tag_counts_test.cpp
// A header frame's counts (frames, bytes, lame's delay and padding) are what the encoder
// wrote, not what the file holds: files joined with cat, a count edited, a file cut short.
// Every frame the file holds is converted, and the lengths answer what it holds.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/engine_library.h"
#include "tests/support/fixture_manifest.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// Samples a gapless conversion drops at the start of a lame file: lame's delay (576) and the
// decoder's own (529).
constexpr std::size_t LAME_START = 576 + 529;
constexpr std::size_t FRAME = 1152;

// A lame file of a sine of seconds at rate Hz, stereo, with lame's options.
std::string lame_file(const scratch_dir &dir, const std::string &name, double seconds, int rate, int pitch,
                      const std::string &options)
{
    const std::string wav = dir.file(name + ".wav"), mp3 = dir.file(name + ".mp3");
    const std::string command = "sox -n -r " + std::to_string(rate) + " -c 2 '" + wav + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(pitch) + " vol 0.5 && lame --quiet " +
                                options + " '" + wav + "' '" + mp3 + "'";
    EXPECT_EQ(run_command(command), 0) << command;
    return mp3;
}

std::string joined(const scratch_dir &dir, const std::string &name, const std::vector<std::string> &parts)
{
    std::vector<unsigned char> bytes;
    for (const std::string &part : parts) {
        auto more = read_file(part);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    write_file(dir.file(name), bytes);
    return dir.file(name);
}

// The engine's conversion, without dither, gapless unless told otherwise. Answers the run's
// outcome ("bresult").
int32_t convert(const std::string &input, const std::string &output, bool gapless = true)
{
    std::vector<std::string> strings = {input, "-owav:" + output, gapless ? "-dg" : "-d"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start(strings), 1);
    EXPECT_TRUE(engine_wait_idle(std::chrono::seconds(60)));
    testing::internal::GetCapturedStderr();
    return engine_call("bresult");
}

// mpg123's decode of every frame (its --no-gapless), interleaved samples.
std::vector<int32_t> every_frame(const scratch_dir &dir, const std::string &input)
{
    const std::string output = dir.file("mpg123.wav");
    const std::string command = "mpg123 -q --no-gapless -w '" + output + "' '" + input + "'";
    EXPECT_EQ(run_command(command), 0) << command;
    return wav_samples(wav_read(output));
}

std::vector<int32_t> slice(const std::vector<int32_t> &samples, std::size_t from, std::size_t to)
{
    from = std::min(from, samples.size());
    to = std::min(to, samples.size());
    return {samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(to)};
}

// Offset of a header frame's tag ("Xing" or "Info") in a lame file.
std::size_t tag_offset(const std::vector<unsigned char> &bytes)
{
    for (std::size_t at = 0; at + 4 < std::min<std::size_t>(bytes.size(), 200); ++at) {
        if (std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4) == "Xing" ||
            std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4) == "Info")
            return at;
    }
    ADD_FAILURE() << "no header frame";
    return 0;
}

void put32(std::vector<unsigned char> &bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

uint32_t get32(const std::vector<unsigned char> &bytes, std::size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Where each frame of a file of whole frames starts, and where the last one ends.
std::vector<std::size_t> frame_offsets(const std::vector<unsigned char> &bytes)
{
    std::vector<std::size_t> offsets{0};
    while (unsigned int length = mpeg_frame_length(bytes, offsets.back()))
        offsets.push_back(offsets.back() + length);
    return offsets;
}

struct length_answer {
    int32_t ms;    // "getlenmp3"
    int32_t vbr;   // "vbr"
};

// The length the engine answers ("getlenmp3", ms) of a file held open at its first frame,
// once it is final (a count of the frames, where one is made, has ended).
length_answer length_and_vbr_answered(const std::string &input)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_start({input, "--tty-control", "-onull:"}, 1), 1);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((engine_call("getlenmp3") == 0 || engine_call("getlenfinal") == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(engine_call("getlenfinal"), 1);
    const length_answer answer{engine_call("getlenmp3"), engine_call("vbr")};
    engine_call("bclose");
    EXPECT_TRUE(engine_wait_idle());
    engine_call("setcontrolplayer", 0);
    testing::internal::GetCapturedStderr();
    return answer;
}

int32_t length_answered(const std::string &input) { return length_and_vbr_answered(input).ms; }

}   // namespace

// Two lame files joined with cat convert to both: the first one's delay left out, every frame
// after it heard, the second one's header frame not. mpg123 decodes that header frame as a
// frame of silence, which changes the overlap of the frame after it: that frame is left out
// of the comparison. Both decoders keep more than 16 bits: 1 LSB apart at most.
TEST(TagCounts, JoinedFilesConvertWhole)
{
    scratch_dir dir;
    const std::string first = lame_file(dir, "first", 1, 44100, 440, "-b 128");
    const std::string second = lame_file(dir, "second", 2, 44100, 660, "-V 4");
    const std::string both = joined(dir, "both.mp3", {first, second});
    ASSERT_EQ(convert(both, dir.file("ours.wav")), 0);
    const auto ours = wav_samples(wav_read(dir.file("ours.wav")));
    const auto theirs = every_frame(dir, both);
    const std::size_t first_frames = every_frame(dir, first).size();   // interleaved samples
    // mpg123's: the first file's frames, the header frame as silence, the second's frames.
    ASSERT_EQ(ours.size(), theirs.size() - 2 * (LAME_START + FRAME));
    const std::size_t join = first_frames - 2 * LAME_START;
    difference before = compare_samples(slice(ours, 0, join), slice(theirs, 2 * LAME_START, first_frames));
    EXPECT_EQ(before.compared, join);
    EXPECT_LE(before.max, 1);
    difference after = compare_samples(slice(ours, join + 2 * FRAME, ours.size()),
                                       slice(theirs, first_frames + 4 * FRAME, theirs.size()));
    EXPECT_EQ(after.compared, ours.size() - join - 2 * FRAME);
    EXPECT_LE(after.max, 1);
}

// At two sample rates the second file is resampled to the first's rate (a WAV holds one):
// every one of its frames comes through, to within the resampler's rounding.
TEST(TagCounts, JoinedFilesAtTwoRatesConvertWhole)
{
    scratch_dir dir;
    const std::string first = lame_file(dir, "first", 1, 44100, 440, "-b 128");
    const std::string second = lame_file(dir, "second", 1.5, 48000, 660, "-V 4");
    const std::string both = joined(dir, "both.mp3", {first, second});
    ASSERT_EQ(convert(both, dir.file("ours.wav")), 0);
    const wav_file ours = wav_read(dir.file("ours.wav"));
    ASSERT_EQ(ours.rate, 44100u);
    const auto samples = wav_samples(ours);
    const auto first_alone = every_frame(dir, first);
    const double second_frames = every_frame(dir, second).size() / 2.0 * 44100 / 48000;
    EXPECT_NEAR(samples.size() / 2.0, first_alone.size() / 2.0 - LAME_START + second_frames, 2);
    difference d = compare_samples(slice(samples, 0, first_alone.size() - 2 * LAME_START),
                                   slice(first_alone, 2 * LAME_START, first_alone.size()));
    EXPECT_EQ(d.compared, first_alone.size() - 2 * LAME_START);
    EXPECT_LE(d.max, 1);
}

// A frame count that is not the stream's (edited, or of a file cut short) ends nothing: the
// conversion holds every frame less the delay. Only a count the stream bears out leaves the
// padding out (mpg123's gapless count).
TEST(TagCounts, FrameCountThatIsNotTheStreamsEndsNothing)
{
    scratch_dir dir;
    const std::string original = lame_file(dir, "original", 1, 44100, 440, "-b 128");
    const auto bytes = read_file(original);
    const std::size_t at = tag_offset(bytes);
    const uint32_t frames = get32(bytes, at + 8);
    const std::size_t every = every_frame(dir, original).size() / 2;
    struct row {
        const char *name;
        uint32_t count;
        std::size_t cut_frames;   // frames cut off the end of the file
        std::size_t expected;     // sample frames converted
    };
    const row rows[] = {
        {"count 0", 0, 0, every - LAME_START},
        {"count one frame short", frames - 1, 0, every - LAME_START},
        {"count twice the frames", 2 * frames, 0, every - LAME_START},
        {"file cut short by ten frames", frames, 10, every - 10 * FRAME - LAME_START},
        {"the count as written", frames, 0, 44100},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto edited = bytes;
        put32(edited, at + 8, r.count);
        edited.resize(frame_offsets(edited).rbegin()[r.cut_frames]);
        write_file(dir.file("edited.mp3"), edited);
        ASSERT_EQ(convert(dir.file("edited.mp3"), dir.file("ours.wav")), 0);
        EXPECT_EQ(wav_samples(wav_read(dir.file("ours.wav"))).size() / 2, r.expected);
    }
}

// A lame delay that leaves nothing of a short stream to hear is no success: the run says no
// audio was decoded rather than leave a WAV header alone behind.
TEST(TagCounts, ConversionThatWritesNoSampleFails)
{
    scratch_dir dir;
    auto bytes = read_file(lame_file(dir, "short", 0.01, 44100, 440, "-b 128"));
    const std::size_t at = tag_offset(bytes);
    // lame's delay and padding, 12 bits each, after the Xing fields (120 bytes with all four
    // flags) and lame's 9-byte name and 12 bytes of settings.
    ASSERT_EQ(get32(bytes, at + 4), 0xFu);
    const std::size_t delay = at + 120 + 9 + 12;
    bytes[delay] = 0xFF;
    bytes[delay + 1] = static_cast<unsigned char>(0xF0 | (bytes[delay + 1] & 0x0F));
    write_file(dir.file("all-delay.mp3"), bytes);
    EXPECT_EQ(convert(dir.file("all-delay.mp3"), dir.file("ours.wav")), 1);
    EXPECT_EQ(convert(dir.file("all-delay.mp3"), dir.file("ours.wav"), false), 0);
}

// The length answers what the file holds: a Xing header's length only where the file's size
// bears its byte count out. The answer for a file whose header does not agree is an
// estimate at the header's average bitrate, so it is checked to a tenth.
TEST(TagCounts, LengthIsWhatTheFileHolds)
{
    scratch_dir dir;
    const std::string first = lame_file(dir, "first", 1, 44100, 440, "-V 4");
    const std::string second = lame_file(dir, "second", 3, 44100, 660, "-V 4");
    auto cut = read_file(second);
    cut.resize(cut.size() * 55 / 100);
    write_file(dir.file("cut.mp3"), cut);
    struct row {
        const char *name;
        std::string file;
        double seconds;   // what the file holds
    };
    const row rows[] = {
        {"whole", second, 3},
        {"joined, the short one first", joined(dir, "both.mp3", {first, second}), 4},
        {"cut short", dir.file("cut.mp3"), 3 * 0.55},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(length_answered(r.file) / 1000.0, r.seconds, r.seconds / 10);
    }
}

// A seek by time past the first of two joined files lands in the second, as far in as asked,
// rather than at the end of the first file's length.
TEST(TagCounts, SeekByTimePastTheFirstOfJoinedFiles)
{
    scratch_dir dir;
    const std::string first = lame_file(dir, "first", 1, 44100, 440, "-V 4");
    const std::string second = lame_file(dir, "second", 3, 44100, 660, "-V 4");
    const std::string both = joined(dir, "both.mp3", {first, second});
    testing::internal::CaptureStderr();
    ASSERT_EQ(engine_start({both, "--tty-control", "-owav:" + dir.file("from.wav")}, 1), 1);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (engine_call("bitrate") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    engine_call("seektime", 2500);
    engine_call("bresume");
    EXPECT_TRUE(engine_wait_idle(std::chrono::seconds(30)));
    testing::internal::GetCapturedStderr();
    const wav_file from = wav_read(dir.file("from.wav"));
    // What follows 2.5 s of every frame, give or take the frames of the header, the delay
    // and the first frame heard before the seek.
    const double left = every_frame(dir, both).size() / 2.0 / 44100 - 2.5;
    EXPECT_NEAR(wav_samples(from).size() / 2.0 / 44100, left, 0.1);
}

// A file without a header that gives its length has its frames counted once, while it is
// held at its first frame: the length is exact (mpg123's count of every frame's samples,
// to the millisecond), and a VBR file is told by its frames, not by its first frame's
// bitrate (an estimate from that is off by a third here). An ID3v1 tag ends the count.
TEST(TagCounts, LengthWithoutAHeaderIsCountedFromTheFrames)
{
    scratch_dir dir;
    const std::string wav = dir.file("noise.wav"), vbr = dir.file("vbr.mp3");
    // Pink noise whose loudness swells and falls: lame's VBR follows it. -t: no header frame.
    const std::string command = "sox -n -r 44100 -c 2 '" + wav + "' synth 9 pinknoise vol 0.5 tremolo 0.3 90 && " +
                                "lame --quiet -V 2 -t '" + wav + "' '" + vbr + "'";
    ASSERT_EQ(run_command(command), 0) << command;
    struct row {
        const char *name;
        std::string file;
        int32_t vbr;
    };
    const row rows[] = {
        {"VBR without a header", vbr, 1},
        {"CBR without a header", fixture_path("l3_cbr128_44k_stereo.mp3"), 0},
        {"CBR with an ID3v1 tag at the end", fixture_path("l3_id3v1.mp3"), 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t samples = every_frame(dir, r.file).size() / 2;   // all of them stereo
        const length_answer answer = length_and_vbr_answered(r.file);
        EXPECT_NEAR(answer.ms, static_cast<int32_t>(samples * 1000 / 44100), 1);
        EXPECT_EQ(answer.vbr, r.vbr);
    }
}
