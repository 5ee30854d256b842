// engine/player/decode.cpp
// One file through libmad. libmad owns the frame loop; these callbacks feed it input, count
// frames and time, honour the transport requests and hand the synthesised PCM to the output.
#include "engine/player/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <id3tag.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/api/shared_values.h"
#include "engine/player/filters.h"
#include "engine/player/id3_listing.h"
#include "engine/player/report.h"
#include "engine/player/seek.h"
#include "engine/player/status.h"

namespace {

// How long one wait for input lasts before a close request is looked at again (ms).
constexpr int INPUT_WAIT_STEP_MS = 100;

// read_input's answer when the run is to close instead.
constexpr ssize_t INPUT_CLOSING = -2;

// Bytes of an ID3v2 tag header; less than an ID3v1 tag too.
constexpr long TAG_HEADER_BYTES = 10;

player_state &player_of(void *data) { return *static_cast<player_state *>(data); }

void count_frame(player_state &player, const mad_header &header)
{
    stats_group &stats = player.stats;
    ++stats.absolute_framecount;
    ++stats.global_framecount;
    mad_timer_add(&stats.absolute_timer, header.duration);
    mad_timer_add(&stats.global_timer, header.duration);
}

bool before_start(const player_state &player)
{
    return (player.option_flags & OPTION_START_TIME) &&
           mad_timer_compare(player.stats.global_timer, player.start_time) < 0;
}

// Waits until the input can be read, in steps short enough to honour a close request: a pipe
// whose writer has not come yet or stays silent would otherwise hold the run beyond the
// caller's reach. Answers false when the run is to close. Input that is always ready (a
// file) never waits, so its close requests are left to the control filter.
bool wait_for_input(const player_state &player)
{
    pollfd request{player.input.fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&request, 1, INPUT_WAIT_STEP_MS);
        // Readable, hung up, or an error that the read itself will report.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        if (close_requested(player))
            return false;
    }
}

// Reads into the free part of the buffer, from a seek target when one is due. Answers the
// bytes read, -1 on a read error, or INPUT_CLOSING when a close request came while the input
// had nothing to give. Keeps data_offset and publishes the offset reached.
ssize_t read_input(player_state &player)
{
    input_group &input = player.input;
    for (;;) {
        seek_at_read(player);
        if (!wait_for_input(player))
            return INPUT_CLOSING;
        ssize_t count = read(input.fd, input.data + input.length, MPEG_BUFSZ - input.length);
        if (count < 0 && errno == EINTR)
            continue;
        off_t position = lseek(input.fd, 0, SEEK_CUR);
        if (position >= 0) {
            put(published.intposicao, saturated(position));
            published.position.store(position, std::memory_order_relaxed);
        }
        input.data_offset = position < 0 || count < 0 ? -1 : position - count - static_cast<off_t>(input.length);
        return count;
    }
}

void reset_file_stats(stats_group &stats)
{
    stats.absolute_timer = mad_timer_zero;
    stats.play_timer = mad_timer_zero;
    stats.absolute_framecount = 0;
    stats.play_framecount = 0;
    stats.error_frame = static_cast<unsigned long>(-1);
    stats.vbr = 0;
    stats.bitrate = 0;
    stats.vbr_frames = 0;
    stats.vbr_rate = 0;
    stats.clip = clip_stats{};
}

// The first audio frame of a file may be a Xing frame: it holds the stream's length and no
// sound, so it is dropped and the next frame is tried as the first again.
bool take_xing_frame(player_state &player, const mad_stream &stream, const mad_frame &frame)
{
    xing &info = player.input.xing_info;
    if (xing_parse_frame(info, stream, frame.header) != 0)
        return false;
    stats_group &stats = player.stats;
    if (info.flags & XING_FRAMES) {
        stats.total_time = frame.header.duration;
        mad_timer_multiply(&stats.total_time, static_cast<signed long>(info.frames));
    }
    auto frame_bytes = static_cast<unsigned long>(stream.next_frame - stream.this_frame);
    if (frame_bytes <= stats.total_bytes)
        stats.total_bytes -= frame_bytes;
    return true;
}

