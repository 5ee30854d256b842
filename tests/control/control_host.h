// tests/control/control_host.h
// What a host of the control sees, for the control's tests: the events of each control in the
// order they came, the host-services requests (message boxes, URLs), and a message pump with
// a time limit. The tests run under a QApplication made by qt_test_main.cpp.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <gtest/gtest.h>

#include "control/doviv3.h"
#include "tests/support/engine_library.h"
#include "tests/support/layer1_gen.h"
#include "tests/support/sound_monitor.h"

// One event as the host received it: "Finished", or "ErrorCode <number> <description>".
struct event_log {
    std::vector<QString> events;
    std::vector<std::chrono::steady_clock::time_point> times;

    // Records every event of control; hooks run after the recording, inside the event.
    explicit event_log(DOVIV3 &control)
    {
        QObject::connect(&control, &DOVIV3::Finished, &control, [this] {
            record(QStringLiteral("Finished"));
            if (on_finished)
                on_finished();
        });
        QObject::connect(&control, &DOVIV3::ErrorCode, &control, [this](qint32 &number, QString &description) {
            record(QStringLiteral("ErrorCode %1 %2").arg(number).arg(description));
            if (on_error)
                on_error(number, description);
        });
    }

    std::function<void()> on_finished;
    std::function<void(qint32 &, QString &)> on_error;

    void clear()
    {
        events.clear();
        times.clear();
    }

    long count(const QString &event) const { return std::count(events.begin(), events.end(), event); }
    long finished() const { return count(QStringLiteral("Finished")); }

private:
    void record(const QString &event)
    {
        events.push_back(event);
        times.push_back(std::chrono::steady_clock::now());
    }
};

// Puts recorders in place of the desktop services and puts the real ones back at the end, so
// no test waits for a person to click a message box.
struct host_services_recorder {
    struct url_request {
        QString url;
        QWidget *owner;
    };
    std::vector<QString> messages;
    std::vector<url_request> urls;
    DOVIV3HostServices saved = DOVIV3::HostServices();

    host_services_recorder()
    {
        DOVIV3::HostServices().message_box = [this](const QString &, const QString &text) { messages.push_back(text); };
        DOVIV3::HostServices().open_url = [this](const QString &url, QWidget *owner) { urls.push_back({url, owner}); };
    }
    ~host_services_recorder() { DOVIV3::HostServices() = saved; }
};

// A test of the control that plays on the test sound server: skipped without one, and failed
// when the bridge showed a message box instead of raising its events.
struct control_sound_test : testing::Test {
    host_services_recorder host;
    scratch_dir dir;

    void SetUp() override
    {
        if (!sound_server_available())
            GTEST_SKIP() << "no test sound server (the test script starts one)";
    }
    void TearDown() override { EXPECT_TRUE(host.messages.empty()) << "the bridge showed a message box"; }

    // A Layer I stream at 48 kHz, the sink's rate: 125 frames a second, all of one size (no
    // padding, so its length from its bytes is exact), tones loud enough to hear at once.
    QString layer1_file(const std::string &name, double seconds, layer1_mode mode = layer1_mode::stereo)
    {
        layer1_params params;
        params.frames = static_cast<unsigned>(seconds * 48000 / 384);
        params.mode = mode;
        write_file(dir.file(name), layer1_make_stream(params));
        return QString::fromStdString(dir.file(name));
    }
};

// Runs the host's event loop (timers, ticks) until done answers true or the time is up;
// answers done's last answer.
inline bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds time)
{
    pump_until([] { return false; }, time);
}

// Clicks "Exit" on the About box once the control has shown it, after inspect has looked at
// it. Call before the About that shows it: the box is modal and About returns only when it
// is closed. The watch ends with the owner (the test's control) if no box came.
void close_about_box_soon(QObject &owner, const std::function<void(QDialog &box)> &inspect = {});

// Readable failure messages for Qt values.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << (value.isValid() ? value.typeName() : "Empty") << ' ';
    PrintTo(value.toString(), out);
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
