// engine/player/transport.cpp
#include "engine/player/transport.h"

#include <algorithm>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/player/seek.h"
#include "engine/player/status.h"
#include "engine/shared/shared_values.h"
#include "platform/event.h"

namespace {

// A seek closes the window for this long; the requests posted meanwhile end in one jump to
// the last of them.
constexpr long long SEEK_WINDOW_MS = 500;

// A paused run looks at the requests at least this often; a request wakes it at once.
constexpr long long PAUSE_SLICE_MS = 100;

// Signalled by the caller's thread after every request, and by the audio device when it hands
// a buffer back (through the waiter): one event, so a blocked wait sees both.
auto_event wakeup;

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool following(const player_state &player) { return (player.option_flags & OPTION_TTY_CONTROL) != 0; }

bool seek_pending()
{
    return get(shared.intseek) != 0 || get(shared.seek_percent) >= 0 || get(shared.seek_ms) >= 0;
}

// Whether a pending seek may be taken now: its window has ended and no join holds it.
bool seek_allowed(const player_state &player)
{
    return seek_pending() && now_ms() >= player.seek.window_end_ms && !player.join.holding;
}

// A seek request as read, so that clearing it leaves one asked since in place.
struct seek_request {
    int64_t offset;    // byte offset; 0 none
    int32_t percent;   // kept percentage; -1 none
    int32_t ms;        // time; -1 none
};

void clear_seek(seek_request asked)
{
    shared.intseek.compare_exchange_strong(asked.offset, 0, std::memory_order_relaxed);
    shared.seek_percent.compare_exchange_strong(asked.percent, -1, std::memory_order_relaxed);
    shared.seek_ms.compare_exchange_strong(asked.ms, -1, std::memory_order_relaxed);
}

// The byte offset a request asks for; 0 when it asks for none this file can give (a kept
// percentage of a stream without a size).
int64_t target_of(const player_state &player, const seek_request &asked)
{
    if (asked.offset != 0)
        return asked.offset;
    const unsigned long total = player.stats.total_bytes;
    if (asked.percent < 0 || total == 0)
        return 0;
    return std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(total) * 0.01 * asked.percent));
}

bool close_asked(const void *context) { return transport_close_requested(*static_cast<const player_state *>(context)); }

// Where a request lands: by time, or at its byte offset; offset -1 when nowhere. A close asked
// while a seek by time counts frames ends the count, and the seek goes nowhere.
seek_landing landing_of(const player_state &player, const mad_header &header, const seek_request &asked)
{
    if (asked.ms >= 0)
        return seek_landing_at_time(player, asked.ms, header, {close_asked, &player});
    const int64_t target = target_of(player, asked);
    if (target <= 0)
        return {-1, mad_timer_zero};
    return seek_landing_at_byte(player, target, header);
}

// Drops what the output holds, moves the input to the landing's offset and the published
// position to its time, and has the file's decoder started afresh there: libmad's public
// calls rebuild its stream, frame and synthesis state (bit reservoir, overlap, filter bank)
// with nothing of the old position left. False when the input cannot move (a pipe).
bool perform_seek(player_state &player, const seek_landing &landing, const mad_header &header)
{
    input_group &input = player.input;
    if (landing.offset < 0 || input.decoder == nullptr || lseek(input.fd, landing.offset, SEEK_SET) < 0)
        return false;
    transport_output_stop(player, 1);
    input.length = 0;
    input.at_end = 0;
    seek_move_position(player, landing, header);
    player.seek.resync = 1;
    player.seek.restart = 1;
    update_status(player, nullptr, false);
    return true;
}

// Performs the pending seek when the window allows. The request is cleared only after the
// new position is published, so a query sees the target or the position reached, never the
// old position in between.
bool take_seek(player_state &player, const mad_header &header)
{
    // Across a join a seek waits until the next file is heard: the file it was asked in has
    // been decoded to its end, and the seek map published is still that file's.
    if (!seek_allowed(player))
        return false;
    const seek_request asked{get(shared.intseek), get(shared.seek_percent), get(shared.seek_ms)};
    bool moved = perform_seek(player, landing_of(player, header, asked), header);
    clear_seek(asked);
    player.seek.window_end_ms = now_ms() + SEEK_WINDOW_MS;
    return moved;
}

// How long a paused run waits before it looks again: a slice, or less when a held seek's
// window ends sooner.
std::chrono::milliseconds pause_wait(const player_state &player)
{
    long long wait = PAUSE_SLICE_MS;
    if (seek_pending())
        wait = std::clamp(player.seek.window_end_ms - now_ms(), 1LL, wait);
    return std::chrono::milliseconds(wait);
}

// The host's volume as a linear amplitude factor: its percentage, or 0 while muted.
double host_volume()
{
    return get(shared.muted) != 0 ? 0.0 : static_cast<double>(get(shared.volume)) / VOLUME_FULL;
}

