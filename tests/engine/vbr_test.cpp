// tests/engine/vbr_test.cpp
// The Xing header parse and the VBR accounting, on hand-made inputs.
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/player/frame_count.h"
#include "engine/player/player_state.h"
#include "engine/player/seek.h"
#include "engine/player/status.h"
#include "engine/player/xing.h"
#include "tests/support/engine_library.h"

namespace {

void put32(std::vector<unsigned char> &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// A Xing header with the given flags, its fields, and bits cut to available.
std::vector<unsigned char> xing_bytes(const char *tag, uint32_t flags)
{
    std::vector<unsigned char> bytes(tag, tag + 4);
    put32(bytes, flags);
    if (flags & XING_FRAMES)
        put32(bytes, 1000);
    if (flags & XING_BYTES)
        put32(bytes, 123456);
    if (flags & XING_TOC)
        for (int i = 0; i < 100; ++i)
            bytes.push_back(static_cast<unsigned char>(i * 2));
    if (flags & XING_SCALE)
        put32(bytes, 57);
    return bytes;
}

}   // namespace

TEST(Xing, Parse)
{
    struct row {
        const char *name;
        const char *tag;
        uint32_t flags;
        int cut_bits;       // bits taken off the end
        int result;
    };
    const row rows[] = {
        {"frames only", "Xing", XING_FRAMES, 0, 0},
        {"every field", "Xing", XING_FRAMES | XING_BYTES | XING_TOC | XING_SCALE, 0, 0},
        {"no fields", "Xing", 0, 0, 0},
        {"lame's CBR tag", "Info", XING_FRAMES, 0, 0},
        {"seek table cut short", "Xing", XING_TOC, 8, -1},
        {"frame count cut short", "Xing", XING_FRAMES, 1, -1},
        {"scale cut short", "Xing", XING_FRAMES | XING_SCALE, 16, -1},
        {"tag alone", "Xing", 0, 32, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto bytes = xing_bytes(r.tag, r.flags);
        mad_bitptr ptr;
        mad_bit_init(&ptr, bytes.data());
        xing info{};
        info.flags = 0xFF;
        EXPECT_EQ(xing_parse(info, ptr, static_cast<unsigned int>(bytes.size() * 8 - r.cut_bits)), r.result);
        EXPECT_EQ(info.flags, r.result == 0 ? r.flags : 0u);
        if (r.result == 0) {
            EXPECT_EQ(info.constant, std::string(r.tag) == "Info");
        }
        if (r.result == 0 && (r.flags & XING_FRAMES)) {
            EXPECT_EQ(info.frames, 1000u);
        }
        if (r.result == 0 && (r.flags & XING_SCALE)) {
            EXPECT_EQ(info.scale, 57u);
        }
    }
}

// lame's extension follows the header's fields: a 9-byte encoder name, 12 bytes of
// settings, then the delay and the padding in 12 bits each.
TEST(Xing, LameDelayAndPadding)
{
    struct row {
        const char *name;
        const char *encoder;   // 9 bytes
        uint32_t flags;
        int cut_bits;          // bits taken off the end
        bool has_lame;
    };
    const row rows[] = {
        {"lame, every field", "LAME3.100", XING_FRAMES | XING_BYTES | XING_TOC | XING_SCALE, 0, true},
        {"lame after the frame count alone", "LAME3.100", XING_FRAMES, 0, true},
        {"ffmpeg's encoder", "Lavc60.31", XING_FRAMES | XING_TOC, 0, true},
        {"another encoder's name", "GUESS1.00", XING_FRAMES | XING_TOC, 0, false},
        {"padding cut short", "LAME3.100", XING_FRAMES, 1, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto bytes = xing_bytes("Info", r.flags);
        bytes.insert(bytes.end(), r.encoder, r.encoder + 9);
        bytes.insert(bytes.end(), 12, 0x55);
        for (unsigned char byte : {0x24, 0x02, 0xF4})   // delay 576, padding 756
            bytes.push_back(byte);
        mad_bitptr ptr;
        mad_bit_init(&ptr, bytes.data());
        xing info{};
        ASSERT_EQ(xing_parse(info, ptr, static_cast<unsigned int>(bytes.size() * 8 - r.cut_bits)), 0);
        EXPECT_EQ(info.has_lame, r.has_lame ? 1 : 0);
        if (r.has_lame) {
            EXPECT_EQ(info.delay, 576u);
            EXPECT_EQ(info.padding, 756u);
        }
    }
}

// A change of bitrate scores 128, each steady frame takes one off, the score stays in 0..512.
TEST(Vbr, Accounting)
{
    stats_group stats{};
    vbr_account(stats, 128);
    EXPECT_EQ(stats.vbr, 0);   // the first frame never counts as a change
    vbr_account(stats, 160);
    EXPECT_EQ(stats.vbr, 128);
    for (int i = 0; i < 127; ++i)
        vbr_account(stats, 160);
    EXPECT_EQ(stats.vbr, 1);
    vbr_account(stats, 160);
    EXPECT_EQ(stats.vbr, 0);
    EXPECT_EQ(stats.vbr_frames, 130u);
    EXPECT_EQ(stats.vbr_rate, 128u + 129 * 160);
    EXPECT_EQ(stats.bitrate, 160u);
    for (int i = 0; i < 10; ++i)
        vbr_account(stats, i % 2 ? 320 : 32);
    EXPECT_EQ(stats.vbr, 512);
}

TEST(Vbr, AverageAndEstimatedLength)
{
    stats_group cbr{};
    for (int i = 0; i < 100; ++i)
        vbr_account(cbr, 128);
    EXPECT_EQ(cbr.vbr, 0);
    EXPECT_EQ(average_bitrate(cbr), 128u);
    cbr.total_bytes = 1600000;   // 100 s at 16000 bytes a second
    EXPECT_EQ(mad_timer_count(estimated_total(cbr), MAD_UNITS_SECONDS), 100);

    stats_group vbr{};
    vbr_account(vbr, 128);
    vbr_account(vbr, 192);
    vbr_account(vbr, 193);
    EXPECT_NE(vbr.vbr, 0);
    EXPECT_EQ(average_bitrate(vbr), 171u);   // (128 + 192 + 193) / 3 = 171.0, rounded
    vbr.total_bytes = 513 * 125 * 10 / 3;    // ten seconds at the average rate
    EXPECT_EQ(mad_timer_count(estimated_total(vbr), MAD_UNITS_SECONDS), 10);

    mad_timer_set(&vbr.total_time, 26, 1, 2);   // a Xing length wins over any estimate
    EXPECT_EQ(mad_timer_count(estimated_total(vbr), MAD_UNITS_SECONDS), 26);
}

// Where a seek lands in time: the byte offset read through the Xing seek table, which maps
// time to bytes, or through the bitrate, counted from the first audio frame.
TEST(Seek, TimeAtAByteOffset)
{
    struct row {
        const char *name;
        bool table;             // a Xing header with a seek table and 100 s
        int back_loaded;        // the table's first half of the time holds this % of the bytes
        unsigned int bitrate;   // kbit/s of the last frame, when no table
        long long offset;       // of the file
        long ms;                // expected
    };
    const row rows[] = {
        {"even table, half the bytes", true, 50, 0, 1000 + 500000, 50000},
        {"first half of the time in a quarter of the bytes", true, 25, 0, 1000 + 250000, 50000},
        {"table, before the audio starts", true, 50, 0, 10, 0},
        {"table, past the end", true, 50, 0, 5000000, 100000},
        {"128 kbit/s", false, 0, 128, 1000 + 160000, 10000},
        {"no bitrate yet", false, 0, 0, 1000 + 160000, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        player_state player;
        player_init(player);
        player.seek.audio_start = 1000;
        player.stats.total_bytes = 1000000;
        player.stats.bitrate = r.bitrate;
        if (r.table) {
            xing &info = player.input.xing_info;
            info.flags = XING_FRAMES | XING_TOC;
            info.agrees = true;   // the table maps the whole file
            for (int i = 0; i < 100; ++i) {
                double share = i < 50 ? i / 50.0 * r.back_loaded : r.back_loaded + (i - 50) / 50.0 * (100 - r.back_loaded);
                info.toc[i] = static_cast<unsigned char>(share * 2.56);
            }
            mad_timer_set(&player.stats.total_time, 100, 0, 1);
        }
        mad_timer_t time = seek_time_at(player, r.offset);
        EXPECT_NEAR(mad_timer_count(time, MAD_UNITS_MILLISECONDS), r.ms, 600);   // the table's steps are 1 %
    }
}

// A frame's length and samples from its header alone, for each version and layer.
TEST(FrameCount, SizeFromTheHeader)
{
    struct row {
        const char *name;
        unsigned char header[4];
        unsigned long bytes;
        unsigned int samples, rate;
    };
    const row rows[] = {
        {"MPEG-1 layer III, 160 kbit/s, 48 kHz", {0xff, 0xfb, 0xa4, 0x00}, 480, 1152, 48000},
        {"MPEG-1 layer III, 128 kbit/s, 44.1 kHz, padded", {0xff, 0xfb, 0x92, 0x00}, 418, 1152, 44100},
        {"MPEG-1 layer II, 192 kbit/s, 48 kHz", {0xff, 0xfd, 0xa4, 0x00}, 576, 1152, 48000},
        {"MPEG-1 layer I, 384 kbit/s, 48 kHz", {0xff, 0xff, 0xc4, 0x00}, 384, 384, 48000},
        {"MPEG-2 layer III, 64 kbit/s, 24 kHz", {0xff, 0xf3, 0x84, 0x00}, 192, 576, 24000},
        {"MPEG-2.5 layer III, 8 kbit/s, 8 kHz", {0xff, 0xe3, 0x18, 0x00}, 72, 576, 8000},
        {"free format", {0xff, 0xfb, 0x04, 0x00}, 0, 0, 0},
        {"reserved rate", {0xff, 0xfb, 0xac, 0x00}, 0, 0, 0},
        {"no sync word", {0x49, 0x44, 0x33, 0x04}, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const frame_size size = frame_size_of(r.header);
        EXPECT_EQ(size.bytes, r.bytes);
        if (r.bytes != 0) {
            EXPECT_EQ(size.samples, r.samples);
            EXPECT_EQ(size.rate, r.rate);
        }
    }
}

// Counting lands on the frame that holds the time, reached from the frames before it that
// span the bit reservoir; past the last frame it reports the end. The fixture: 210 frames of
// 480 bytes, 24 ms each, no tags.
TEST(FrameCount, LandsOnTheFrameThatHoldsTheTime)
{
    const int fd = open(fixture_path("l3_cbr160_48k_stereo.mp3").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct row {
        const char *name;
        long ms;
        long long offset;
        long landing_ms;   // start of the landing frame
        unsigned int lead_in_frames;
        bool at_end;
    };
    const row rows[] = {
        {"a frame's start", 3000, 122 * 480, 3000, 3, false},
        {"within a frame", 3010, 122 * 480, 3000, 3, false},
        {"the first frame", 10, 0, 0, 0, false},
        {"the second frame, one frame before it", 30, 0, 24, 1, false},
        {"the last frame", 5030, 206 * 480, 5016, 3, false},
        {"past the end", 9000, 210 * 480, 5040, 0, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        mad_timer_t target = mad_timer_zero;
        mad_timer_set(&target, 0, r.ms, 1000);
        const frame_landing landing = frame_count_to(fd, 0, target);
        EXPECT_EQ(landing.at_end, r.at_end);
        EXPECT_EQ(landing.offset, r.offset);
        EXPECT_EQ(mad_timer_count(landing.time, MAD_UNITS_MILLISECONDS), r.landing_ms);
        EXPECT_EQ(landing.lead_in_frames, r.lead_in_frames);
        EXPECT_EQ(mad_timer_count(landing.lead_in, MAD_UNITS_MILLISECONDS), 24L * r.lead_in_frames);
    }
    close(fd);
}

// A count asked to stop stops before its next read, wherever it is: the fixture's 100,800
// bytes take two reads of 64 KiB, so a stop asked at the second ends it half way.
TEST(FrameCount, StopsWhenAskedBeforeItsNextRead)
{
    const int fd = open(fixture_path("l3_cbr160_48k_stereo.mp3").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    mad_timer_t past_the_end = mad_timer_zero;
    mad_timer_set(&past_the_end, 9, 0, 1);
    struct row {
        const char *name;
        int stop_at_read;   // 0: never
        bool stopped;
    };
    const row rows[] = {{"never asked", 0, false}, {"asked at the first read", 1, true}, {"asked at the second", 2, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        struct asking {
            int reads = 0;
            int stop_at;
        } ask{0, r.stop_at_read};
        const auto asked = [](const void *context) {
            auto &a = *static_cast<asking *>(const_cast<void *>(context));
            return ++a.reads == a.stop_at;
        };
        const frame_landing landing = frame_count_to(fd, 0, past_the_end, {asked, &ask});
        EXPECT_EQ(landing.stopped, r.stopped);
        EXPECT_EQ(landing.at_end, !r.stopped);
        EXPECT_EQ(landing.offset, r.stopped ? -1 : 210 * 480);
        if (r.stopped) {
            EXPECT_EQ(ask.reads, r.stop_at_read);
        }
    }
    close(fd);
}