// Reads a tag that starts in the buffer and may go on in the file, and shows it. Answers the
// bytes it took from the buffer (the rest came straight from the file).
unsigned long read_stream_tag(player_state &player, mad_stream &stream, long tagsize)
{
    auto in_buffer = std::min<unsigned long>(tagsize, stream.bufend - stream.this_frame);
    auto *tag_data = static_cast<id3_byte_t *>(std::malloc(tagsize));
    if (tag_data == nullptr) {
        report("error", "not enough memory to allocate tag data buffer");
        return in_buffer;
    }
    std::memcpy(tag_data, stream.this_frame, in_buffer);
    unsigned long have = in_buffer;
    while (have < static_cast<unsigned long>(tagsize)) {
        ssize_t count = read(player.input.fd, tag_data + have, tagsize - have);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            report("error", count == 0 ? "EOF while reading tag data" : ":read");
            break;
        }
        have += count;
    }
    if (have == static_cast<unsigned long>(tagsize)) {
        id3_tag *tag = id3_tag_parse(tag_data, tagsize);
        id3_show(tag);
        if (tag != nullptr)
            id3_tag_delete(tag);
    }
    std::free(tag_data);
    return in_buffer;
}

// Bytes of the file from the start of the current frame to its end, or -1 when the input
// has no known size (a pipe, a device).
long long bytes_from_frame(const player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    struct stat status;
    if (fstat(input.fd, &status) == -1 || !S_ISREG(status.st_mode))
        return -1;
    off_t position = lseek(input.fd, 0, SEEK_CUR);
    if (position < 0)
        return -1;
    long long in_buffer = stream.bufend - stream.this_frame;
    if (input.at_end)
        in_buffer -= MAD_BUFFER_GUARD;
    return std::max(0LL, in_buffer) + std::max(0LL, static_cast<long long>(status.st_size - position));
}

// Skips a tag met in the stream, tagsize bytes as its header declares. A tag that declares
// more than the file has left is no tag that can be skipped whole: taking its word would
// swallow all the audio after it. Only its header is skipped then, and libmad's search for
// the next sync word finds the frames that follow.
void skip_tag(player_state &player, mad_stream &stream, long tagsize)
{
    unsigned long taken = tagsize;   // bytes of the file that are tag
    unsigned long skip = tagsize;    // of them, the bytes to skip in the stream
    long long left = bytes_from_frame(player, stream);
    if (left >= 0 && tagsize > left) {
        taken = skip = static_cast<unsigned long>(std::min<long long>(TAG_HEADER_BYTES, left));
    } else if (player.verbose_level >= 0 && (player.option_flags & OPTION_STREAMID3)) {
        // The part of the tag beyond the buffer is read straight from the file.
        skip = read_stream_tag(player, stream, tagsize);
    }
    mad_stream_skip(&stream, skip);
    if (taken <= player.stats.total_bytes)
        player.stats.total_bytes -= taken;
}

// Channel choice for one frame: which channel arrays go on and how many.
struct channel_pick {
    unsigned int count;
    const mad_fixed_t *first;
    const mad_fixed_t *second;
};

channel_pick pick_channels(player_state &player, const mad_header &header, const mad_pcm &pcm)
{
    channel_pick pick{pcm.channels, pcm.samples[0], pcm.channels == 2 ? pcm.samples[1] : nullptr};
    int &select = player.output.channel_select;
    if (pcm.channels == 1) {
        if (select == CHANNEL_STEREO)
            pick = {2, pick.first, pick.first};
        return pick;
    }
    switch (select) {
    case CHANNEL_LEFT: return {1, pcm.samples[0], nullptr};
    case CHANNEL_RIGHT: return {1, pcm.samples[1], nullptr};
    case CHANNEL_STEREO: return pick;
    default: break;
    }
    if (header.mode == MAD_MODE_DUAL_CHANNEL) {
        if (select == CHANNEL_DEFAULT) {
            if (player.verbose_level >= -1)
                report("output", "no channel selected for dual channel; using first");
            select = CHANNEL_DUAL_FIRST;
        }
        return {1, pcm.samples[0], nullptr};
    }
    return pick;
}

