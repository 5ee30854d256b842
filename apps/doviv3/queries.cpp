// apps/doviv3/queries.cpp
#include "apps/doviv3/queries.h"

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "apps/doviv3/console.h"
#include "control/doviv3.h"

namespace {

using namespace std::chrono_literals;

constexpr auto OPEN_WAIT_LIMIT = 3s;

// Runs the event loop until done answers true or the limit passes; answers done's answer.
bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void print_info(DOVIV3 &control, const QString &file)
{
    const QString text = QStringLiteral("file: %1\n"
                                        "layer: %2\n"
                                        "bitrate: %3 kbps\n"
                                        "vbr: %4\n"
                                        "sample rate: %5 Hz\n"
                                        "stereo mode: %6\n"
                                        "length: %7 bytes\n"
                                        "length time: %8 (%9 ms)\n"
                                        "seconds: %10\n")
                             .arg(file, control.GetMP3Layer())
                             .arg(control.GetBitrate())
                             .arg(control.IsVBR() ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(control.GetSampleRate())
                             .arg(control.GetStereoMode())
                             .arg(control.GetLength())
                             .arg(control.GetTimeMP3String().trimmed())
                             .arg(control.GetMP3LengthTime())
                             .arg(control.GetMP3LengthSeconds());
    write_text(stdout, text);
}

}   // namespace

int run_info(const QString &file)
{
    DOVIV3 control;
    bool failed = false;
    QObject::connect(&control, &DOVIV3::ErrorCode, &control, [&](qint32 &, QString &description) {
        print_error(QStringLiteral("%1: %2").arg(file, description.trimmed()));
        failed = true;
    });
    control.OpenMP3(file);
    if (failed)
        return EXIT_FAILED;
    const bool opened = pump_until([&] { return control.GetStatusMP3() && control.GetBitrate() != 0; },
                                   OPEN_WAIT_LIMIT);
    if (opened)
        print_info(control, file);
    else
        print_error(QStringLiteral("%1: could not be opened").arg(file));
    control.CloseMP3();
    return opened ? EXIT_OK : EXIT_FAILED;
}

int run_devices()
{
    DOVIV3 control;
    const qint32 count = control.GetNumberofWaveOutDevices();
    if (count <= 0) {
        print_error(QStringLiteral("no audio device"));
        return EXIT_FAILED;
    }
    for (qint32 device = 0; device < count; ++device)
        write_text(stdout, QStringLiteral("%1: %2\n").arg(device).arg(control.GetWaveOutDevicesName(device)));
    return EXIT_OK;
}
