// apps/doviv3/main.cpp
// doviv3: plays, inspects and converts MP3 files from a terminal. Playing goes through the
// DOVIV3 control's methods and events only; converting uses the engine's conversion form
// through the bridge.
#include <QApplication>
#include <QStringList>

#include "apps/doviv3/console.h"
#include "apps/doviv3/converter.h"
#include "apps/doviv3/player.h"
#include "apps/doviv3/queries.h"
#include "apps/doviv3/terminal_mode.h"
#include "bridge/host_services.h"
#include "resources/version_record.h"

namespace {

// No desktop to show on: Qt's offscreen platform, chosen before the application exists.
void choose_platform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void print_version()
{
    write_text(stdout, QStringLiteral("%1\nFileVersion: %2\nFileDescription: %3\nInternalName: %4\n")
                           .arg(QString::fromLatin1(control_version.ProductName),
                                QString::fromLatin1(control_version.FileVersion),
                                QString::fromLatin1(control_version.FileDescription).trimmed(),
                                QString::fromLatin1(control_version.InternalName)));
}

// The control's message boxes (the engine failing to load) become error lines: nobody is
// there to click them.
void report_messages_on_stderr()
{
    control_host_services().message_box = [](const QString &, const QString &text) { print_error(text); };
}

// Applies --device N, when given. Answers false after printing why N is not usable.
bool choose_device(DOVIV3 &control, const QString &word, qint32 count)
{
    bool number = false;
    const int device = word.toInt(&number);
    if (!number || device < 0 || device >= count) {
        print_error(QStringLiteral("--device needs a device number from 0 to %1, not \"%2\"").arg(count - 1).arg(word));
        return false;
    }
    control.SetWaveOutDevice(device);
    return true;
}

int run_play(QApplication &app, QStringList args)
{
    QString device;
    if (!args.isEmpty() && args.first() == QLatin1String("--device")) {
        if (args.size() < 2)
            return usage_error(QStringLiteral("--device needs a number"));
        device = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage_error(QStringLiteral("play needs at least one file"));

    const bool keys = is_terminal(stdin);
    Player player(args, keys, is_terminal(stdout));
    const qint32 count = player.control().GetNumberofWaveOutDevices();
    if (count <= 0) {
        print_error(QStringLiteral("no audio device"));
        return EXIT_FAILED;
    }
    if (!device.isNull() && !choose_device(player.control(), device, count))
        return EXIT_FAILED;

    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::caught, &player, [&player](int number) { player.stop(128 + number); });
    QObject::connect(&player, &Player::done, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    const RawTerminal raw;   // only when standard input is a terminal
    player.start();
    return app.exec();
}

int run_command(QApplication &app, const QString &command, const QStringList &args)
{
    if (command == QLatin1String("play"))
        return run_play(app, args);
    if (command == QLatin1String("convert"))
        return run_convert(args);
    if (command == QLatin1String("info")) {
        if (args.size() != 1)
            return usage_error(QStringLiteral("info takes one file"));
        return run_info(args.first());
    }
    if (command == QLatin1String("devices")) {
        if (!args.isEmpty())
            return usage_error(QStringLiteral("devices takes no arguments"));
        return run_devices();
    }
    return usage_error(QStringLiteral("unknown command \"%1\"").arg(command));
}

}   // namespace

int main(int argc, char *argv[])
{
    choose_platform();
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage_error(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        write_text(stdout, usage_text());
        return EXIT_OK;
    }
    if (command == QLatin1String("--version")) {
        print_version();
        return EXIT_OK;
    }
    report_messages_on_stderr();
    return run_command(app, command, args);
}