// Resampling is needed only when the module's rate is more than 6 % off the stream's.
int choose_resampling(player_state &player)
{
    output_group &output = player.output;
    long difference = static_cast<long>(output.out_rate) - static_cast<long>(output.in_rate);
    if (std::labs(difference) < static_cast<long>(output.in_rate * 6 / 100)) {
        std::free(output.resample_buffer);
        output.resample_buffer = nullptr;
        return 0;
    }
    if (output.resample_buffer == nullptr) {
        output.resample_buffer = static_cast<mad_fixed_t(*)[RESAMPLE_MAX_SAMPLES]>(
            std::malloc(2 * sizeof *output.resample_buffer));
        if (output.resample_buffer == nullptr) {
            report("output", "not enough memory to allocate resampling buffer");
            return -1;
        }
    }
    if (resample_init(output.resample[0], output.in_rate, output.out_rate) == -1 ||
        resample_init(output.resample[1], output.in_rate, output.out_rate) == -1) {
        reportf("output", "cannot resample %u Hz to %u Hz", output.in_rate, output.out_rate);
        std::free(output.resample_buffer);
        output.resample_buffer = nullptr;
        return -1;
    }
    if (player.verbose_level >= -1)
        reportf("output", "resampling %u Hz to %u Hz", output.in_rate, output.out_rate);
    return 0;
}

// Tells the module the frame's format when it changed, and records its answer.
int configure_output(player_state &player, const mad_header &header, const mad_pcm &pcm,
                     unsigned int channels)
{
    output_group &output = player.output;
    if (player.verbose_level >= 1 && pcm.samplerate != header.samplerate)
        reportf("output", "using output sample frequency %u Hz", pcm.samplerate);
    output_request request = output_request_make(OUTPUT_CONFIG);
    request.config = {channels, pcm.samplerate, output.in_bits};
    if (output.module(request) == -1) {
        report_output_failure(player, "output");
        return -1;
    }
    output.in_channels = channels;
    output.in_rate = pcm.samplerate;
    output.out_channels = request.config.channels;
    output.out_rate = request.config.rate;
    output.out_bits = request.config.bits;

    if (output.out_channels != channels && player.verbose_level >= -1)
        report("output", channels == 1 ? "mono output not available; forcing stereo"
                                       : "stereo output not available; using first channel (use -m to mix)");
    if (output.out_rate != output.in_rate && player.verbose_level >= 0)
        reportf("output", "sample frequency %u Hz not available; closest %u Hz", output.in_rate,
                output.out_rate);
    if (output.in_bits != 0 && output.out_bits != output.in_bits && player.verbose_level >= -1)
        reportf("output", "bit depth %u not available; using %u", output.in_bits, output.out_bits);
    return choose_resampling(player);
}

// Hands count samples per channel to the output module; second is null for one channel.
int play_samples(player_state &player, unsigned int count, const mad_fixed_t *first,
                 const mad_fixed_t *second)
{
    output_request request = output_request_make(OUTPUT_PLAY);
    request.play.sample_count = count;
    request.play.samples[0] = first;
    request.play.samples[1] = second;
    request.play.mode = player.output.dither_mode;
    request.play.stats = &player.stats.clip;
    return player.output.module(request);
}

// Input samples per resampled piece: small enough that no piece gives more points than the
// resample buffer (and every module's play request) holds, even at 8 kHz to 48 kHz, where one
// 1152-sample frame becomes 6912 points. One sample is kept back for a point carried over from
// the previous piece.
unsigned int resample_piece(const output_group &output)
{
    uint64_t piece = uint64_t{RESAMPLE_MAX_SAMPLES} * output.in_rate / output.out_rate;
    return static_cast<unsigned int>(std::clamp<uint64_t>(piece, 2, RESAMPLE_MAX_SAMPLES) - 1);
}

