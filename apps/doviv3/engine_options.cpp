// apps/doviv3/engine_options.cpp
#include "apps/doviv3/engine_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "engine/shared/option_table.h"

namespace {

// The engine's options that change what a conversion writes, with what convert's help says of
// them; their names, values, rules and messages are the engine's (engine/shared/option_table.h).
// Output, list and transport options (-o, -z, -r, --tty-control) have no meaning here.
struct conversion_option {
    const char *long_name;
    const char *description;
};

const conversion_option conversion_options[] = {
    {"no-dither", "Round samples instead of dithering them."},
    {"bit-depth", "Bits per sample: 8, 16, 20, 24 or 32."},
    {"attenuate", "Change the volume by DECIBELS (-175 to +18)."},
    {"amplify", "The same as --attenuate."},
    {"left", "Keep only the left channel."},
    {"right", "Keep only the right channel."},
    {"mono", "Mix both channels into one."},
    {"stereo", "Always write two channels."},
    {"start", "Begin at TIME; a negative TIME writes silence first."},
    {"time", "Convert DURATION only."},
    {"ignore-crc", "Keep frames whose CRC check fails."},
    {"downsample", "Halve the sample rate."},
    {"fade-in", "Fade in over DURATION."},
    {"quiet", "The engine reports only warnings and errors."},
    {"very-quiet", "The engine reports nothing."},
};

const engine_option &engine_option_of(const conversion_option &option)
{
    return *engine_option_named(option.long_name);   // every name above is the engine's
}

QString short_name_of(const engine_option &option)
{
    return option.short_name != 0 ? QString(QLatin1Char(option.short_name)) : QString();
}

bool takes_value(const engine_option &option)
{
    return option.value != OPTION_VALUE_NONE;
}

QStringList names_of(const engine_option &option)
{
    QStringList names;
    if (option.short_name != 0)
        names.append(short_name_of(option));
    names.append(QString::fromLatin1(option.long_name));
    return names;
}

// The engine's own rule and text for an unusable value, so a user reads the same words either
// way; empty when the value is usable.
QString value_error(const engine_option &option, const QString &value)
{
    const QByteArray text = value.toLocal8Bit();
    option_value read{};
    char message[160];
    if (option_value_read(option, text.constData(), read, message, sizeof message))
        return {};
    return QString::fromLocal8Bit(message);
}

// An option as a user gives it: its short name when it has one, with its value: "-b 24",
// "--attenuate -3", "--downsample".
QString user_name(const engine_option &option, const QString &value)
{
    QString name = option.short_name != 0 ? QStringLiteral("-") + short_name_of(option)
                                          : QStringLiteral("--") + QLatin1String(option.long_name);
    if (takes_value(option))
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
    for (const conversion_option &option : conversion_options) {
        const engine_option &engine = engine_option_of(option);
        declarations.append(QCommandLineOption(names_of(engine), QString::fromLatin1(option.description),
                                               QString::fromLatin1(engine.value_name)));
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
    for (const conversion_option &conversion : conversion_options) {
        const engine_option &option = engine_option_of(conversion);
        const QString name = QString::fromLatin1(option.long_name);
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (takes_value(option) && !(error = value_error(option, value)).isEmpty())
            return false;
        const QString short_name = short_name_of(option);
        if (short_name.isEmpty() || takes_value(option))
            taking.append(user_name(option, value));
        if (!short_name.isEmpty() && !takes_value(option))
            flags += short_name;
        else if (!short_name.isEmpty() && rider.isEmpty())
            rider = short_name + value;
        else if (!takes_value(option))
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
