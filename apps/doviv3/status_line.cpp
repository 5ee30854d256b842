// apps/doviv3/status_line.cpp
#include "apps/doviv3/status_line.h"

#include "apps/doviv3/console.h"
#include "control/doviv3.h"

namespace {

constexpr int BAR_WIDTH = 16;

QString stream_text(DOVIV3 &control)
{
    QString text = QStringLiteral("%1 %2 kbps").arg(control.GetMP3Layer()).arg(control.GetBitrate());
    if (control.IsVBR())
        text += QStringLiteral(" VBR");
    return text + QStringLiteral(" %1 Hz %2").arg(control.GetSampleRate()).arg(control.GetStereoMode());
}

}   // namespace

QString status_text(DOVIV3 &control)
{
    const int percent = control.GetPercentPosition();
    QString text = progress_bar(percent, BAR_WIDTH) + QStringLiteral(" %1%").arg(percent, 3);
    if (control.IsPaused())
        text += QStringLiteral(" paused");
    text += QStringLiteral("  %1/%2  ").arg(control.GetTimePlayedString().trimmed(),
                                             control.GetTimeMP3String().trimmed());
    // Before the stream's figures, which a narrow terminal cuts first.
    text += control.GetMute() ? QStringLiteral("muted  ") : QStringLiteral("vol %1%  ").arg(control.GetVolume());
    return text + stream_text(control);
}