// Resamples a frame and hands it on piece by piece, so every input sample reaches the output.
int play_resampled(player_state &player, unsigned int count, const mad_fixed_t *first,
                   const mad_fixed_t *second)
{
    output_group &output = player.output;
    mad_fixed_t *left = output.resample_buffer[0];
    mad_fixed_t *right = output.resample_buffer[1];
    unsigned int piece = resample_piece(output);
    for (unsigned int done = 0; done < count; done += piece) {
        unsigned int length = std::min(piece, count - done);
        unsigned int made = resample_block(output.resample[0], length, first + done, left,
                                           RESAMPLE_MAX_SAMPLES);
        const mad_fixed_t *other = nullptr;
        if (second == first)
            other = left;
        else if (second != nullptr)
            other = (resample_block(output.resample[1], length, second + done, right,
                                    RESAMPLE_MAX_SAMPLES), right);
        if (made != 0 && play_samples(player, made, left, other) == -1)
            return -1;
    }
    return 0;
}

}   // namespace

void report_output_failure(player_state &player, const char *prefix, const char *argument)
{
    output_group &output = player.output;
    // What fails after a destination could not be written (its finish) is the same failure.
    if (output.write_errno != 0)
        return;
    if (output_write_errno == 0) {
        report(prefix, output_error_text, argument);
        return;
    }
    output.write_errno = output_write_errno;
    const char *path = output.path != nullptr && output.path[0] != '\0' ? output.path : "-";
    report("output", std::strerror(output.write_errno), path);
}

mad_flow on_input(void *data, mad_stream *stream)
{
    player_state &player = player_of(data);
    input_group &input = player.input;
    if (input.at_end)
        return MAD_FLOW_STOP;

    // Input with no frame in it (a device, a pipe) never reaches the control filter, so a
    // close request is honoured between reads as well; not before the first read, so a
    // request left over from an earlier run still stops this one at its first frame.
    if (stream->next_frame != nullptr && close_requested(player))
        return close_run(player);
    if (stream->next_frame != nullptr) {
        // Keep the unfinished frame; when it fills the whole buffer it cannot be a frame.
        auto keep = static_cast<unsigned long>(input.data + input.length - stream->next_frame);
        input.length = keep < MPEG_BUFSZ ? keep : 0;
        std::memmove(input.data, stream->next_frame, input.length);
    }
    ssize_t count = read_input(player);
    if (count == INPUT_CLOSING)
        return close_run(player);
    if (count < 0) {
        report("input", ":read");
        return MAD_FLOW_BREAK;
    }
    if (count == 0) {
        // libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the last frame;
        // the buffer has room for them beyond MPEG_BUFSZ.
        input.at_end = 1;
        std::memset(input.data + input.length, 0, MAD_BUFFER_GUARD);
        input.length += MAD_BUFFER_GUARD;
    }
    input.length += static_cast<unsigned long>(count);
    mad_stream_buffer(stream, input.data, input.length);
    seek_resync(player, *stream);
    return MAD_FLOW_CONTINUE;
}

