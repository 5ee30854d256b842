// tests/engine/vbr_test.cpp
// The Xing header parse and the VBR accounting, on hand-made inputs.
#include <vector>

#include <gtest/gtest.h>

#include "engine/player/status.h"
#include "engine/player/xing.h"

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
        {"lame's CBR tag", "Info", XING_FRAMES, 0, -1},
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
        if (r.result == 0 && (r.flags & XING_FRAMES)) {
            EXPECT_EQ(info.frames, 1000u);
        }
        if (r.result == 0 && (r.flags & XING_SCALE)) {
            EXPECT_EQ(info.scale, 57u);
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
