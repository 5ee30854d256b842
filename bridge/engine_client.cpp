// bridge/engine_client.cpp
#include "bridge/engine_client.h"

#include <algorithm>

namespace {

intptr_t address(const char *bytes) { return reinterpret_cast<intptr_t>(bytes); }

interface1_entry &entry_of(void *context) { return *static_cast<interface1_entry *>(context); }

int32_t entry_strings(void *context, const char *command, const char *a, const char *b, const char *c)
{
    return entry_of(context)(command, address(a), address(b), address(c));
}

int32_t entry_values(void *context, const char *command, int32_t a, int32_t b, int32_t c)
{
    return entry_of(context)(command, a, b, c);
}

int32_t entry_buffers(void *context, const char *command, std::string &first, std::string &second, int32_t value)
{
    std::string word = command;   // the engine may write into the command's buffer too
    return entry_of(context)(word.data(), address(first.data()), address(second.data()), value);
}

// The time buffer: 255 blanks, as the control has always passed it.
constexpr std::size_t TIME_BUFFER_LENGTH = 255;
constexpr std::size_t TIME_TEXT_LENGTH = 8;
// Room for every audio system's reason for having no device.
constexpr std::size_t REASON_BUFFER_LENGTH = 600;

}   // namespace

engine_link entry_engine_link(interface1_entry &entry)
{
    return {&entry, entry_strings, entry_values, entry_buffers};
}

int32_t engine_query(const engine_link &link, const char *command)
{
    return link.strings(link.context, command, engine_filler::FIRST, engine_filler::SECOND, engine_filler::THIRD);
}

int32_t engine_value(const engine_link &link, const char *command, int32_t value)
{
    return link.values(link.context, command, value, 0, 0);
}

std::string engine_time_text(const engine_link &link, const char *command)
{
    std::string buffer(TIME_BUFFER_LENGTH, ' ');
    std::string second = engine_filler::SECOND;
    // The sized form writes hours past 99 in full; the buffer's own zero stays out of the
    // size, so the engine never writes past the blanks whatever the call form.
    const std::string sized = std::string(command) + "n";
    if (link.buffers(link.context, sized.c_str(), buffer, second, static_cast<int32_t>(TIME_BUFFER_LENGTH)) == 0) {
        buffer.assign(TIME_BUFFER_LENGTH, ' ');   // an engine without it: "hh:mm:ss"
        link.buffers(link.context, command, buffer, second, 0);
    }
    const std::size_t end = buffer.find('\0');
    if (end != std::string::npos && end > TIME_TEXT_LENGTH)
        return buffer.substr(0, end);
    std::string text = buffer.substr(0, TIME_TEXT_LENGTH);   // as it came back, the engine's zero included
    text.resize(TIME_TEXT_LENGTH, ' ');
    return text;
}

int32_t engine_device_count(const engine_link &link)
{
    return engine_query(link, "getnumdevices");
}

std::string engine_no_device_reason(const engine_link &link)
{
    // Blanks, as for the times: the call forms pass a buffer as far as its first zero.
    std::string buffer(REASON_BUFFER_LENGTH, ' ');
    std::string second = engine_filler::SECOND;
    link.buffers(link.context, "getnodevicetext", buffer, second, static_cast<int32_t>(REASON_BUFFER_LENGTH));
    const std::size_t end = buffer.find('\0');
    return end == std::string::npos ? std::string() : buffer.substr(0, end);
}

void engine_set_start_mode(const engine_link &link, control_request mode)
{
    engine_value(link, "setcontrolplayer", mode);
}

std::string run_operand(const std::string &input)
{
    return input.starts_with('-') ? "./" + input : input;
}

int32_t engine_start_run(const engine_link &link, const run_words &words)
{
    if (words.more.size() + 1 > RUN_MAX_WORDS)
        return 0;
    const auto word = [&words](std::size_t index, const char *filler) {
        return index < words.more.size() ? words.more[index].c_str() : filler;
    };
    const std::string operand = run_operand(words.input);
    // The staging's answers are not asked: a refused word clears its slot, and the run then
    // reports the missing input through its outcome, as any other bad name.
    link.strings(link.context, "test1", operand.c_str(), word(0, engine_filler::SECOND), word(1, engine_filler::THIRD));
    link.strings(link.context, "test2", word(2, engine_filler::FOURTH), engine_filler::STAGE2_SECOND,
                 engine_filler::STAGE2_THIRD);
    const int words_in_run = 1 + static_cast<int>(words.more.size());
    if (engine_value(link, "test3", run_word_count(words_in_run)) == 0)
        return 0;
    // Asked at once, on the thread that started the run: no other start of this host can
    // come between.
    return engine_query(link, "runid");
}

int32_t engine_queue_file(const engine_link &link, const std::string &file)
{
    return link.strings(link.context, "queuefile", file.c_str(), engine_filler::SECOND, engine_filler::THIRD);
}

bool engine_wait_idle(const engine_link &link, std::chrono::milliseconds limit, const std::function<bool()> &between)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (engine_query(link, "bstatus") != 0) {
        if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!between())
            return false;
    }
    return true;
}

// Between two asks it waits on the latest run's end, which wakes it as the run ends.
bool engine_stop_and_wait(const engine_link &link, std::chrono::milliseconds limit, std::chrono::milliseconds step)
{
    engine_query(link, "bclose");
    return engine_wait_idle(link, limit, [&link, step] {
        engine_wait_run(link, engine_query(link, "runid"), RUN_GOAL_END, step);
        return true;
    });
}

bool engine_wait_run(const engine_link &link, int32_t id, run_goal goal, std::chrono::milliseconds limit)
{
    const auto wait_ms = static_cast<int32_t>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT32_MAX));
    return link.values(link.context, "runwait", id, wait_ms, goal) != 0;
}

int32_t engine_run_outcome(const engine_link &link, int32_t id)
{
    return engine_value(link, "runoutcome", id);
}

int32_t engine_run_errno(const engine_link &link)
{
    return engine_query(link, "bresulterrno");
}

int32_t engine_run_written_ms(const engine_link &link)
{
    return engine_query(link, "bresultms");
}

int32_t engine_set_volume(const engine_link &link, int32_t percent)
{
    return engine_value(link, "setvolume", percent);
}

int32_t engine_volume(const engine_link &link)
{
    return engine_query(link, "getvolume");
}

bool engine_set_mute(const engine_link &link, bool muted)
{
    return engine_value(link, "setmute", muted ? 1 : 0) != 0;
}

bool engine_muted(const engine_link &link)
{
    return engine_query(link, "getmute") != 0;
}
