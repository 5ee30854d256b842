// tests/engine/frame_check_test.cpp
// When the header after a frame found by a search is of the same stream.
#include <gtest/gtest.h>

#include "engine/player/frame_check.h"

TEST(FrameCheck, HeadersOfOneStreamAgree)
{
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz; each row changes the header that follows.
    const unsigned char current[] = {0xFF, 0xFB, 0x90, 0x04};
    struct row {
        const char *name;
        unsigned char next[4];
        bool agree;
    };
    const row rows[] = {
        {"the same header", {0xFF, 0xFB, 0x90, 0x04}, true},
        {"another bitrate, padding, mode, CRC", {0xFF, 0xFA, 0xB2, 0xC4}, true},
        {"MPEG-2", {0xFF, 0xF3, 0x90, 0x04}, false},
        {"MPEG-2.5", {0xFF, 0xE3, 0x90, 0x04}, false},
        {"the reserved version", {0xFF, 0xEB, 0x90, 0x04}, false},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x04}, false},
        {"the reserved layer", {0xFF, 0xF9, 0x90, 0x04}, false},
        {"48 kHz", {0xFF, 0xFB, 0x94, 0x04}, false},
        {"the reserved sample rate", {0xFF, 0xFB, 0x9C, 0x04}, false},
        {"the bitrate that is not allowed", {0xFF, 0xFB, 0xF0, 0x04}, false},
        {"free format after a fixed bitrate", {0xFF, 0xFB, 0x00, 0x04}, false},
        {"no sync word", {0xFF, 0x7B, 0x90, 0x04}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(frame_headers_agree(current, r.next), r.agree);
    }
    const unsigned char free_format[] = {0xFF, 0xFB, 0x00, 0x04};
    EXPECT_TRUE(frame_headers_agree(free_format, free_format));
}

// A refused frame sends libmad searching again from the byte after its sync word.
TEST(FrameCheck, RefusedFrameIsSearchedPast)
{
    unsigned char buffer[64] = {0xFF, 0xFB, 0x90, 0x04};
    buffer[20] = 0xFF;
    buffer[21] = 0xFD;   // Layer II where the frame ends
    buffer[22] = 0x90;
    mad_stream stream;
    mad_stream_init(&stream);
    mad_stream_buffer(&stream, buffer, sizeof buffer);
    stream.this_frame = buffer;
    stream.next_frame = buffer + 20;
    EXPECT_FALSE(frame_check_found(stream, false));
    EXPECT_EQ(stream.next_frame, buffer + 1);
    EXPECT_EQ(stream.sync, 0);

    buffer[21] = 0xFB;
    stream.next_frame = buffer + 20;
    stream.sync = 1;
    EXPECT_TRUE(frame_check_found(stream, false));
    EXPECT_EQ(stream.next_frame, buffer + 20);
    mad_stream_finish(&stream);
}
