// tests/control/open_checks_test.cpp
// Names that OpenMP3 and PlayMP3 refuse before the engine sees them: Finished, then
// ErrorCode, both from the next tick of the status timer, never inside the call; the timer
// rests again once they are raised. Nothing here plays.
#include <chrono>
#include <cstdio>

#include <QTimer>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "tests/support/thread_limit.h"

namespace {

using namespace std::chrono_literals;

const QString EMPTY_NAME = QStringLiteral("ErrorCode 3 The input file is empty ");
const QString INVALID_NAME = QStringLiteral("ErrorCode 5 The input file or path is invalid");

struct open_method {
    const char *name;
    QVariant (DOVIV3::*open)(const QString &);
};

const open_method open_methods[] = {
    {"OpenMP3", &DOVIV3::OpenMP3},
    {"PlayMP3", &DOVIV3::PlayMP3},
};

bool timer_running(DOVIV3 &control)
{
    auto *timer = control.findChild<QTimer *>();
    return timer != nullptr && timer->isActive();
}

}   // namespace

TEST(ControlOpenChecks, RefusedNamesRaiseFinishedThenErrorCode)
{
    scratch_dir dir;
    std::string folder = dir.path + "/" + std::string(120, 'f') + "/" + std::string(120, 'g');
    struct row {
        const char *name;
        QString file;
        QString error;
    };
    const row rows[] = {
        {"empty name", QString(), EMPTY_NAME},
        {"empty but not null", QStringLiteral(""), EMPTY_NAME},
        {"blanks only", QStringLiteral("   "), INVALID_NAME},
        {"a folder", QString::fromStdString(dir.path), INVALID_NAME},
        {"a missing file", QString::fromStdString(dir.file("missing.mp3")), INVALID_NAME},
        {"a file in a missing folder", QString::fromStdString(dir.file("none/missing.mp3")), INVALID_NAME},
        {"a missing file named in Chinese", QString::fromStdString(dir.path) + QStringLiteral("/声音文件.mp3"), INVALID_NAME},
        {"a missing file 300 characters long",
         QString::fromStdString(folder + "/" + std::string(300 - folder.size() - 5, 'h') + ".mp3"), INVALID_NAME},
    };
    ASSERT_EQ(rows[7].file.size(), 300);
    for (const open_method &method : open_methods) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(method.name) + ", " + r.name);
            host_services_recorder host;
            DOVIV3 control;
            event_log log(control);
            EXPECT_FALSE((control.*method.open)(r.file).isValid());
            EXPECT_TRUE(log.events.empty()) << "an event inside the call";
            EXPECT_TRUE(pump_until([&] { return log.events.size() >= 2 && !timer_running(control); }, 1s));
            pump_for(150ms);   // and nothing more
            EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("Finished"), r.error}));
            EXPECT_FALSE(timer_running(control)) << "the status timer polls with nothing to follow";
            EXPECT_TRUE(host.messages.empty());
        }
    }
}

// A host may call the control from inside its handlers, the refusing method included: a
// refusal made inside a handler comes at the tick after, never inside that handler.
TEST(ControlOpenChecks, HandlersMayCallTheControlAgain)
{
    host_services_recorder host;
    DOVIV3 control;
    event_log log(control);
    int nested = 0;
    QString name_seen;
    bool status_seen = true;
    log.on_finished = [&] { name_seen = control.ControlName(); };
    log.on_error = [&](qint32 &, QString &) {
        status_seen = control.GetStatusMP3();
        control.CloseMP3();
        if (nested++ == 0)
            control.PlayMP3(QString());   // refused again, inside the first refusal
    };
    control.OpenMP3(QString());
    EXPECT_TRUE(pump_until([&] { return log.events.size() >= 2; }, 1s));
    EXPECT_EQ(log.events.size(), 2u) << "the refusal made in the handler came inside it";
    EXPECT_TRUE(pump_until([&] { return log.events.size() >= 4 && !timer_running(control); }, 1s));
    pump_for(150ms);
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", EMPTY_NAME, "Finished", EMPTY_NAME}));
    EXPECT_EQ(name_seen, QStringLiteral("ZOR IR3 Eredur IDA 1.0.0"));
    EXPECT_FALSE(status_seen);
    EXPECT_FALSE(timer_running(control));
}

// A file the engine cannot start because no thread can be made for its run (the process's
// thread limit) ends like a refused name: Finished, then ErrorCode 255, at the next tick,
// never as a run that played. The limit is met in a child process as an unprivileged user
// (it does not hold for root).
TEST(ControlOpenChecks, RunWithoutAThreadEndsWithUnexpectedError)
{
    host_services_recorder host;
    DOVIV3 control;
    event_log log(control);
    control.GetStatusMP3();   // the engine loaded before the limit
    const QString file = QString::fromStdString(fixture_path("l3_mpeg2_22k_mono.mp3"));
    const std::vector<QString> expected{QStringLiteral("Finished"), QStringLiteral("ErrorCode 255 Unexpected error")};
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(10);   // a child that hangs ends, and the test fails, rather than waits forever
        forbid_threads_in_child();
        control.PlayMP3(file);
        pump_until([&] { return log.events.size() >= 2; }, 1s);
        pump_for(200ms);
        const bool heard = log.events == expected && !control.GetStatusMP3();
        for (const QString &event : log.events) {
            if (!heard)
                std::fprintf(stderr, "child heard: %s\n", qPrintable(event));
        }
        _exit(heard ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == NO_UNPRIVILEGED_USER)
        GTEST_SKIP() << "running as root and no user `nobody` to drop to";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
