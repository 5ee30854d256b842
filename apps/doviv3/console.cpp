// apps/doviv3/console.cpp
#include "apps/doviv3/console.h"

#include "apps/doviv3/play_keys.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCommandLineParser>

#include "apps/doviv3/engine_log.h"
#include "control/doviv3_file_names.h"

void write_text(std::FILE *stream, const QString &text)
{
    std::fputs(encode_file_name(text).constData(), stream);   // a name's own bytes, as the file system holds them
    std::fflush(stream);
}

std::FILE *error_stream()
{
    return engine_log_console();
}

void print_error(const QString &message)
{
    write_text(error_stream(), QStringLiteral("doviv3: %1\n").arg(message));
}

QString usage_text()
{
    // The key list comes from play_keys_text, indented by the spaces passed here so it sits under
    // "keys:". The rest of the usage is fixed text.
    return QStringLiteral(
               "usage: doviv3 play [--device N] [--gap] [-v] FILE...   (or doviv3 FILE...)\n"
               "           plays the files one after another without a gap (\"-\" is standard input);\n"
               "           keys:\n") +
           play_keys_text(QStringLiteral("             ")) +
           QStringLiteral(
        "       doviv3 devices\n"
        "           lists the audio devices as \"N: name\"\n"
        "       doviv3 info FILE\n"
        "           prints the layer, bitrate, sample rate, stereo mode, audio size and length of FILE\n"
        "       doviv3 convert [ENGINE-OPTIONS] IN OUT\n"
        "           converts IN to OUT; OUT's type comes from its extension or a \"type:\" prefix\n"
        "           (wav, aiff, snd, au, raw, pcm, cdda, null; snd and au are always 8-bit \u00b5-law);\n"
        "           engine options such as -d, -b 24; gapless (LAME delay and padding left out)\n"
        "           unless --no-gapless is given\n"
        "       doviv3 convert [ENGINE-OPTIONS] [-j N] --to DIR FILE...\n"
        "           converts each FILE to DIR/<name>.wav, N at once (default: one per core)\n"
        "       doviv3 COMMAND --help | doviv3 --help | --version\n");
}

int usage_error(const QString &message)
{
    print_error(message);
    write_text(error_stream(), usage_text());
    return EXIT_USAGE;
}

int parse_command_line(QCommandLineParser &parser, const command_help &help, const QStringList &words)
{
    // Compacted short options mean "-vd" is read as -v and -d, so a single dash never starts a
    // long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help."));
    parser.addOption(help_option);
    // The first word is taken for the program's name.
    if (!parser.parse(QStringList{QStringLiteral("doviv3")} + words))
        return command_usage_error(help, parser.errorText());
    // section(QLatin1Char('\n'), 1) keeps the parser's help from its second line to the end, which
    // is the option list.
    if (parser.isSet(help_option)) {
        // The parser's own help begins with a usage line of the program's name; ours names
        // the command, and the options follow.
        write_text(stdout, help.synopsis + help.description + parser.helpText().section(QLatin1Char('\n'), 1));
        return EXIT_OK;
    }
    // -1 matches none of the exit codes, so the caller can tell "go on" apart from a finished
    // command.
    return -1;
}

int command_usage_error(const command_help &help, const QString &message)
{
    print_error(message);
    // help.name is a plain C string, taken as Latin-1 for the hint that points to the command's
    // own help.
    write_text(error_stream(), help.synopsis +
                                   QStringLiteral("Try \"doviv3 %1 --help\" for more.\n").arg(QLatin1String(help.name)));
    return EXIT_USAGE;
}

bool is_terminal(std::FILE *stream)
{
    // isatty answers 1 only for a terminal; a pipe or a file gives 0.
    return isatty(fileno(stream)) == 1;
}

int terminal_columns(std::FILE *stream)
{
    winsize size{};
    // The ioctl fails when the stream is a pipe or a file, and a terminal may report 0 columns;
    // both cases fall back to 80.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString progress_bar(int percent, int width)
{
    // Integer division rounds down, so 45% of 30 cells is 1350/100 = 13 '#' and 17 '-', and 99%
    // gives 29, so only 100 fills the bar. The clamp keeps width - filled between 0 and width.
    const int filled = std::clamp(percent, 0, 100) * width / 100;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-')) +
           QLatin1Char(']');
}
