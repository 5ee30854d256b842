// engine/player/decode.cpp
// One file through libmad. libmad owns the frame loop; these callbacks feed it input, count
// frames and time, give the transport its point per frame and hand the synthesised PCM on
// to be shaped for the output (engine/player/output_shaping.h).
#include "engine/player/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <id3tag.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/player/filters.h"
#include "engine/player/frame_check.h"
#include "engine/player/gapless.h"
#include "engine/player/id3_listing.h"
#include "engine/player/length_count.h"
#include "engine/player/output_shaping.h"
#include "engine/player/report.h"
#include "engine/player/seek.h"
#include "engine/player/status.h"
#include "engine/player/transport.h"
#include "engine/shared/shared_values.h"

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
    gapless_count_frame(player.gapless, header);
}

// A start time (-s) that falls in this file, before its first audio frame (of header) is
// counted: the samples from the file's start to it, at the stream's rate, go to the gapless
// window, which leaves them unheard. The time is the run's, so a file after the first starts
// whole.
void start_in_file(player_state &player, const mad_header &header)
{
    if (!(player.option_flags & OPTION_START_TIME) || header.samplerate == 0)
        return;
    mad_timer_t into = player.stats.global_timer;
    mad_timer_negate(&into);
    mad_timer_add(&into, player.start_time);
    if (mad_timer_sign(into) <= 0)
        return;
    const unsigned long long rate = header.samplerate;
    const unsigned long long samples = static_cast<unsigned long long>(into.seconds) * rate +
                                       static_cast<unsigned long long>(into.fraction) * rate / MAD_TIMER_RESOLUTION;
    gapless_start_at(player.gapless, samples, header);
}

// Waits until the input can be read, in steps short enough to honour a close request: a pipe
// whose writer has not come yet or stays silent would otherwise hold the run beyond the
// caller's reach. Answers false when the run is to close. Input that is always ready (a
// file) never waits, so its close requests are left to the transport's point per frame.
bool wait_for_input(const player_state &player)
{
    pollfd request{player.input.fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&request, 1, INPUT_WAIT_STEP_MS);
        // Readable, hung up, or an error that the read itself will report.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        if (transport_close_requested(player))
            return false;
    }
}

