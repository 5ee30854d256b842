// tests/engine/player_test.cpp
// The decode loop's rules, seen from an output module that keeps what it is sent.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player/player.h"
#include "tests/support/engine_library.h"

namespace {

// Every play request: its sample count and the first channel's samples.
struct captured_frame {
    std::vector<mad_fixed_t> left;
};

std::vector<captured_frame> captured;

int capture_output(output_request &request)
{
    output_error_text = nullptr;
    if (request.command == OUTPUT_PLAY) {
        const mad_fixed_t *left = request.play.samples[0];
        captured.push_back({std::vector<mad_fixed_t>(left, left + request.play.sample_count)});
    }
    return 0;
}

int run_player(const std::string &file, int extra_flags = 0)
{
    captured.clear();
    player_state player;
    player_init(player);
    player.verbose_level = -2;
    player.option_flags |= extra_flags;
    std::string name = file;
    char *list[] = {name.data()};
    player.file_list = list;
    player.file_count = 1;
    player.output.module = capture_output;
    int result = player_run(player);
    player_finish(player);
    return result;
}

mad_fixed_t peak(const std::vector<mad_fixed_t> &samples, std::size_t from)
{
    mad_fixed_t level = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        level = std::max(level, std::abs(samples[i]));
    return level;
}

}   // namespace

// Frames 10 and 11 of the fixture carry bad CRCs. The first is played as decoded, the
// second silent; with CRCs ignored both play. The synthesis filter still rings out the
// frame before for its first 512 samples, so silence is checked after those.
TEST(Player, SecondBadCrcInARowIsPlayedSilent)
{
    struct row {
        const char *name;
        int flags;
        bool frame_11_silent;
    };
    const row rows[] = {
        {"CRC checked", 0, true},
        {"CRC ignored", OPTION_IGNORECRC, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(run_player(fixture_path("l3_crc_bad.mp3"), r.flags), 0);
        ASSERT_EQ(captured.size(), 116u);
        EXPECT_GT(peak(captured[10].left, 512), 0x100000);
        EXPECT_GT(peak(captured[12].left, 512), 0x100000);
        if (r.frame_11_silent)
            EXPECT_EQ(peak(captured[11].left, 512), 0);
        else
            EXPECT_GT(peak(captured[11].left, 512), 0x100000);
    }
}
