// control/doviv3_state.cpp
// The state object's setters: each keeps a value and signals only a change, so a host hears
// of what changed and nothing else, however often the poller asks.
#include "control/doviv3.h"

#include <QPointer>

bool DOVIV3State::Stream::sameAs(const Stream &other) const
{
    return mpegVersion == other.mpegVersion && layer == other.layer && bitrate == other.bitrate &&
           vbr == other.vbr && sampleRate == other.sampleRate && channelMode == other.channelMode;
}

DOVIV3State::DOVIV3State(DOVIV3 *control) : QObject(control)
{
}

void DOVIV3State::setSource(const QString &source)
{
    if (Source == source)
        return;
    Source = source;
    emit sourceChanged(Source);
}

void DOVIV3State::setPlaybackState(PlaybackState state)
{
    if (Playback == state)
        return;
    Playback = state;
    emit playbackStateChanged(Playback);
}

void DOVIV3State::setMediaStatus(MediaStatus status)
{
    if (Status == status)
        return;
    Status = status;
    emit mediaStatusChanged(Status);
}

void DOVIV3State::setPosition(qint64 position)
{
    if (Position == position)
        return;
    Position = position;
    emit positionChanged(Position);
}

void DOVIV3State::setDuration(qint64 duration)
{
    if (Duration == duration)
        return;
    Duration = duration;
    emit durationChanged(Duration);
}

void DOVIV3State::setStream(const Stream &stream)
{
    if (StreamNow.sameAs(stream))
        return;
    StreamNow = stream;
    emit streamChanged();
}

// Two files with the same tags change nothing; a cover is compared by its pixels. Both are
// stored before either signal, so a handler of one reads the other's new value too; a handler
// may delete the control, and with it this object.
void DOVIV3State::setTags(const QVariantMap &metaData, const QImage &coverArt)
{
    const bool metaChanged = MetaData != metaData;
    const bool coverChanged = CoverArt != coverArt;
    MetaData = metaData;
    CoverArt = coverArt;
    QPointer<DOVIV3State> alive(this);
    if (metaChanged)
        emit metaDataChanged();
    if (alive && coverChanged)
        emit coverArtChanged();
}

void DOVIV3State::setVolume(int volume)
{
    if (Volume == volume)
        return;
    Volume = volume;
    emit volumeChanged(Volume);
}

void DOVIV3State::setMuted(bool muted)
{
    if (Muted == muted)
        return;
    Muted = muted;
    emit mutedChanged(Muted);
}