// Reads into the free part of the buffer (from a seek target, where the transport moved the
// file). Answers the bytes read, -1 on a read error, or INPUT_CLOSING when a close request
// came while the input had nothing to give. Keeps data_offset and publishes the offset reached.
ssize_t read_input(player_state &player)
{
    input_group &input = player.input;
    for (;;) {
        if (!wait_for_input(player))
            return INPUT_CLOSING;
        ssize_t count = read(input.fd, input.data + input.length, MPEG_BUFSZ - input.length);
        if (count < 0 && errno == EINTR)
            continue;
        off_t position = lseek(input.fd, 0, SEEK_CUR);
        // Across a join the offset published stays the previous file's until this one is heard.
        if (position >= 0 && !player.join.holding) {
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

// Bytes of an ID3v1 tag, which ends a file.
constexpr long long ID3V1_BYTES = 128;
// APEv2 tag footer: "APETAGEX", version, size of the items and footer (little-endian), ...
constexpr long long APE_FOOTER_BYTES = 32;

unsigned long little_endian32(const unsigned char *bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned long>(bytes[3]) << 24;
}

// Bytes of the tags at the end of a file of size bytes (ID3v1, APEv2, either or both).
long long trailing_tag_bytes(int fd, long long size)
{
    long long tags = 0;
    unsigned char bytes[APE_FOOTER_BYTES];
    if (size >= ID3V1_BYTES && pread(fd, bytes, 3, size - ID3V1_BYTES) == 3 && std::memcmp(bytes, "TAG", 3) == 0)
        tags += ID3V1_BYTES;
    const long long footer = size - tags - APE_FOOTER_BYTES;
    if (footer >= 0 && pread(fd, bytes, sizeof bytes, footer) == static_cast<ssize_t>(sizeof bytes) &&
        std::memcmp(bytes, "APETAGEX", 8) == 0) {
        long long ape = little_endian32(bytes + 12);
        if (little_endian32(bytes + 20) & 0x80000000UL)   // a header before the items too
            ape += APE_FOOTER_BYTES;
        if (ape <= footer + APE_FOOTER_BYTES)
            tags += ape;
    }
    return tags;
}

// Bytes of the stream a regular file holds from the frame in hand to its end, tags at the
// end left out; -1 when the input is no regular file or cannot tell where it stands.
long long stream_bytes_from_frame(const player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    struct stat status;
    if (input.data_offset < 0 || fstat(input.fd, &status) == -1 || !S_ISREG(status.st_mode))
        return -1;
    const long long at = input.data_offset + (stream.this_frame - input.data);
    return std::max(0LL, status.st_size - trailing_tag_bytes(input.fd, status.st_size) - at);
}

// Whether a header's byte count is the stream a file holds: within 0.5 %, for an encoder
// that counts a tag or a frame more or less than another does.
bool counts_agree(unsigned long counted, long long held)
{
    const long long difference = std::llabs(static_cast<long long>(counted) - held);
    return difference <= static_cast<long long>(counted / 200);
}

// time × part / whole, exact to the millisecond.
mad_timer_t scaled_time(mad_timer_t time, long long part, unsigned long whole)
{
    const double ms = static_cast<double>(mad_timer_count(time, MAD_UNITS_MILLISECONDS)) * part / whole;
    mad_timer_t scaled = mad_timer_zero;
    const auto whole_ms = static_cast<unsigned long>(ms);
    mad_timer_set(&scaled, whole_ms / 1000, whole_ms % 1000, 1000);
    return scaled;
}

// The stream's size counts from the file's first frame: bytes before it that are no tag
// (junk, a broken frame, a container's header) are no more audio than a tag there is.
void size_from_first_frame(player_state &player, const mad_stream &stream)
{
    const input_group &input = player.input;
    struct stat status;
    if (input.data_offset < 0 || fstat(input.fd, &status) == -1 || !S_ISREG(status.st_mode))
        return;
    const long long at = input.data_offset + (stream.this_frame - input.data);
    const auto after = static_cast<unsigned long>(std::max(0LL, status.st_size - at));
    player.stats.total_bytes = std::min(player.stats.total_bytes, after);
}

// A regular file whose header gives no length the file bears out has its frames counted
// for the exact length, while it plays; one whose header's length agrees, and a pipe, keep
// what they have.
void start_length_count(player_state &player)
{
    const xing &info = player.input.xing_info;
    const bool header_length = info.agrees && ((info.flags & XING_FRAMES) || info.constant);
    struct stat status;
    if (header_length || player.seek.audio_start < 0 || fstat(player.input.fd, &status) == -1 ||
        !S_ISREG(status.st_mode) || !length_count_start(player.input.fd, player.seek.audio_start, transport_wake))
        player.stats.length_final = 1;
}

// The first audio frame of a file may be a header frame ("Xing", or lame's "Info"): it holds
// the stream's length and no sound, so it is dropped and the next frame is tried as the first
// again. The header read is kept only when there is one: the frame tried after it, an audio
// frame, must not wipe the seek table a seek by time or by percent reads.
bool take_xing_frame(player_state &player, const mad_stream &stream, const mad_frame &frame)
{
    xing found{};
    if (xing_parse_frame(found, stream, frame.header) != 0)
        return false;
    xing &info = player.input.xing_info;
    info = found;
    const long long held = stream_bytes_from_frame(player, stream);
    info.agrees = held < 0 || !(info.flags & XING_BYTES) || counts_agree(info.bytes, held);
    gapless_take_header(player, frame.header);
    // lame's "Info" frame of a constant-bitrate stream only stops being played: a length
    // from the header is what tells a VBR stream (the "vbr" query), and the size and length
    // a host reads of the stream stay those it read before.
    if (info.constant)
        return true;
    stats_group &stats = player.stats;
    if (info.flags & XING_FRAMES) {
        stats.total_time = frame.header.duration;
        mad_timer_multiply(&stats.total_time, static_cast<signed long>(info.frames));
        // A file cut short, or another joined after it: the length is what the file holds,
        // at the header's average rate, until a count of the frames knows better.
        if (!info.agrees && info.bytes != 0)
            stats.total_time = scaled_time(stats.total_time, held, info.bytes);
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

// True when the frame libmad has just found, after the file's first, is a header frame.
bool joined_header_frame(const player_state &player)
{
    if (player.input.decoder == nullptr)
        return false;
    const mad_stream &stream = player.input.decoder->sync->stream;
    const mad_header &header = player.input.decoder->sync->frame.header;
    return xing_header_frame(stream.this_frame, stream.next_frame, header);
}

// Plays the samples the gapless window's end held back, once the stream has gone on past
// the count of its header: they come before the frame in hand. Answers 0, or -1 when the
// output failed.
int play_held_back(player_state &player)
{
    if (!gapless_release_due(player.gapless))
        return 0;
    mad_header header;
    mad_pcm pcm;
    while (gapless_take_held(player.gapless, header, pcm)) {
        if (shape_and_play(player, header, pcm) == -1)
            return -1;
    }
    return 0;
}

// True for an error in a frame's data that libmad rejects once its header is read: side
// information, bit allocation, scale factors, Huffman data (a CRC failure and a main data
// pointer into bytes before the stream are handled on their own).
bool rejected_frame_data(mad_error error)
{
    return (error & 0xff00) == 0x0200 && error != MAD_ERROR_BADCRC && error != MAD_ERROR_BADDATAPTR;
}

// A frame libmad rejects is concealed as one that fails its CRC, not dropped: dropping it
// would lose its time and have everything after it heard early. The first in a row is heard
// as the frame before it, a second as silence. None of its own subband samples is kept:
// libmad stopped part way through it, and may have written some.
void conceal_frame(player_state &player, mad_frame &frame)
{
    stats_group &stats = player.stats;
    if (stats.global_framecount == stats.mute_frame || !player.conceal.have_last)
        mad_frame_mute(&frame);
    else
        std::memcpy(frame.sbsample, player.conceal.last, sizeof player.conceal.last);
    stats.mute_frame = stats.global_framecount + 1;
}

// One pass of libmad's decoder over the input, from where the file stands.
int run_decoder(player_state &player)
{
    mad_decoder decoder;
    mad_decoder_init(&decoder, &player, on_input, on_header, on_filter,
                     player.output.module != nullptr ? on_output : nullptr, on_error, nullptr);
    int options = 0;
    if (player.option_flags & OPTION_HALFSAMPLERATE)
        options |= MAD_OPTION_HALFSAMPLERATE;
    if (player.option_flags & OPTION_IGNORECRC)
        options |= MAD_OPTION_IGNORECRC;
    mad_decoder_options(&decoder, options);
    player.input.decoder = &decoder;
    // The first frame of a file, or after a seek, is found by a search.
    player.input.unchecked = 1;
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    player.input.decoder = nullptr;
    mad_decoder_finish(&decoder);
    return result;
}

}   // namespace

mad_flow on_input(void *data, mad_stream *stream)
{
    player_state &player = player_of(data);
    input_group &input = player.input;
    if (input.at_end)
        return MAD_FLOW_STOP;

    // Input with no frame in it (a device, a pipe) never reaches the transport's point per
    // frame, so a close request is honoured between reads as well; not before the first read, so a
    // request left over from an earlier run still stops this one at its first frame.
    if (stream->next_frame != nullptr && transport_close_requested(player))
        return transport_close(player);
    // The first read of a file, not of a decoder started afresh at a seek target.
    const bool file_start = stream->next_frame == nullptr && !player.seek.resync;
    if (stream->next_frame != nullptr) {
        // Keep the unfinished frame; when it fills the whole buffer it cannot be a frame.
        auto keep = static_cast<unsigned long>(input.data + input.length - stream->next_frame);
        input.length = keep < MPEG_BUFSZ ? keep : 0;
        std::memmove(input.data, stream->next_frame, input.length);
    }
    ssize_t count = read_input(player);
    if (count == INPUT_CLOSING)
        return transport_close(player);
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
    if (const char *other = file_start ? other_audio_container(input.data, input.length) : nullptr) {
        char text[80];
        std::snprintf(text, sizeof text, "not MPEG audio (%s)", other);
        report("input", text, input.path);
        return MAD_FLOW_STOP;
    }
    mad_stream_buffer(stream, input.data, input.length);
    if (player.seek.resync) {
        // The buffer starts at a seek target, not at a frame: libmad is to look for the next
        // sync word without a word, rather than report the bytes before it as lost sync.
        player.seek.resync = 0;
        stream->sync = 0;
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow on_header(void *data, const mad_header *header)
{
    player_state &player = player_of(data);
    if (player.input.unchecked && player.input.decoder != nullptr) {
        if (!frame_check_found(player.input.decoder->sync->stream, player.input.at_end != 0))
            return MAD_FLOW_IGNORE;
        player.input.unchecked = 0;
    }
    if ((player.option_flags & OPTION_PLAY_TIME) &&
        mad_timer_compare(player.stats.global_timer, player.stop_time) > 0)
        return MAD_FLOW_STOP;
    // The first frame of a file is counted in on_filter, once it is known not to be a
    // Xing frame.
    if (player.stats.absolute_framecount != 0) {
        // The header frame of a second file joined after the first holds no sound: not heard,
        // not counted, so the time and the gapless window go on from the audio around it.
        if (joined_header_frame(player))
            return MAD_FLOW_IGNORE;
        count_frame(player, *header);
        seek_lead_in_frame(player, *header);
        if (gapless_skip_frame(player.gapless))
            return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow on_filter(void *data, const mad_stream *stream, mad_frame *frame)
{
    player_state &player = player_of(data);
    if (player.stats.absolute_framecount == 0) {
        // The frame after a header frame is no first frame: the size of a constant-bitrate
        // stream counts its "Info" frame in.
        if (player.input.xing_info.flags == 0)
            size_from_first_frame(player, *stream);
        if (take_xing_frame(player, *stream, *frame))
            return MAD_FLOW_IGNORE;
        seek_note_first_frame(player, *stream);
        start_length_count(player);
        start_in_file(player, frame->header);
        count_frame(player, frame->header);
        if (gapless_skip_frame(player.gapless))
            return MAD_FLOW_IGNORE;
    }
    if (mad_flow flow = transport_at_frame(player, frame->header); flow != MAD_FLOW_CONTINUE)
        return flow;
    // A frame of a seek's lead-in: decoding it filled the bit reservoir and the overlap;
    // IGNORE skips its synthesis and output.
    if (player.seek.lead_in_frame)
        return MAD_FLOW_IGNORE;
    static_assert(sizeof player.conceal.last == sizeof frame->sbsample);
    std::memcpy(player.conceal.last, frame->sbsample, sizeof player.conceal.last);
    player.conceal.have_last = 1;
    return filter_chain_run(player.output.filters, frame);
}

mad_flow on_output(void *data, const mad_header *header, mad_pcm *pcm)
{
    player_state &player = player_of(data);
    if (play_held_back(player) == -1)
        return MAD_FLOW_BREAK;
    // A frame wholly outside the gapless window is decoded and counted, and not heard.
    const bool heard = gapless_trim(player.gapless, *header, *pcm);
    // One before a start time is not played either: the time played (and the fade-in that
    // follows it) begins at the start, as when the frames before it were not decoded.
    if (!heard && gapless_before_start(player.gapless, *header))
        return MAD_FLOW_CONTINUE;
    if (heard && shape_and_play(player, *header, *pcm) == -1)
        return MAD_FLOW_BREAK;
    ++player.stats.play_framecount;
    if (heard)
        ++player.stats.run_played_frames;
    mad_timer_add(&player.stats.play_timer, header->duration);
    update_status(player, header, false);
    if (player.output.wait_dropped)
        return transport_after_drop(player, *header);
    return MAD_FLOW_CONTINUE;
}

mad_flow on_error(void *data, mad_stream *stream, mad_frame *frame)
{
    player_state &player = player_of(data);
    stats_group &stats = player.stats;
    // libmad has dropped out of sync (a header it could not read, or none where one was
    // due): the next frame it finds is found by a search.
    if (!stream->sync)
        player.input.unchecked = 1;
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
    if (rejected_frame_data(stream->error)) {
        conceal_frame(player, *frame);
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
    player.seek.lead_in = mad_timer_zero;
    player.seek.lead_in_frame = 0;
    player.gapless = gapless_group{};
    player.conceal.have_last = 0;
    player.stats.counted_time = mad_timer_zero;
    player.stats.counted_varies = 0;
    player.stats.length_final = 0;
    reset_file_stats(player.stats);

    // A seek stops the decoder (seek.restart), which then starts afresh at the new position.
    int result;
    do {
        player.seek.restart = 0;
        result = run_decoder(player);
    } while (result == 0 && player.seek.restart);
    // A file decoded to its end has its count answered; one stopped early (a close, a stop
    // time, a failure) stops the count too, and keeps the estimate.
    length_count_stop(result == 0 && input.at_end && player.next_action != NEXT_STOP);
    update_status_counted_length(player);
    std::free(input.data);
    input.data = nullptr;
    return result;
}
