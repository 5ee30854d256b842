// apps/doviv3/engine_options.cpp
#include "apps/doviv3/engine_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "engine/api/option_values.h"

namespace {

enum class value_kind {
    none,
    bits,        // a bit depth the writers make: 8, 16, 20, 24 or 32
    decibels,    // -175 to +18
    start,       // a time, negative for silence first
    duration,    // a positive time
};

struct engine_option {
    const char *short_name;   // "" for a long name only
    const char *long_name;
    value_kind value;
    const char *label;        // the value's name in the engine's messages; "" for a flag
    const char *description;
};

// The engine's options that change what a conversion writes. Output, list and transport
// options (-o, -z, -r, --tty-control) have no meaning here.
const engine_option conversion_options[] = {
    {"d", "no-dither", value_kind::none, "", "Round samples instead of dithering them."},
    {"b", "bit-depth", value_kind::bits, "bit depth", "Bits per sample: 8, 16, 20, 24 or 32."},
    {"a", "attenuate", value_kind::decibels, "decibel", "Change the volume by DECIBELS (-175 to +18)."},
    {"", "amplify", value_kind::decibels, "decibel", "The same as --attenuate."},
    {"1", "left", value_kind::none, "", "Keep only the left channel."},
    {"2", "right", value_kind::none, "", "Keep only the right channel."},
    {"m", "mono", value_kind::none, "", "Mix both channels into one."},
    {"S", "stereo", value_kind::none, "", "Always write two channels."},
    {"s", "start", value_kind::start, "start time", "Begin at TIME; a negative TIME writes silence first."},
    {"t", "time", value_kind::duration, "playing time", "Convert DURATION only."},
    {"i", "ignore-crc", value_kind::none, "", "Keep frames whose CRC check fails."},
    {"", "downsample", value_kind::none, "", "Halve the sample rate."},
    {"", "fade-in", value_kind::duration, "fade-in time", "Fade in over DURATION."},
    {"q", "quiet", value_kind::none, "", "The engine reports only warnings and errors."},
    {"Q", "very-quiet", value_kind::none, "", "The engine reports nothing."},
};

const char *value_name(value_kind kind)
{
    switch (kind) {
    case value_kind::bits: return "BITS";
    case value_kind::decibels: return "DECIBELS";
    case value_kind::start: return "TIME";
    case value_kind::duration: return "DURATION";
    case value_kind::none: break;
    }
    return "";
}

QStringList names_of(const engine_option &option)
{
    QStringList names;
    if (*option.short_name != '\0')
        names.append(QString::fromLatin1(option.short_name));
    names.append(QString::fromLatin1(option.long_name));
    return names;
}

QString bits_error(const QByteArray &text)
{
    int bits = 0;
    if (count_parse(text.constData(), bits) && (bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32))
        return {};
    return QStringLiteral("invalid bit depth \"%1\": 8, 16, 20, 24 or 32").arg(QString::fromLocal8Bit(text));
}

QString decibels_error(const QByteArray &text)
{
    double decibels = 0;
    if (!decibel_parse(text.constData(), decibels))
        return QStringLiteral("invalid decibel specification \"%1\"").arg(QString::fromLocal8Bit(text));
    if (decibels < DECIBEL_MIN || decibels > DECIBEL_MAX)
        return QStringLiteral("decibel value must be in the range %1 to +%2").arg(DECIBEL_MIN).arg(DECIBEL_MAX);
    return {};
}

QString time_error(const engine_option &option, const QByteArray &text)
{
    const QLatin1String label(option.label);
    mad_timer_t time = mad_timer_zero;
    if (time_parse(time, text.constData()) == -1)
        return QStringLiteral("invalid %1 specification \"%2\"").arg(label, QString::fromLocal8Bit(text));
    if (option.value == value_kind::duration && mad_timer_sign(time) <= 0)
        return QStringLiteral("%1 must be positive").arg(label);
    return {};
}

// The engine's own texts for unusable values, so a user reads the same words either way.
QString value_error(const engine_option &option, const QString &value)
{
    const QByteArray text = value.toLocal8Bit();
    switch (option.value) {
    case value_kind::bits: return bits_error(text);
    case value_kind::decibels: return decibels_error(text);
    case value_kind::start:
    case value_kind::duration: return time_error(option, text);
    case value_kind::none: break;
    }
    return {};
}

// An option as a user gives it: its short name when it has one, with its value: "-b 24",
// "--attenuate -3", "--downsample".
QString user_name(const engine_option &option, const QString &value)
{
    QString name = *option.short_name != '\0' ? QStringLiteral("-") + QLatin1String(option.short_name)
                                              : QStringLiteral("--") + QLatin1String(option.long_name);
    if (option.value != value_kind::none)
        name += QLatin1Char(' ') + value;
    return name;
}

// "a, b and c".
QString listed(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.constLast();
}

}   // namespace

