// tests/engine/hostile_inputs.cpp
#include "tests/engine/hostile_inputs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/fixture_manifest.h"

namespace {

using bytes = std::vector<unsigned char>;

// Offsets of the frames of a stream that starts with a frame, up to the first byte that
// starts none.
std::vector<std::size_t> frame_offsets(const bytes &stream)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; unsigned int length = mpeg_frame_length(stream, at); at += length)
        offsets.push_back(at);
    return offsets;
}

}   // namespace

bytes fixture_frames(const std::string &fixture, std::size_t first, std::size_t last)
{
    bytes stream = read_file(fixture_path(fixture));
    auto offsets = frame_offsets(stream);
    offsets.push_back(stream.size());
    return {stream.begin() + static_cast<long>(offsets.at(first)), stream.begin() + static_cast<long>(offsets.at(last))};
}

namespace {

bytes joined(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void put_be32(bytes &b, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// An ID3v2 size: four bytes of seven bits each.
void put_syncsafe(bytes &b, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>((value >> (21 - 7 * i)) & 0x7F);
}

// An ID3v2.4 tag with one title frame; with a footer when asked. declared_body replaces the
// body size the header states (the footer, when there is one, repeats the header).
bytes id3v2_tag(bool footer, uint32_t declared_body = 0)
{
    const std::string title = "hostile title";
    bytes frame(10, 0);
    std::memcpy(frame.data(), "TIT2", 4);
    put_syncsafe(frame, 4, static_cast<uint32_t>(title.size() + 1));
    frame.push_back(3);   // UTF-8
    frame.insert(frame.end(), title.begin(), title.end());
    bytes header = {'I', 'D', '3', 4, 0, static_cast<unsigned char>(footer ? 0x10 : 0), 0, 0, 0, 0};
    put_syncsafe(header, 6, declared_body != 0 ? declared_body : static_cast<uint32_t>(frame.size()));
    bytes tag = joined({header, frame});
    if (footer) {
        bytes end = header;
        std::memcpy(end.data(), "3DI", 3);
        tag.insert(tag.end(), end.begin(), end.end());
    }
    return tag;
}

// The last ten bytes of a tag with a footer: a footer with no tag before it.
bytes lone_footer()
{
    bytes tag = id3v2_tag(true);
    return {tag.end() - 10, tag.end()};
}

// The first 20 frames of the VBR fixture (its Xing frame and 19 audio frames) with the
// Xing frame count replaced.
bytes xing_with_count(uint32_t count)
{
    bytes stream = fixture_frames("l3_vbr_44k_joint.mp3", 0, 20);
    const std::string magic = "Xing";
    auto at = std::search(stream.begin(), stream.end(), magic.begin(), magic.end()) - stream.begin();
    put_be32(stream, at + 8, count);   // after the magic and the flags, whose frames bit is set
    return stream;
}

// A frame with the base's header, empty side information (a silent frame to libmad) and a
// VBRI header where that format puts it, 32 bytes after the header; it claims 0xFFFFFFFF
// frames in 0 bytes.
bytes vbri_frame()
{
    bytes base = base_frames();
    bytes frame(mpeg_frame_length(base, 0), 0);
    std::copy(base.begin(), base.begin() + 4, frame.begin());
    const unsigned char vbri[] = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 75, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0, 1, 0, 1, 0, 2, 0, 1, 0x12, 0x34};
    std::copy(std::begin(vbri), std::end(vbri), frame.begin() + 36);
    return frame;
}

// The first 20 frames of the CRC fixture with every CRC inverted.
bytes all_crcs_bad()
{
    bytes stream = fixture_frames("l3_crc_44k_stereo.mp3", 0, 20);
    for (std::size_t at : frame_offsets(stream)) {
        stream[at + 4] ^= 0xFF;
        stream[at + 5] ^= 0xFF;
    }
    return stream;
}

bytes random_bytes(std::size_t count, unsigned int seed, bool with_ff)
{
    std::mt19937 random(seed);
    bytes out(count);
    for (auto &byte : out)
        byte = static_cast<unsigned char>(with_ff ? random() : random() % 0xFF);
    return out;
}

// Frame headers in every form: a sync word and random fields, four bytes after four bytes.
bytes fake_sync_flood(std::size_t count)
{
    bytes out = random_bytes(count, 11, true);
    for (std::size_t at = 0; at + 1 < out.size(); at += 4) {
        out[at] = 0xFF;
        out[at + 1] |= 0xE0;
    }
    return out;
}

// A path of exactly `length` bytes under dir: folders of 200-byte names, then the file.
std::string long_path(const std::string &dir, std::size_t length)
{
    std::string path = dir;
    while (path.size() + 201 + 60 < length)
        path += "/" + std::string(200, 'd');
    std::filesystem::create_directories(path);
    std::string name(length - path.size() - 1 - 4, 'f');
    return path + "/" + name + ".mp3";
}

}   // namespace

bytes base_frames()
{
    return fixture_frames("l3_cbr128_44k_stereo.mp3", 0, BASE_FRAMES);
}

std::vector<hostile_file> hostile_files(const scratch_dir &dir)
{
    const bytes base = base_frames();
    const bytes first_half(base.begin(), base.begin() + static_cast<long>(frame_offsets(base)[10]));
    const bytes second_half(base.begin() + static_cast<long>(first_half.size()), base.end());
    const bytes next_frame = fixture_frames("l3_cbr128_44k_stereo.mp3", BASE_FRAMES, BASE_FRAMES + 1);
    const long n = BASE_FRAMES;

    struct made {
        hostile_file row;
        bytes content;
    };
    std::filesystem::create_directory(dir.file("folder.mp3"));
    std::vector<made> rows = {
        {{"zero-length file", "", 0, 0, 1152, 0, "", false}, {}},
        {{"two-byte file", "", 0, 0, 1152, 0, "", false}, {0xFF, 0xFB}},
        {{"truncated mid-frame", "", n, n, 1152, 0, "", true},
         joined({base, bytes(next_frame.begin(), next_frame.begin() + 200)})},
        // The frames just after the garbage may miss the bit reservoir it displaced.
        {{"garbage between frames", "", n - 2, n, 1152, 1, "error: frame 10: lost synchronization", false},
         joined({first_half, random_bytes(1500, 3, false), second_half})},
        // Fake headers may pass for frames of any layer and rate, so only the real ones are
        // counted on.
        {{"flood of fake sync words", "", n - 2, 100000, 0, -1, "", false},
         joined({first_half, fake_sync_flood(4000), second_half})},
        {{"200 KB of random bytes", "", 0, 100000, 0, -1, "", false}, random_bytes(200 * 1024, 5, true)},
        // 43 frames; libmad fails the first of a free-format stream ("bad audio data length")
        // and so the second, which draws on its bit reservoir. mpg123 decodes all 43.
        {{"free-format bitrate", "", 41, 43, 1152, 1, "", false}, read_file(fixture_path("l3_free200_48k_stereo.mp3"))},
        // Declares 256 MB: only its header is skipped, its title frame is reported once as
        // no audio, and the audio after it is found.
        {{"ID3v2 size past the end", "", n, n, 1152, 1, "error: frame 0: lost synchronization", true},
         joined({id3v2_tag(false, 0x0FFFFFFF), base})},
        {{"ID3v2 tag with footer at the end", "", n, n, 1152, 0, "", true}, joined({base, id3v2_tag(true)})},
        // A footer is no tag to skip (libid3tag sizes the tag before it): junk, reported once.
        {{"ID3v2 footer alone at the end", "", n, n, 1152, 1, "error: frame 20: lost synchronization", true},
         joined({base, lone_footer()})},
        // The Xing frame is not played; 19 audio frames follow it.
        {{"Xing frame count 0", "", 19, 19, 1152, 0, "", false}, xing_with_count(0)},
        {{"Xing frame count 0xFFFFFFFF", "", 19, 19, 1152, 0, "", false}, xing_with_count(0xFFFFFFFF)},
        // No Xing header: the VBRI frame plays as one silent frame.
        {{"VBRI header", "", n + 1, n + 1, 1152, 0, "", false}, joined({vbri_frame(), base})},
        // At most one report per frame; every frame is still played (silent after the first).
        {{"every CRC bad", "", n, n, 1152, static_cast<int>(n), "error: frame 0: CRC check failed", false},
         all_crcs_bad()},
        // 22.05 kHz mono after 44.1 kHz stereo: the format of the first frame stays.
        {{"sample rate switch", "", 2 * n, 2 * n, 0, 0, "", false},
         joined({base, fixture_frames("l3_mpeg2_22k_mono.mp3", 0, BASE_FRAMES)})},
        {{"layer switch", "", 2 * n, 2 * n, 1152, 0, "", false},
         joined({base, fixture_frames("l2_128k_44k_stereo.mp2", 0, BASE_FRAMES)})},
        {{"directory", dir.file("folder.mp3"), 0, 0, 1152, 1, "input: read: Is a directory", false}, {}},
        {{"path of 4000 bytes", long_path(dir.file("long"), 4000), n, n, 1152, 0, "", true}, base},
        {{"path not valid UTF-8", dir.file("\xff\xfe\xc3\x28-\x80.mp3"), n, n, 1152, 0, "", true}, base},
    };
    std::vector<hostile_file> files;
    for (made &m : rows) {
        if (m.row.path.empty()) {
            std::string name = m.row.name;
            std::replace(name.begin(), name.end(), ' ', '-');
            m.row.path = dir.file(name + ".mp3");
        }
        if (m.row.name != "directory")
            write_file(m.row.path, m.content);
        files.push_back(m.row);
    }
    return files;
}

const std::vector<endless_input> &endless_inputs()
{
    // A pipe gone silent holds back its last frame: libmad decodes a frame only once the
    // bytes after it (or the end of the file) are there.
    static const std::vector<endless_input> inputs = {
        {"pipe without a writer", endless_kind::pipe_without_writer, 0},
        {"pipe gone silent", endless_kind::pipe_gone_silent, BASE_FRAMES - 1},
        {"/dev/zero", endless_kind::zero_device, 0},
        {"/dev/urandom", endless_kind::random_device, -1},
    };
    return inputs;
}

std::string endless_path(const endless_input &input, const run_holder &holder)
{
    switch (input.kind) {
    case endless_kind::zero_device: return "/dev/zero";
    case endless_kind::random_device: return "/dev/urandom";
    default: return holder.fifo;
    }
}

bool endless_feed(const endless_input &input, run_holder &holder)
{
    if (input.kind != endless_kind::pipe_gone_silent)
        return true;
    if (!holder.wait_until_held())
        return false;
    bytes base = base_frames();   // well within a pipe's capacity, so one write takes it all
    return write(holder.writer, base.data(), base.size()) == static_cast<ssize_t>(base.size());
}

std::optional<std::string> close_endless_run(const endless_input &input, const std::vector<std::string> &options)
{
    using namespace std::chrono_literals;
    run_holder holder;
    std::vector<std::string> strings{endless_path(input, holder)};
    strings.insert(strings.end(), options.begin(), options.end());
    testing::internal::CaptureStderr();
    bool started = engine_start(strings) == 1;
    bool fed = started && endless_feed(input, holder);
    // Long enough for the device to play what was fed (half a second): a run that plays is
    // paced by the device, which it runs only a little ahead of.
    std::this_thread::sleep_for(700ms);
    int32_t status = engine_call("bstatus");
    auto asked = std::chrono::steady_clock::now();
    engine_call("bclose");
    bool ended = engine_wait_idle(3s);
    auto took = std::chrono::steady_clock::now() - asked;
    std::string diagnostics = testing::internal::GetCapturedStderr();
    engine_call("setcontrolplayer", intptr_t{0});

    EXPECT_TRUE(started);
    EXPECT_TRUE(fed);
    EXPECT_EQ(status, 1) << "ended by itself\n" << diagnostics;
    EXPECT_TRUE(ended) << "the close was not honoured";
    if (!started || !ended)
        return std::nullopt;
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(one_report_per_frame(diagnostics)) << diagnostics;
    if (input.frames >= 0) {
        EXPECT_EQ(frames_decoded(diagnostics), input.frames) << diagnostics;
    }
    return diagnostics;
}

int count_problems(const std::string &text)
{
    return count_lines_starting(text, "error:") + count_lines_starting(text, "input:");
}

bool one_report_per_frame(const std::string &text)
{
    const std::string prefix = "error: frame ";
    long last = -1;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        if (at != 0 && text[at - 1] != '\n')
            continue;
        long frame = std::stol(text.substr(at + prefix.size()));
        if (frame <= last)
            return false;
        last = frame;
    }
    return true;
}

long frames_decoded(const std::string &text)
{
    std::size_t at = text.rfind(" frames decoded (");
    if (at == std::string::npos)
        return 0;
    std::size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return std::stol(text.substr(start, at - start));
}
