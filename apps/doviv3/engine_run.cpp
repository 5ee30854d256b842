// apps/doviv3/engine_run.cpp
// The terminal program's side of the engine client: its strings as names, its waits by sleep.
#include "apps/doviv3/engine_run.h"

#include <chrono>

#include "apps/doviv3/console.h"
#include "bridge/dll_interface2.h"
#include "bridge/engine_client.h"
#include "bridge/file_names.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 20ms;
constexpr auto STOP_WAIT_LIMIT = 5s;

const engine_link &engine()
{
    static const engine_link link = bridge_engine_link();
    return link;
}

std::string bytes_of(const QString &text) { return encode_file_name(text).toStdString(); }

}   // namespace

qint32 engine_command(const QString &command)
{
    return engine_query(engine(), bytes_of(command).c_str());
}

bool engine_busy()
{
    return engine_command(QStringLiteral("bstatus")) != 0;
}

bool engine_stop()
{
    LoadEngine(false);
    return engine_stop_and_wait(engine(), STOP_WAIT_LIMIT, POLL_STEP);
}

bool engine_start_run(const QString &input, const QString &output, const QStringList &options, bool paused)
{
    if (!engine_stop()) {
        print_error(QStringLiteral("the engine is busy"));
        return false;
    }
    engine_set_start_mode(engine(), paused ? CONTROL_PAUSE : CONTROL_RUN);
    // The output follows "-o" in the same word, which the engine takes whole: it needs no
    // guard against a leading "-".
    run_words words{bytes_of(input), {bytes_of(QStringLiteral("-o") + output)}};
    for (const QString &option : options)
        words.more.push_back(bytes_of(option));
    if (engine_start_run(engine(), words) == 0) {
        print_error(QStringLiteral("%1: the engine refused to start").arg(input));
        return false;
    }
    return true;
}
