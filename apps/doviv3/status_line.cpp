// apps/doviv3/status_line.cpp
#include "apps/doviv3/status_line.h"

#include <algorithm>

#include "apps/doviv3/console.h"
#include "control/doviv3.h"

namespace {

constexpr int BAR_WIDTH = 16;

QString layer_name(int layer)
{
    // Index 0 is left empty so the layer number indexes the table directly, for example layer 3
    // gives "III"; any layer outside 1 to 3 gives empty text.
    static const char *const names[] = {"", "I", "II", "III"};
    return layer >= 1 && layer <= 3 ? QString::fromLatin1(names[layer]) : QString();
}

QString stream_text(const DOVIV3State &state)
{
    QString text = QStringLiteral("%1 %2 kbps").arg(layer_name(state.layer())).arg(state.bitrate());
    if (state.vbr())
        text += QStringLiteral(" VBR");
    return text + QStringLiteral(" %1 Hz %2").arg(state.sampleRate()).arg(state.channelMode());
}

// Whole percent of the length, 0 while the length is unknown.
int percent_of(qint64 position, qint64 duration)
{
    if (duration <= 0)
        return 0;
    // For example 1850 ms of 5000 ms gives 37; the clamp keeps a position before 0 or past the
    // length within 0 to 100.
    return static_cast<int>(std::clamp<qint64>(position * 100 / duration, 0, 100));
}

}   // namespace

QString clock_text(qint64 ms)
{
    // Negative times show as 00:00:00; for example 3723500 ms is 3723 s, which is "01:02:03".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString status_text(const DOVIV3State &state, bool ended)
{
    // The last position heard lies up to a tick before the end.
    const qint64 position = ended ? state.duration() : state.position();
    const int percent = percent_of(position, state.duration());
    // The percentage is padded to three characters, for example " 37%", so the bar and the times
    // keep their columns as it grows.
    QString text = progress_bar(percent, BAR_WIDTH) + QStringLiteral(" %1%").arg(percent, 3);
    if (state.playbackState() == DOVIV3State::PausedState)
        text += QStringLiteral(" paused");
    // Both times use the same position that the percentage used, so an ended file reads as its
    // full length.
    text += QStringLiteral("  %1/%2  ").arg(clock_text(position), clock_text(state.duration()));
    // Before the stream's figures, which a narrow terminal cuts first.
    text += state.muted() ? QStringLiteral("muted  ") : QStringLiteral("vol %1%  ").arg(state.volume());
    return text + stream_text(state);
}
