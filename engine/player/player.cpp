// engine/player/player.cpp
#include "engine/player/player.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <id3tag.h>
#include <unistd.h>

#include "engine/output/output_pipe.h"
#include "engine/player/decode.h"
#include "engine/player/filters.h"
#include "engine/player/id3_listing.h"
#include "engine/player/join.h"
#include "engine/player/output_shaping.h"
#include "engine/player/report.h"
#include "engine/player/status.h"
#include "engine/player/transport.h"
#include "engine/shared/play_queue.h"

namespace {

constexpr unsigned int SILENCE_CHUNK = 3456;   // samples per play request of the lead-in
constexpr int LEAD_IN_CLOSED = 1;               // play_lead_in: a close request ended it

int send_to_output(player_state &player, output_request &request)
{
    return player.output.module(request);
}

// Shows the file's tags before it plays. libid3tag reads them through a second descriptor
// that shares the file position, so the position is put back afterwards. When the file
// cannot be read that way (a pipe), tags are read from the stream as they come.
void show_file_tags(player_state &player)
{
    int copy = dup(player.input.fd);
    id3_file *file = copy == -1 ? nullptr : id3_file_fdopen(copy, ID3_FILE_MODE_READONLY);
    if (file == nullptr) {
        if (copy != -1)
            close(copy);
        player.option_flags |= OPTION_STREAMID3;
        return;
    }
    id3_show(id3_file_tag(file));
    id3_file_close(file);
    lseek(player.input.fd, 0, SEEK_SET);
}

void show_summary(const player_state &player)
{
    const stats_group &stats = player.stats;
    long tenths = mad_timer_count(stats.play_timer, MAD_UNITS_DECISECONDS);
    const clip_stats &clip = stats.clip;
    double peak = clip.clipped_count != 0 ? mad_f_todouble(clip.peak_clip) + 1.0
                                          : mad_f_todouble(clip.peak_level);
    char level[16];
    if (peak > 0)
        std::snprintf(level, sizeof level, "%+.1f", 20 * std::log10(peak));
    else
        std::snprintf(level, sizeof level, "-inf");
    std::fprintf(stderr, "%lu frames decoded (%lu:%02u:%02u.%1u), %s dB peak amplitude, %lu clipped samples\n",
                 stats.play_framecount, tenths / 36000, static_cast<unsigned>(tenths / 600 % 60),
                 static_cast<unsigned>(tenths / 10 % 60), static_cast<unsigned>(tenths % 10), level,
                 clip.clipped_count);
}

int play_file(player_state &player, const char *name)
{
    input_group &input = player.input;
    if (name[0] == '-' && name[1] == '\0') {
        report("input", "is a tty", "stdin");
        return -1;
    }
    input.path = name;
    // Opened without waiting: a named pipe would otherwise hold the run here until a writer
    // comes, out of reach of a close request. Reads block as before; the decoder waits for
    // input in steps that honour a close.
    input.fd = open(name, O_RDONLY | O_NONBLOCK);
    if (input.fd == -1) {
        report("input", ":", name);
        return -1;
    }
    fcntl(input.fd, F_SETFL, fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
    player.join.opened = 1;
    player.option_flags &= ~OPTION_STREAMID3;
    if (player.verbose_level >= 0) {
        if (player.file_count > 1)
            std::fprintf(stderr, ">> %s\n", name);
        show_file_tags(player);
    }
    int result = decode_file(player);
    // The file's clipping figures are complete once the output has written all of it.
    if (output_drain(player, "output") == -1)
        result = -1;
    if (result == 0 && player.verbose_level >= 0)
        show_summary(player);
    if (close(input.fd) == -1 && result == 0) {
        report("input", ":", name);
        result = -1;
    }
    input.fd = -1;
    return result;
}

bool past_stop_time(const player_state &player)
{
    return (player.option_flags & OPTION_PLAY_TIME) &&
           mad_timer_compare(player.stats.global_timer, player.stop_time) > 0;
}

// Plays a file of the run (entry: 0 for the run's own files, else its queue number) after
// the ones before it, into the same output.
int play_one(player_state &player, const char *name, int32_t entry)
{
    join_file_begin(player, entry, player.files_begun++ == 0);
    const int result = play_file(player, name);
    join_file_end(player);
    return result;
}

// The files queued while the run plays ("queuefile"), each after the one before as the
// list's files are. A file that fails is told (play_queue_set_result) and the queue goes on.
int play_queued(player_state &player)
{
    static char name[PLAY_QUEUE_NAME_SIZE];   // the playback thread's, one run at a time
    int result = 0;
    int32_t entry = 0;
    while (play_queue_take(name, entry)) {
        player.next_action = NEXT_ADVANCE;
        if (play_one(player, name, entry) == -1)
            result = -1;
        if (player.output.write_errno != 0 || player.next_action == NEXT_STOP || past_stop_time(player))
            break;
    }
    return result;
}

// With shuffle and repeat on, the next file is swapped with one from the following half of
// the list, so a repeated list does not play in the same order.
void shuffle_next(player_state &player)
{
    int next = player.file_index + 1;
    if (next >= player.file_count)
        return;
    int other = (next + std::rand() % ((player.file_count + 1) / 2)) % player.file_count;
    std::swap(player.file_list[next], player.file_list[other]);
}

void step_back(player_state &player)
{
    for (int tries = 0; tries < player.file_count; ++tries) {
        player.file_index = player.file_index == 0 ? player.file_count - 1 : player.file_index - 1;
        if (player.file_list[player.file_index] != nullptr)
            return;
    }
}

int play_list(player_state &player)
{
    int playable = player.file_count;
    int result = 0;
    if (player.option_flags & OPTION_SHUFFLE) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (int i = 0; i < player.file_count; ++i)
            std::swap(player.file_list[i], player.file_list[std::rand() % player.file_count]);
    }
    while (playable > 0 && (player.repeat_count == -1 || player.repeat_count-- > 0)) {
        while (player.file_index < player.file_count) {
            char *&entry = player.file_list[player.file_index];
            if (entry == nullptr) {
                ++player.file_index;
                continue;
            }
            player.next_action = NEXT_ADVANCE;
            if (play_one(player, entry, 0) == -1) {
                entry = nullptr;
                --playable;
                result = -1;
            }
            // A destination that cannot be written takes nothing more.
            if (player.output.write_errno != 0)
                return -1;
            if (past_stop_time(player))
                return result;
            switch (player.next_action) {
            case NEXT_ADVANCE:
                if ((player.option_flags & OPTION_SHUFFLE) && player.repeat_count != 0)
                    shuffle_next(player);
                ++player.file_index;
                break;
            case NEXT_NEXT: ++player.file_index; break;
            case NEXT_PREVIOUS: step_back(player); break;
            case NEXT_REPLAY: break;
            default: return result;
            }
        }
        player.file_index = 0;
    }
    return result;
}

// Silence before the first file for a negative start time, so the list starts that much
// later.
int play_lead_in(player_state &player)
{
    output_request config = output_request_make(OUTPUT_CONFIG);
    config.config = {2, 44100, 0};
    if (send_to_output(player, config) == -1) {
        report_output_failure(player, "audio");
        player.output.refused = 1;
        return -1;
    }
    output_group &output = player.output;
    output.in_channels = output.out_channels = config.config.channels;
    output.in_rate = output.out_rate = config.config.rate;
    unsigned int rate = output.out_rate;
    unsigned int chunk = rate < SILENCE_CHUNK ? rate : SILENCE_CHUNK;
    auto *silence = static_cast<mad_fixed_t *>(std::calloc(chunk, sizeof(mad_fixed_t)));
    if (silence == nullptr) {
        report("silence", "not enough memory to allocate sample buffer");
        return -1;
    }

    player.stats.status_label = "lead-in";
    mad_timer_t remaining = mad_timer_abs(player.start_time);
    int result = 0;
    while (mad_timer_sign(remaining) > 0) {
        // No frame is decoded here, so the transport's point per frame sees no close request:
        // a long lead-in would otherwise hold the caller's close for as long as it lasts.
        if (transport_close_requested(player)) {
            transport_close(player);
            result = LEAD_IN_CLOSED;
            break;
        }
        mad_timer_t duration;
        mad_timer_set(&duration, 0, chunk, rate);
        unsigned int count = chunk;
        if (mad_timer_compare(remaining, duration) < 0) {
            duration = remaining;
            count = static_cast<unsigned int>(mad_timer_fraction(remaining, rate));
        }
        output_request play =
            output_play_request(player, count, silence, output.out_channels == 2 ? silence : nullptr);
        player.output.emptied = 0;
        if (count != 0 && send_to_output(player, play) == -1) {
            report_output_failure(player, "audio");
            result = -1;
            break;
        }
        player.output.sent += count;
        mad_timer_add(&player.stats.global_timer, duration);
        mad_timer_negate(&duration);
        mad_timer_add(&remaining, duration);
        if (player.verbose_level > 0)
            update_status(player, nullptr, false);
    }
    player.stats.status_label = nullptr;
    std::free(silence);
    // The silence's clipping figures are reset with the first file's.
    if (result == 0 && output_drain(player, "audio") == -1)
        result = -1;
    return result;
}

}   // namespace