mad_flow on_header(void *data, const mad_header *header)
{
    player_state &player = player_of(data);
    if ((player.option_flags & OPTION_PLAY_TIME) &&
        mad_timer_compare(player.stats.global_timer, player.stop_time) > 0)
        return MAD_FLOW_STOP;
    // The first frame of a file is counted in on_filter, once it is known not to be a
    // Xing frame.
    if (player.stats.absolute_framecount != 0) {
        count_frame(player, *header);
        if (before_start(player))
            return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow on_filter(void *data, const mad_stream *stream, mad_frame *frame)
{
    player_state &player = player_of(data);
    if (player.stats.absolute_framecount == 0) {
        if (take_xing_frame(player, *stream, *frame))
            return MAD_FLOW_IGNORE;
        seek_note_first_frame(player, *stream);
        count_frame(player, frame->header);
        if (before_start(player))
            return MAD_FLOW_IGNORE;
    }
    return filter_chain_run(player.output.filters, frame);
}

mad_flow on_output(void *data, const mad_header *header, mad_pcm *pcm)
{
    player_state &player = player_of(data);
    output_group &output = player.output;
    channel_pick pick = pick_channels(player, *header, *pcm);
    if (pick.count != output.in_channels || pcm->samplerate != output.in_rate) {
        if (configure_output(player, *header, *pcm, pick.count) == -1) {
            output.refused = 1;
            return MAD_FLOW_BREAK;
        }
    }

    const mad_fixed_t *first = pick.first;
    const mad_fixed_t *second = pick.second;
    if (output.in_channels != output.out_channels)
        second = output.out_channels == 2 ? first : nullptr;
    int played = output.resample_buffer != nullptr
                     ? play_resampled(player, pcm->length, first, second)
                     : play_samples(player, pcm->length, first, second);
    if (played == -1) {
        report_output_failure(player, "output");
        return MAD_FLOW_BREAK;
    }
    ++player.stats.play_framecount;
    ++player.stats.run_played_frames;
    mad_timer_add(&player.stats.play_timer, header->duration);
    update_status(player, header, false);
    return MAD_FLOW_CONTINUE;
}

mad_flow on_error(void *data, mad_stream *stream, mad_frame *frame)
{
    player_state &player = player_of(data);
    stats_group &stats = player.stats;
    if (stream->error == MAD_ERROR_LOSTSYNC) {
        long tagsize = id3_tag_query(stream->this_frame, stream->bufend - stream->this_frame);
        if (tagsize > 0) {
            skip_tag(player, *stream, tagsize);
            return MAD_FLOW_CONTINUE;
        }
    }
    if (stream->error == MAD_ERROR_BADDATAPTR)
        return MAD_FLOW_CONTINUE;

    bool worth_reporting = (stream->error == MAD_ERROR_LOSTSYNC && !player.input.at_end) || stream->sync;
    if (player.verbose_level >= -1 && worth_reporting && stats.global_framecount != stats.error_frame) {
        reportf("error", "frame %lu: %s", stats.absolute_framecount, mad_stream_errorstr(stream));
        stats.error_frame = stats.global_framecount;
    }
    if (stream->error == MAD_ERROR_BADCRC) {
        // A bad CRC alone is played as decoded; a second one in a row is played silent.
        if (stats.global_framecount == stats.mute_frame)
            mad_frame_mute(frame);
        stats.mute_frame = stats.global_framecount + 1;
        return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}

int decode_file(player_state &player)
{
    input_group &input = player.input;
    struct stat status;
    if (fstat(input.fd, &status) == -1) {
        report("decode", ":fstat");
        return -1;
    }
    player.stats.total_bytes = static_cast<unsigned long>(status.st_size);
    player.stats.total_time = mad_timer_zero;
    input.xing_info.flags = 0;

    if (input.data == nullptr) {
        input.data = static_cast<unsigned char *>(std::malloc(MPEG_BUFSZ + MAD_BUFFER_GUARD));
        if (input.data == nullptr) {
            report("decode", "not enough memory to allocate input buffer");
            return -1;
        }
        input.length = 0;
    }
    input.at_end = 0;
    input.data_offset = 0;
    player.seek.audio_start = -1;
    reset_file_stats(player.stats);

    mad_decoder decoder;
    mad_decoder_init(&decoder, &player, on_input, on_header, on_filter,
                     player.output.module != nullptr ? on_output : nullptr, on_error, nullptr);
    int options = 0;
    if (player.option_flags & OPTION_HALFSAMPLERATE)
        options |= MAD_OPTION_HALFSAMPLERATE;
    if (player.option_flags & OPTION_IGNORECRC)
        options |= MAD_OPTION_IGNORECRC;
    mad_decoder_options(&decoder, options);
    input.decoder = &decoder;
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    input.decoder = nullptr;
    mad_decoder_finish(&decoder);
    std::free(input.data);
    input.data = nullptr;
    return result;
}