QList<QCommandLineOption> engine_option_declarations()
{
    QList<QCommandLineOption> declarations;
    for (const engine_option &option : conversion_options) {
        declarations.append(QCommandLineOption(names_of(option), QString::fromLatin1(option.description),
                                               QString::fromLatin1(value_name(option.value))));
    }
    return declarations;
}

bool engine_options_pack(const QCommandLineParser &parser, bool gapless, QStringList &engine_words, QString &error)
{
    QString flags;              // short flags, clustered: "dmq"
    if (gapless)
        flags += QLatin1Char('g');

    QString rider;              // one short option with its value, closing the cluster: "b24"
    QStringList own_words;      // the others, a word each: "--downsample", "--start=1:30"
    QStringList taking;         // the rider's and the others' options, as the user names them
    for (const engine_option &option : conversion_options) {
        const QString name = QString::fromLatin1(option.long_name);
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (option.value != value_kind::none && !(error = value_error(option, value)).isEmpty())
            return false;
        const QString short_name = QString::fromLatin1(option.short_name);
        if (short_name.isEmpty() || option.value != value_kind::none)
            taking.append(user_name(option, value));
        if (!short_name.isEmpty() && option.value == value_kind::none)
            flags += short_name;
        else if (!short_name.isEmpty() && rider.isEmpty())
            rider = short_name + value;
        else if (option.value == value_kind::none)
            own_words.append(QStringLiteral("--") + name);
        else
            own_words.append(QStringLiteral("--%1=%2").arg(name, value));
    }
    // Both channels of a dual-channel file, as other converters write them, unless a
    // channel (or a mix) was asked for; the engine alone keeps the first. The flag joins a
    // word the options use anyway, or takes one that is free.
    const bool channel_asked = parser.isSet(QStringLiteral("left")) || parser.isSet(QStringLiteral("right")) ||
                               parser.isSet(QStringLiteral("mono")) || parser.isSet(QStringLiteral("stereo"));
    const bool cluster = !flags.isEmpty() || !rider.isEmpty();
    if (!channel_asked && (cluster || own_words.size() < ENGINE_OPTION_SLOTS))
        flags.prepend(QLatin1Char('D'));
    QStringList packed;
    if (!flags.isEmpty() || !rider.isEmpty())
        packed.append(QStringLiteral("-") + flags + rider);
    packed += own_words;
    if (packed.size() > ENGINE_OPTION_SLOTS) {
        // Each of these takes a word of the engine's, all the flags together one more: leaving
        // out any of them frees one.
        const qsizetype excess = packed.size() - ENGINE_OPTION_SLOTS;
        error = QStringLiteral("%1 do not all fit in one run: a run takes %2 of them at most; leave out %3")
                    .arg(listed(taking))
                    .arg(taking.size() - excess)
                    .arg(excess == 1 ? QStringLiteral("one") : QStringLiteral("%1 of them").arg(excess));
        // The gapless flag alone took a word of its own.
        if (gapless && flags == QLatin1String(channel_asked ? "g" : "Dg") && rider.isEmpty())
            error += QStringLiteral(", or give --no-gapless");
        return false;
    }
    engine_words = packed;
    return true;
}