int player_run(player_state &player)
{
    if (filter_chain_build(player) == -1)
        return -1;
    // A file writer encodes and writes on a thread of its own beside the decoder.
    player.output.module = output_pipe_over(player.output.module);
    output_request init = output_request_make(OUTPUT_INIT);
    init.init.path = player.output.path;
    init.init.device = transport_device();
    init.init.waiter = transport_waiter(player);
    if (send_to_output(player, init) == -1) {
        report_output_failure(player, "audio", player.output.path);
        if (player.output.write_errno != 0) {
            // The destination was opened before its header failed: finish closes it.
            output_request finish = output_request_make(OUTPUT_FINISH);
            send_to_output(player, finish);
        }
        return -1;
    }
    transport_output_volume(player);
    int result = 0;
    bool lead_in = (player.option_flags & OPTION_START_TIME) && mad_timer_sign(player.start_time) < 0;
    if (lead_in) {
        player.stats.global_timer = player.start_time;
        result = play_lead_in(player);
    }
    if (result == 0)
        result = play_list(player);
    else if (result == LEAD_IN_CLOSED)
        result = 0;   // closed by the caller: the files are not played
    else
        player.next_action = NEXT_STOP;
    // The queue is played after the list, unless the run was closed or has to end.
    if (player.next_action != NEXT_STOP && player.output.write_errno == 0 && !past_stop_time(player) &&
        play_queued(player) == -1)
        result = -1;
    play_queue_close();

    output_request finish = output_request_make(OUTPUT_FINISH);
    if (send_to_output(player, finish) == -1) {
        report_output_failure(player, "audio", player.output.path);
        result = -1;
    }
    join_run_end(player);
    return result;
}
