// tests/engine/queries_test.cpp
// The arithmetic of the position, length and seek queries, on set published values.
#include <algorithm>

#include <gtest/gtest.h>

#include "engine/api/queries.h"
#include "engine/api/requests.h"
#include "engine/shared/seek_map.h"
#include "engine/shared/shared_values.h"

namespace {

struct published_state {
    int32_t playing = 1;
    int64_t total_bytes = 0;   // B
    int32_t bitrate = 0;       // R, kbit/s
    int64_t position = 0;      // Q, as read (the 32-bit value saturates past 2 GiB)
    int32_t total_time = 0;    // Xing length, s
    int32_t decoded = 0;       // intnsecs
};

void publish(const published_state &state)
{
    run_publish({1, state.playing != 0, 0});
    put(published.inttotal_bytes, saturated(state.total_bytes));
    published.total_bytes.store(state.total_bytes);
    put(published.intbitrate, state.bitrate);
    put(published.intposicao, saturated(state.position));
    published.position.store(state.position);
    put(published.inttotal_time, state.total_time);
    published.total_ms.store(int64_t{state.total_time} * 1000);
    put(published.stream_vbr, state.total_time != 0 ? 1 : 0);
    put(published.intnsecs, state.decoded);
}

struct query_fixture : testing::Test {
    void TearDown() override
    {
        publish(published_state{0});
        put(shared.intseek, 0);
        put(shared.seek_percent, -1);
        put(shared.seek_ms, -1);
        put(shared.controlplayer, CONTROL_RUN);
        put(shared.follow_transport, 0);
        seek_map_forget();
    }
};

std::string time_text(int32_t (*query)(char *, int32_t))
{
    char text[16] = {};
    EXPECT_EQ(query(text, TIME_TEXT_BYTES), 15);
    return text;
}

}   // namespace

