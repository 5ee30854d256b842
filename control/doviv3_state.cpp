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

namespace {

// Keeps a value and signals it, only when it differs from the one kept.
template <typename Value, typename Signal>
void keep_and_signal(DOVIV3State *state, Value &kept, const Value &value, Signal signal)
{
    if (kept == value)
        return;
    kept = value;
    emit (state->*signal)(kept);
}

}   // namespace

void DOVIV3State::setSource(const QString &source)
{
    keep_and_signal(this, Source, source, &DOVIV3State::sourceChanged);
}

void DOVIV3State::setPlaybackState(PlaybackState state)
{
    keep_and_signal(this, Playback, state, &DOVIV3State::playbackStateChanged);
}

void DOVIV3State::setMediaStatus(MediaStatus status)
{
    keep_and_signal(this, Status, status, &DOVIV3State::mediaStatusChanged);
}

void DOVIV3State::setPosition(qint64 position)
{
    keep_and_signal(this, Position, position, &DOVIV3State::positionChanged);
}

void DOVIV3State::setDuration(qint64 duration)
{
    keep_and_signal(this, Duration, duration, &DOVIV3State::durationChanged);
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
