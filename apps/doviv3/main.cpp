// apps/doviv3/main.cpp
// doviv3: plays, inspects and converts MP3 files from a terminal. Playing goes through the
// DOVIV3 control's methods and events only; converting uses the engine's conversion form
// through the bridge.
#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "apps/common/failure_text.h"
#include "apps/common/quiet_messages.h"
#include "apps/doviv3/console.h"
#include "apps/doviv3/converter.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/play_keys.h"
#include "apps/doviv3/player.h"
#include "apps/doviv3/queries.h"
#include "apps/doviv3/terminal_mode.h"
#include "control/doviv3.h"
#include "resources/version_record.h"

namespace {

// A standard stream closed by the caller ("2>&-") would be taken by the next file opened, and
// the lines meant for it written into that file (an output, a pipe to a batch's process).
void keep_standard_streams_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing >= 0 && nothing != fd) {
            dup2(nothing, fd);
            close(nothing);
        }
    }
}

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
    DOVIV3::HostServices().message_box = [](const QString &, const QString &text) { print_error(text); };
}

command_help play_help()
{
    return {"play", QStringLiteral("usage: doviv3 play [--device N] [--gap] [-v] FILE...\n"),
            QStringLiteral("Plays the files one after another without a gap, each from the sample after the\n"
                           "last of the one before (--gap: a short pause between them instead), with a\n"
                           "status line on a terminal; \"-\" is standard input. \"doviv3 FILE...\" does the\n"
                           "same.\nKeys:\n") +
                play_keys_text(QStringLiteral("  "))};
}

// "-" is standard input, which the control opens by a name of its own.
bool standard_input_names(QStringList &files)
{
    bool any = false;
    for (QString &file : files) {
        if (file == QLatin1String("-")) {
            file = QStringLiteral("/dev/stdin");
            any = true;
        }
    }
    return any;
}

// The device number of --device: usable as given, or a usage error.
bool device_number(const QString &word, int &device)
{
    bool number = false;
    device = word.toInt(&number);
    return number && device >= 0;
}

int run_play(QApplication &app, const QStringList &words)
{
    const command_help help = play_help();
    QCommandLineParser parser;
    const QCommandLineOption device_option(QStringLiteral("device"),
                                           QStringLiteral("Play on audio device N (see \"doviv3 devices\")."),
                                           QStringLiteral("N"));
    const QCommandLineOption verbose_option(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                            QStringLiteral("Show the engine's own lines above the status line."));
    const QCommandLineOption gap_option(QStringLiteral("gap"),
                                        QStringLiteral("Leave a short pause between the files: each is opened once the one "
                                                       "before has ended, instead of following it without a gap."));
    parser.addOption(device_option);
    parser.addOption(gap_option);
    parser.addOption(verbose_option);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("MPEG audio files."), QStringLiteral("FILE..."));
    if (const int code = parse_command_line(parser, help, words); code >= 0)
        return code;
    int device = -1;
    if (parser.isSet(device_option) && !device_number(parser.value(device_option), device))
        return command_usage_error(help, QStringLiteral("--device needs a device number, not \"%1\"")
                                                  .arg(parser.value(device_option)));
    QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return command_usage_error(help, QStringLiteral("play needs at least one file"));
    if (standard_input_names(files) && is_terminal(stdin))
        return command_usage_error(help, QStringLiteral("\"-\" plays standard input, which is the terminal here: "
                                                        "give it a file, as in \"doviv3 play - < song.mp3\""));

    // The engine's lines are read from the start: the device's libraries write theirs at open.
    const engine_log_capture capture;
    const bool keys = is_terminal(stdin);
    Player player(files, keys, is_terminal(stdout), parser.isSet(verbose_option), !parser.isSet(gap_option));
    const qint32 count = count_audio_devices();
    if (count < 0)
        return EXIT_FAILED;
    if (device >= count) {
        print_error(QStringLiteral("--device needs a device number from 0 to %1, not %2").arg(count - 1).arg(device));
        return EXIT_FAILED;
    }
    if (device >= 0)
        player.control().SetWaveOutDevice(device);

    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::caught, &player, [&player](int number) { player.stop(128 + number); });
    QObject::connect(&player, &Player::done, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    const RawTerminal raw;   // only when standard input is a terminal
    player.start();
    return app.exec();
}

// A first word that is no command, but an option of play or a file, plays, as a player
// given files does. A word like none of them is a mistyped command.
bool plays_files(const QString &word)
{
    return word.startsWith(QLatin1Char('-')) || word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('.')) ||
           QFileInfo::exists(word);
}

// Only playing shows the control, a widget, which needs a GUI application and with it a
// platform plugin. The other commands show no window: a core application serves their event
// loop and signal watcher, at a fraction of the start-up.
bool shows_window(const QString &command)
{
    if (command == QLatin1String("play"))
        return true;
    if (command == QLatin1String("convert") || command == QLatin1String("info") || command == QLatin1String("devices"))
        return false;
    return plays_files(command);
}

int dispatch_command(const QString &command, const QStringList &words)
{
    if (command == QLatin1String("convert"))
        return run_convert(words);
    if (command == QLatin1String("info"))
        return run_info(words);
    if (command == QLatin1String("devices"))
        return run_devices(words);
    return usage_error(QStringLiteral("unknown command \"%1\"").arg(command));
}

int play_command(QApplication &app, const QString &command, const QStringList &words)
{
    if (command == QLatin1String("play"))
        return run_play(app, words);
    return run_play(app, QStringList{command} + words);
}

// The one place where a failure thrown by the control or the bridge (the engine's folder
// cannot be made: 70; the engine cannot be put in place: 5001) ends a command: one error line
// and exit code 1. Inside the event loop of "play", the player catches them itself.
int run_command(int &argc, char **argv, const QString &command, const QStringList &words)
{
    try {
        if (shows_window(command)) {
            choose_platform();
            QApplication app(argc, argv);
            return play_command(app, command, words);
        }
        const QCoreApplication app(argc, argv);
        return dispatch_command(command, words);
    } catch (const std::exception &error) {
        print_error(failure_text(error));
    } catch (...) {
        print_error(QStringLiteral("unexpected error"));
    }
    return EXIT_FAILED;
}

}   // namespace

int main(int argc, char *argv[])
{
    keep_standard_streams_open();
    drop_runtime_folder_notice();
    // The words as the file system's bytes, so a name that is not UTF-8 still names its file.
    QStringList args = decode_arguments(argc, argv);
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
    return run_command(argc, argv, command, args);
}