TEST_F(query_fixture, SetposporOfAMillionBytes)
{
    struct row {
        const char *name;
        int32_t playing, percent, answer, seek;
    };
    const row rows[] = {
        {"half", 1, 50, 500000, 500000},
        {"0 asks for byte 1", 1, 0, 1000000, 1},
        {"1 asks for byte 1", 1, 1, 1000000, 1},
        {"above 100 is clamped", 1, 250, 1000000, 1000000},
        {"below 0 is clamped", 1, -40, 1000000, 1},
        {"no playback", 0, 2, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish({r.playing, 1000000});
        EXPECT_EQ(request_setpospor(r.percent), r.answer);
        EXPECT_EQ(get(shared.intseek), r.seek);
    }
}

TEST_F(query_fixture, LengthsAndPositions)
{
    publish({1, 4000000, 128, 160000});
    EXPECT_EQ(query_segposicao(), 10);   // 160000 / 16 / 1000
    EXPECT_EQ(query_getlenmp3(), 250000);
    EXPECT_EQ(query_getlengs(), 250);
    EXPECT_EQ(query_vbr(), 0);
    EXPECT_EQ(time_text(query_getlenstring), "00:04:10");

    publish({1, 4000000, 128, 160000, 200});   // a Xing length wins whatever the bitrate
    EXPECT_EQ(query_getlenmp3(), 200000);
    EXPECT_EQ(query_vbr(), 1);

    publish({1, 4000000, 7, 160000});   // below 8 kbit/s there are no whole bytes a millisecond
    EXPECT_EQ(query_segposicao(), 0);
    EXPECT_EQ(query_getlenmp3(), 0);

    publish({1, 0, 128, 160000});
    EXPECT_EQ(query_getlenmp3(), 0);
    EXPECT_EQ(query_getsecpor(), 0);

    // Past 4 GiB the position in seconds comes from the whole offset: 4.8 GB / 16 / 1000.
    publish({1, 5'000'000'000, 128, 4'800'000'000});
    EXPECT_EQ(query_segposicao(), 300000);
    EXPECT_EQ(query_posicao(), INT32_MAX);

    publish({0, 4000000, 128, 160000, 200, 30});
    for (auto query : {query_segposicao, query_getlenmp3, query_getlengs, query_vbr, query_seconds,
                       query_getsecpor, query_posicao, query_bitrate, query_totalbytes})
        EXPECT_EQ(query(), 0);
}

// Hours in full, as far as the caller's buffer holds them; never a byte past its size. The
// commands without a size hold 9 bytes.
TEST_F(query_fixture, TimeTexts)
{
    struct row {
        const char *name;
        int32_t decoded;
        int32_t size;
        const char *text;
    };
    const row rows[] = {
        {"an hour and more", 3725, 9, "01:02:05"},
        {"nothing played", 0, 9, "00:00:00"},
        {"under a minute", 59, 9, "00:00:59"},
        {"sixty hours", 60 * 3600 + 1, 9, "60:00:01"},
        {"the most 9 bytes hold", 99 * 3600 + 3599, 9, "99:59:59"},
        {"past them: the most they hold", 160 * 3600 + 716, 9, "99:59:59"},
        {"in a buffer that holds it", 160 * 3600 + 716, 10, "160:11:56"},
        {"ten bytes at most", 1000 * 3600, 10, "999:59:59"},
        {"the longest", INT32_MAX, 32, "596523:14:07"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish({1, 0, 128, 0, 0, r.decoded});
        char text[40];
        std::fill(std::begin(text), std::end(text), 'x');
        EXPECT_EQ(query_gettimeplay(text, r.size), 15);
        EXPECT_STREQ(text, r.text);
        EXPECT_EQ(text[r.size], 'x');
        if (r.size == 9) {
            std::fill(std::begin(text), std::end(text), 'x');
            EXPECT_EQ(query_gettimeplay(text), 15);
            EXPECT_STREQ(text, r.text);
        }
    }
    char small[8];
    std::fill(std::begin(small), std::end(small), 'x');
    EXPECT_EQ(query_gettimeplay(small, sizeof small), 0) << "too small for any time: nothing written";
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(query_gettimeplay(nullptr), 0);
    EXPECT_EQ(query_getlenstring(nullptr, 64), 0);
}

TEST_F(query_fixture, PercentPlayed)
{
    publish({1, 4000000, 128, 0, 0, 125});   // 125 of 250 s
    EXPECT_EQ(query_getsecpor(), 50);
    publish({1, 4000000, 128, 0, 0, 400});
    EXPECT_EQ(query_getsecpor(), 100);
}

// The playback thread publishes the position being heard, moved by every seek: seconds
// answers it as it stands, after a percentage seek too, whatever the file's size and kind.
TEST_F(query_fixture, SecondsIsThePublishedPosition)
{
    struct row {
        const char *name;
        published_state state;
        bool percentage_seek;
    };
    const row rows[] = {
        {"no seek", {1, 5000000, 128, 150 * 16000, 0, 20}, false},
        {"after a percentage seek", {1, 5000000, 128, 150 * 16000, 0, 148}, true},
        {"small file", {1, 400000, 128, 15 * 16000, 0, 20}, true},
        {"VBR", {1, 5000000, 128, 150 * 16000, 200, 20}, true},
        {"no playback", {0, 5000000, 128, 150 * 16000, 0, 20}, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish(r.state);
        if (r.percentage_seek) {
            request_setpospor(50);
            put(shared.intseek, 0);   // the run has performed it and publishes where it is
        }
        EXPECT_EQ(query_seconds(), r.state.playing ? r.state.decoded : 0);
    }
}

// A seek asked before the run knows its stream's size (right after the start) keeps its
// percentage for the run's first frame; once the size is known it asks for bytes again.
TEST_F(query_fixture, SetposporBeforeTheSizeIsKnownKeepsThePercentage)
{
    publish({1, 0});
    EXPECT_EQ(request_setpospor(50), 0);
    EXPECT_EQ(get(shared.intseek), 0);
    EXPECT_EQ(get(shared.seek_percent), 50);
    publish({1, 1000000});
    EXPECT_EQ(request_setpospor(40), 400000);
    EXPECT_EQ(get(shared.intseek), 400000);
    EXPECT_EQ(get(shared.seek_percent), -1) << "the later request replaces the kept one";
}

// A seek by time answers its target, clamped to 0 and to the length once it is known; the
// position answers it at once; a later seek of another kind replaces it.
TEST_F(query_fixture, SeektimeAnswersItsTargetAtOnce)
{
    struct row {
        const char *name;
        published_state state;
        int32_t ms, answer, seconds;
        const char *text;
    };
    const row rows[] = {
        {"length known", {1, 1000000, 128, 0, 120, 7}, 60000, 60000, 60, "00:01:00"},
        {"past the end", {1, 1000000, 128, 0, 120, 7}, 500000, 120000, 120, "00:02:00"},
        {"negative", {1, 1000000, 128, 0, 120, 7}, -5000, 0, 0, "00:00:00"},
        {"before the first frame", {1, 0}, 90000, 90000, 90, "00:01:30"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish(r.state);
        EXPECT_EQ(request_seektime(r.ms), r.answer);
        EXPECT_EQ(get(shared.seek_ms), std::max(r.ms, 0)) << "kept for the run, unclamped";
        EXPECT_EQ(query_seconds(), r.seconds);
        EXPECT_EQ(time_text(query_gettimeplay), r.text);
    }
    EXPECT_EQ(query_getsecpor(), 0) << "no length yet";
    publish({1, 1000000, 128, 0, 120, 7});
    request_seektime(30000);
    EXPECT_EQ(query_getsecpor(), 25);
    request_seekfile(5000);
    EXPECT_EQ(get(shared.seek_ms), -1) << "the later request replaces it";
}

// From the moment a seek is asked until the run has moved there, seconds (and the texts and
// percentage made from it) answer the target, mapped as the file maps it.
TEST_F(query_fixture, SecondsAnswerAPendingSeeksTarget)
{
    seek_map linear{};   // 20000 bytes a second (160 kbit/s)
    linear.audio_start = 0;
    linear.bytes_per_second = 20000;
    seek_map tagged = linear;   // the audio starts after 4000 bytes of tag
    tagged.audio_start = 4000;
    seek_map table{};   // a Xing table of a 100 s stream: the first half of the bytes plays 80 s
    table.audio_start = 0;
    table.has_toc = true;
    table.total_ms = 100000;
    table.toc_bytes = 1000000;
    for (int i = 0; i < 100; ++i)
        table.toc[i] = static_cast<unsigned char>(i < 80 ? i * 128 / 80 : 128 + (i - 80) * 128 / 20);
    struct row {
        const char *name;
        const seek_map &map;
        int64_t target;
        int32_t seconds;
        const char *text;
    };
    const row rows[] = {
        {"by bitrate", linear, 100000, 5, "00:00:05"},
        {"after a tag", tagged, 44000, 2, "00:00:02"},
        {"by the table", table, 500000, 80, "00:01:20"},
        {"none pending", linear, 0, 7, "00:00:07"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish({1, 1000000, 160, 0, 0, 7});
        seek_map_publish(r.map);
        put(shared.intseek, r.target);
        EXPECT_EQ(query_seconds(), r.seconds);
        EXPECT_EQ(time_text(query_gettimeplay), r.text);
    }
}

TEST_F(query_fixture, PausedWhileARunThatHonoursPauseHoldsOne)
{
    struct row {
        const char *name;
        int32_t playing, follows, control, paused;
    };
    const row rows[] = {
        {"paused", 1, 1, CONTROL_PAUSE, 1},
        {"playing", 1, 1, CONTROL_RUN, 0},
        {"closing", 1, 1, CONTROL_CLOSE, 0},
        {"run ignores the transport", 1, 0, CONTROL_PAUSE, 0},
        {"no run", 0, 1, CONTROL_PAUSE, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        publish({r.playing});
        put(shared.follow_transport, r.follows);
        put(shared.controlplayer, r.control);
        EXPECT_EQ(query_bpaused(), r.paused);
    }
}
