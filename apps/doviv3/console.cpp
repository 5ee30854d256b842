// apps/doviv3/console.cpp
#include "apps/doviv3/console.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

void write_text(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void print_error(const QString &message)
{
    write_text(stderr, QStringLiteral("doviv3: %1\n").arg(message));
}

QString usage_text()
{
    return QStringLiteral(
        "usage: doviv3 play [--device N] FILE...\n"
        "           plays the files one after another; keys: space pause/resume,\n"
        "           left/right seek 5 %, n next file, q quit\n"
        "       doviv3 devices\n"
        "           lists the audio devices as \"N: name\"\n"
        "       doviv3 info FILE\n"
        "           prints the layer, bitrate, sample rate, stereo mode and length of FILE\n"
        "       doviv3 convert IN OUT [ENGINE-OPTION [ENGINE-OPTION]]\n"
        "           converts IN to OUT; OUT's type comes from its extension or a \"type:\" prefix\n"
        "           (wav, aiff, snd, au, raw, pcm, cdda, null)\n"
        "       doviv3 convert --to DIR FILE...\n"
        "           converts each FILE to DIR/<name>.wav\n"
        "       doviv3 --help | --version\n");
}

int usage_error(const QString &message)
{
    print_error(message);
    write_text(stderr, usage_text());
    return EXIT_USAGE;
}

bool is_terminal(std::FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

int terminal_columns(std::FILE *stream)
{
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString progress_bar(int percent, int width)
{
    const int filled = std::clamp(percent, 0, 100) * width / 100;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-')) +
           QLatin1Char(']');
}
