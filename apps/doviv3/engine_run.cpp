// apps/doviv3/engine_run.cpp
#include "apps/doviv3/engine_run.h"

#include <chrono>
#include <thread>

#include <QDeadlineTimer>

#include "apps/doviv3/console.h"
#include "bridge/dll_interface2.h"

namespace {

using namespace std::chrono_literals;

constexpr auto POLL_STEP = 20ms;
constexpr auto STOP_WAIT_LIMIT = 5s;
constexpr qint32 CONTROL_RUN = 0;
constexpr qint32 CONTROL_PAUSE = 1;

// The engine reads its run as a command line: a relative name that begins with "-" would be
// taken for its options, so it goes as "./-name", as the control passes it. (The output needs
// nothing of the kind: it follows "-o" in the same word, which the engine takes whole.)
QString operand_of(const QString &name)
{
    return name.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + name : name;
}

}   // namespace

qint32 engine_command(const QString &command)
{
    return CallEngineStrings(command, QStringLiteral("test"), QStringLiteral("argumento--1"),
                             QStringLiteral("argumento--2"));
}

bool engine_busy()
{
    return engine_command(QStringLiteral("bstatus")) != 0;
}

bool engine_stop()
{
    LoadEngine(false);
    engine_command(QStringLiteral("bclose"));
    const QDeadlineTimer deadline(STOP_WAIT_LIMIT);
    while (engine_busy()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}

bool engine_start_run(const QString &input, const QString &output, const QStringList &options, bool paused)
{
    if (!engine_stop()) {
        print_error(QStringLiteral("the engine is busy"));
        return false;
    }
    CallEngineValues(QStringLiteral("setcontrolplayer"), paused ? CONTROL_PAUSE : CONTROL_RUN, 0, 0);
    CallEngineStrings(QStringLiteral("test1"), operand_of(input), QStringLiteral("-o") + output,
                      options.value(0, QStringLiteral("argumento--2")));
    CallEngineStrings(QStringLiteral("test2"), options.value(1, QStringLiteral("argumento--3")),
                      QStringLiteral("no1"), QStringLiteral("no2"));
    if (CallEngineValues(QStringLiteral("test3"), 3 + static_cast<qint32>(options.size()), 0, 0) == 0) {
        print_error(QStringLiteral("%1: the engine refused to start").arg(input));
        return false;
    }
    return true;
}
