// engine/api/engine_main.cpp
#include "engine/api/engine_main.h"

#include <cstdint>
#include <cstdio>

#include "engine/api/options.h"
#include "engine/output/output_pipe.h"
#include "engine/player/player.h"
#include "engine/player/report.h"
#include "engine/shared/shared_values.h"
#include "resources/version.h"

namespace {

void show_banner()
{
    std::fprintf(stderr, "%s %s - MPEG audio decoder on libmad %s\n", PROGRAM_NAME, DOVIV3_VERSION_TEXT,
                 MAD_VERSION);
}

void warn_cross_fade(const player_state &player)
{
    if (!(player.option_flags & OPTION_CROSS_FADE))
        return;
    if (!(player.option_flags & OPTION_GAP))
        report("error", "cross-fade ignored without gap");
    else if (mad_timer_sign(player.gap_time) >= 0)
        report("error", "cross-fade ignored without negative gap");
}

// Frees the run's allocations however the run ends, and ends the file writer's thread when
// the run did not reach its finish.
struct player_guard {
    player_state &player;
    ~player_guard()
    {
        output_pipe_end();
        player_finish(player);
    }
};

// How the run ended, for the caller: a destination that could not be written failed the run,
// whatever was played; a run the caller closed, or one that played anything, played; else the device's refusal or the files' lack of audio is why nothing was heard.
int32_t run_outcome(const player_state &player)
{
    if (player.output.write_errno != 0)
        return RUN_OUTPUT_FAILED;
    if (player.next_action == NEXT_STOP || player.stats.run_played_frames != 0)
        return RUN_PLAYED;
    return player.output.refused ? RUN_NO_DEVICE : RUN_NO_AUDIO;
}

// The audio the run handed to its output, in ms at the output's rate: what a file it wrote
// holds once its header is patched (a conversion keeps one rate for the whole run).
int32_t written_ms(const output_group &output)
{
    if (output.out_rate == 0)
        return 0;
    const unsigned long long ms = output.sent * 1000 / output.out_rate;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

}   // namespace

int engine_main(int argc, char **argv)
{
    player_state player;
    player_init(player);
    player_guard guard{player};
    player.option_flags |= OPTION_TTY_CONTROL;

    int first = options_parse(player, argc, argv);
    if (player.verbose_level >= 0)
        show_banner();
    warn_cross_fade(player);
    if (player.option_flags & OPTION_PLAY_TIME)
        mad_timer_add(&player.stop_time, player.start_time);
    if (player.output.module == nullptr)
        player.output.module = waveout_output;
    put(shared.follow_transport, (player.option_flags & OPTION_TTY_CONTROL) ? 1 : 0);

    // Without file operands the usage lines have been printed: nothing to open or play.
    if (first >= argc) {
        put(shared.runerrno, 0);
        put(shared.runwritten_ms, 0);
        put(shared.runresult, RUN_NO_AUDIO);
        return 0;
    }
    player.file_list = argv + first;
    player.file_count = argc - first;
    int result = player_run(player) == -1 ? 4 : 0;
    put(shared.runerrno, player.output.write_errno);
    put(shared.runwritten_ms, written_ms(player.output));
    put(shared.runresult, run_outcome(player));
    return result;
}