// Whether the pending seek, taken now, surely moves the input: a decoder runs, the input is a
// file, and the request names a target this file can give (take_seek's reasons to stay put,
// but a close that ends a count of frames, which ends the run anyway).
bool seek_will_move(const player_state &player)
{
    const input_group &input = player.input;
    struct stat status;
    if (input.decoder == nullptr || fstat(input.fd, &status) == -1 || !S_ISREG(status.st_mode))
        return false;
    const seek_request asked{get(shared.intseek), get(shared.seek_percent), get(shared.seek_ms)};
    return asked.ms >= 0 || target_of(player, asked) > 0;
}

// What the output module's blocked wait does: a close, a seek asked while paused, or a seek
// that is due and will move drops the queued audio, and with it the samples in hand; a pause
// pauses the device; else it plays on. A paused device would never end the wait, none of the
// old audio may be heard on resume, and a seek is not to wait until the device has played a
// buffer out (up to a handover's worth). A seek still in its window, or one that would not
// move, leaves the audio alone: the run plays on from where it is. The device follows the
// host's volume meanwhile, whether the run follows the transport or not.
int wait_action(const player_state &player)
{
    // Seeks are taken whether the run follows the transport or not (take_seek).
    if (seek_allowed(player) && seek_will_move(player))
        return OUTPUT_WAIT_DROP;
    if (!following(player))
        return OUTPUT_WAIT_GO_ON;
    int32_t request = get(shared.controlplayer);
    if (request == CONTROL_CLOSE || (request == CONTROL_PAUSE && seek_pending()))
        return OUTPUT_WAIT_DROP;
    return request == CONTROL_PAUSE ? OUTPUT_WAIT_PAUSE : OUTPUT_WAIT_GO_ON;
}

// The status of a run paused at a frame. A count of the frames that ended meanwhile woke
// the wait: its length is answered while paused too. A file that has played nothing yet (one
// opened paused) is described by the frame it holds, as if played, so it is known before it
// is heard, and stays known through a seek made meanwhile. Only the bitrate of that frame is
// kept: its share of the average is undone, so it counts once, when it is played.
void update_status_held(player_state &player, const mad_header &header)
{
    stats_group &stats = player.stats;
    if (stats.bitrate != 0) {
        update_status(player, nullptr, false);
        return;
    }
    const stats_group before = stats;
    update_status(player, &header, false);
    stats.vbr = before.vbr;
    stats.vbr_frames = before.vbr_frames;
    stats.vbr_rate = before.vbr_rate;
}

output_wait_answer during_wait(void *context)
{
    auto &player = *static_cast<player_state *>(context);
    player.output.volume_sent = host_volume();
    const int action = wait_action(player);
    if (action == OUTPUT_WAIT_DROP)
        player.output.wait_dropped = 1;
    return {action, player.output.volume_sent};
}

}   // namespace

void transport_wake() { event_signal(wakeup); }

output_waiter transport_waiter(player_state &player) { return {&wakeup, during_wait, &player}; }

int32_t transport_device() { return get(shared.intwaveout); }

void transport_output_volume(player_state &player)
{
    const double volume = host_volume();
    if (volume == player.output.volume_sent)
        return;
    output_request request = output_request_make(OUTPUT_VOLUME);
    request.volume.factor = volume;
    player.output.module(request);
    player.output.volume_sent = volume;
}

void transport_output_stop(player_state &player, int flush)
{
    output_request request = output_request_make(OUTPUT_STOP);
    request.stop.flush = flush;
    player.output.module(request);
    if (flush) {
        player.output.emptied = 1;
        player.output.wait_dropped = 0;
    }
}

mad_flow transport_at_frame(player_state &player, const mad_header &header)
{
    // A drop during the last frame's output concerned that frame only; the requests are
    // looked at again here.
    player.output.wait_dropped = 0;
    const bool follows = following(player);
    if (follows)
        update_status(player, nullptr, true);
    if (!player.join.holding)
        seek_publish_map(player);
    int32_t request = CONTROL_RUN;
    for (;;) {
        // The first frame at the new position comes back here, and is held if the run is
        // paused, so a resume is heard from the new position.
        if (take_seek(player, header))
            return MAD_FLOW_STOP;
        if (!follows)
            break;
        request = get(shared.controlplayer);
        if (request != CONTROL_PAUSE)
            break;
        // A run paused before any frame was played (a file opened paused) holds its first
        // frame unplayed; its device is not open yet, and pausing it does nothing.
        transport_output_stop(player, 0);
        update_status_held(player, header);
        event_wait(wakeup, pause_wait(player));
    }
    if (request == CONTROL_CLOSE)
        return transport_close(player);
    // Before the frame is played, which resumes a paused device: what it holds plays at the
    // volume asked meanwhile.
    transport_output_volume(player);
    return MAD_FLOW_CONTINUE;
}

mad_flow transport_after_drop(player_state &player, const mad_header &header)
{
    player.output.wait_dropped = 0;
    if (take_seek(player, header))
        return MAD_FLOW_STOP;
    if (transport_close_requested(player))
        return transport_close(player);
    return MAD_FLOW_CONTINUE;
}

bool transport_close_requested(const player_state &player)
{
    return following(player) && get(shared.controlplayer) == CONTROL_CLOSE;
}

mad_flow transport_close(player_state &player)
{
    player.next_action = NEXT_STOP;
    transport_output_stop(player, 1);
    return MAD_FLOW_STOP;
}
