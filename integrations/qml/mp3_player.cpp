// integrations/qml/mp3_player.cpp
// Mp3Player: every method is the control's own, called through forward, which stands in for
// a control the object could not make and turns a failure the control raises into a script
// error; every property is the control's state, and every change signal the state's.
#include "integrations/qml/mp3_player.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include <QApplication>
#include <QQmlEngine>

#include "control/doviv3_file_names.h"
#include "integrations/qml/cover_provider.h"

namespace {

const char *const NEEDS_QAPPLICATION =
    "Mp3Player needs a QApplication: the DOVIV3 control it plays with is a QWidget, and a "
    "QGuiApplication cannot hold one. Create a QApplication in main() (link Qt6::Widgets); "
    "until then this Mp3Player has no control and its methods fail.";

bool widgets_available()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The file a url names, with the name's own bytes (bridge/file_names.h): a file:// url's
// percent-encoded bytes ("%20", or "%E9" of a name that is not UTF-8), a url without a scheme
// as the path it holds. Anything else names no file, and the control refuses it as such.
QString file_of(const QUrl &url)
{
    if (url.isLocalFile() || url.scheme().isEmpty())
        return decode_file_name(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return url.toString();
}

}   // namespace

Mp3Player::Mp3Player(QObject *parent) : QObject(parent)
{
    // Checked before the control is made: a QWidget without a QApplication ends the process.
    if (!widgets_available()) {
        qWarning("%s", NEEDS_QAPPLICATION);
        return;
    }
    control = std::make_unique<DOVIV3>();
    connect(control.get(), &DOVIV3::Finished, this, &Mp3Player::finished);
    connect(control.get(), &DOVIV3::ErrorCode, this, &Mp3Player::relayErrorCode);
    relayState();
}

Mp3Player::~Mp3Player()
{
    cover_store_remove(coverKey);
}

// The state's signals are this object's: a binding to a property re-evaluates on its own.
void Mp3Player::relayState()
{
    const DOVIV3State *state = control->State();
    connect(state, &DOVIV3State::sourceChanged, this, &Mp3Player::sourceChanged);
    connect(state, &DOVIV3State::playbackStateChanged, this, &Mp3Player::playbackStateChanged);
    connect(state, &DOVIV3State::mediaStatusChanged, this, &Mp3Player::mediaStatusChanged);
    connect(state, &DOVIV3State::positionChanged, this, &Mp3Player::positionChanged);
    connect(state, &DOVIV3State::durationChanged, this, &Mp3Player::durationChanged);
    connect(state, &DOVIV3State::streamChanged, this, &Mp3Player::streamChanged);
    connect(state, &DOVIV3State::metaDataChanged, this, &Mp3Player::metaDataChanged);
    connect(state, &DOVIV3State::coverArtChanged, this, &Mp3Player::publishCover);
    connect(state, &DOVIV3State::volumeChanged, this, &Mp3Player::volumeChanged);
    connect(state, &DOVIV3State::mutedChanged, this, &Mp3Player::mutedChanged);
    connect(state, &DOVIV3State::errorOccurred, this, &Mp3Player::errorOccurred);
}

// The new cover under a new name (an Image keeps what it loaded under a url), the old one
// dropped.
void Mp3Player::publishCover()
{
    cover_store_remove(coverKey);
    coverKey.clear();
    const QImage cover = coverArt();
    if (!cover.isNull()) {
        if (QQmlEngine *engine = qmlEngine(this))
            cover_provider_install(*engine);
        coverKey = cover_store_put(cover);
    }
    emit coverArtChanged();
}


// Calls the control's method. A failure the control raises (the engine cannot be extracted
// or loaded) must not unwind through the QML engine, which is not built for C++ exceptions:
// it becomes a script error at the caller's line, and the method answers its empty value.
template <typename Answer, typename... Params, typename... Args>
Answer Mp3Player::forward(Answer (DOVIV3::*method)(Params...), Args &&...args)
{
    if (!control) {
        reportFailure(QString::fromLatin1(NEEDS_QAPPLICATION));
        return Answer();
    }
    try {
        return (control.get()->*method)(std::forward<Args>(args)...);
    } catch (const std::exception &error) {
        reportFailure(QStringLiteral("DOVIV3: %1").arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        reportFailure(QStringLiteral("DOVIV3: the control failed"));
    }
    return Answer();
}

// To the script that called, when QML called; a C++ caller has only the log.
void Mp3Player::reportFailure(const QString &text)
{
    if (QQmlEngine *engine = qmlEngine(this))
        engine->throwError(QJSValue::GenericError, text);
    else
        qWarning("%s", qPrintable(text));
}

void Mp3Player::relayErrorCode(qint32 &number, QString &description)
{
    emit errorCode(number, description);
}

QVariant Mp3Player::OpenMP3(const QString &Filename) { return forward(&DOVIV3::OpenMP3, Filename); }
QVariant Mp3Player::PlayMP3(const QString &Filename) { return forward(&DOVIV3::PlayMP3, Filename); }
QVariant Mp3Player::PauseMP3() { return forward(&DOVIV3::PauseMP3); }
QVariant Mp3Player::ResumeMP3() { return forward(&DOVIV3::ResumeMP3); }
QVariant Mp3Player::CloseMP3() { return forward(&DOVIV3::CloseMP3); }

bool Mp3Player::GetStatusMP3() { return forward(&DOVIV3::GetStatusMP3); }
bool Mp3Player::IsVBR() { return forward(&DOVIV3::IsVBR); }
qint32 Mp3Player::GetSeconds() { return forward(&DOVIV3::GetSeconds); }
qint32 Mp3Player::GetBitrate() { return forward(&DOVIV3::GetBitrate); }
QString Mp3Player::GetMP3Layer() { return forward(&DOVIV3::GetMP3Layer); }
qint32 Mp3Player::GetSampleRate() { return forward(&DOVIV3::GetSampleRate); }
qint32 Mp3Player::GetLength() { return forward(&DOVIV3::GetLength); }
QString Mp3Player::GetStereoMode() { return forward(&DOVIV3::GetStereoMode); }
qint32 Mp3Player::GetMP3LengthTime() { return forward(&DOVIV3::GetMP3LengthTime); }
QString Mp3Player::GetTimePlayedString() { return forward(&DOVIV3::GetTimePlayedString); }
QString Mp3Player::GetTimeMP3String() { return forward(&DOVIV3::GetTimeMP3String); }
qint32 Mp3Player::GetSecondsPositionInFile() { return forward(&DOVIV3::GetSecondsPositionInFile); }
QVariant Mp3Player::SeekMP3(qint32 NewValue) { return forward(&DOVIV3::SeekMP3, NewValue); }
qint32 Mp3Player::GetMP3LengthSeconds() { return forward(&DOVIV3::GetMP3LengthSeconds); }
qint32 Mp3Player::GetPercentPosition() { return forward(&DOVIV3::GetPercentPosition); }

qint32 Mp3Player::SetPlaybackPercentPosition(qint32 NewValue)
{
    return forward(&DOVIV3::SetPlaybackPercentPosition, NewValue);
}

QVariant Mp3Player::SetWaveOutDevice(qint32 NewValue) { return forward(&DOVIV3::SetWaveOutDevice, NewValue); }
QString Mp3Player::GetWaveOutDevicesName(qint32 DevNum) { return forward(&DOVIV3::GetWaveOutDevicesName, DevNum); }
qint32 Mp3Player::GetNumberofWaveOutDevices() { return forward(&DOVIV3::GetNumberofWaveOutDevices); }
QString Mp3Player::ControlName() { return forward(&DOVIV3::ControlName); }
QVariant Mp3Player::About() { return forward(&DOVIV3::About); }
QVariant Mp3Player::Rera_VAZUzevurud() { return forward(&DOVIV3::Rera_VAZUzevurud); }
bool Mp3Player::IsPaused() { return forward(&DOVIV3::IsPaused); }
qint32 Mp3Player::SetTimePosition(qint32 milliseconds) { return forward(&DOVIV3::SetTimePosition, milliseconds); }
DOVIV3State *Mp3Player::State() { return forward(&DOVIV3::State); }
QVariant Mp3Player::QueueMP3(const QString &Filename) { return forward(&DOVIV3::QueueMP3, Filename); }

// A file that is open (paused, or not yet at its first frame: source opens it paused) goes
// on; one that has ended, failed or was closed plays again from its start.
void Mp3Player::play()
{
    const MediaStatus status = mediaStatus();
    if (playbackState() == PausedState || status == LoadingMedia || status == LoadedMedia)
        ResumeMP3();
    else if (!source().isEmpty())
        PlayMP3(control->State()->source());
}

void Mp3Player::queue(const QUrl &source) { QueueMP3(file_of(source)); }

void Mp3Player::pause() { PauseMP3(); }
void Mp3Player::stop() { CloseMP3(); }

void Mp3Player::seek(qint64 milliseconds)
{
    SetTimePosition(static_cast<qint32>(std::clamp<qint64>(milliseconds, 0, INT32_MAX)));
}

QVariant Mp3Player::SetVolume(qint32 percent) { return forward(&DOVIV3::SetVolume, percent); }
qint32 Mp3Player::GetVolume() { return forward(&DOVIV3::GetVolume); }
QVariant Mp3Player::SetMute(bool muted) { return forward(&DOVIV3::SetMute, muted); }
bool Mp3Player::GetMute() { return forward(&DOVIV3::GetMute); }

const DOVIV3State *Mp3Player::state() const
{
    return control ? control->State() : nullptr;
}

QUrl Mp3Player::source() const
{
    const QString file = state() ? state()->source() : QString();
    return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

void Mp3Player::setSource(const QUrl &source)
{
    OpenMP3(file_of(source));
}

// Without a control, what a player with no file shows.
Mp3Player::PlaybackState Mp3Player::playbackState() const
{
    return state() ? static_cast<PlaybackState>(state()->playbackState()) : StoppedState;
}

Mp3Player::MediaStatus Mp3Player::mediaStatus() const
{
    return state() ? static_cast<MediaStatus>(state()->mediaStatus()) : NoMedia;
}

qint64 Mp3Player::position() const { return state() ? state()->position() : 0; }
qint64 Mp3Player::duration() const { return state() ? state()->duration() : 0; }
QString Mp3Player::mpegVersion() const { return state() ? state()->mpegVersion() : QString(); }
int Mp3Player::layer() const { return state() ? state()->layer() : 0; }
int Mp3Player::bitrate() const { return state() ? state()->bitrate() : 0; }
bool Mp3Player::vbr() const { return state() && state()->vbr(); }
int Mp3Player::sampleRate() const { return state() ? state()->sampleRate() : 0; }
QString Mp3Player::channelMode() const { return state() ? state()->channelMode() : QString(); }
QVariantMap Mp3Player::metaData() const { return state() ? state()->metaData() : QVariantMap(); }
QImage Mp3Player::coverArt() const { return state() ? state()->coverArt() : QImage(); }

QUrl Mp3Player::coverUrl() const
{
    if (coverKey.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(COVER_PROVIDER_ID), coverKey));
}

// Without a control, what one would start with: full volume, not muted.
int Mp3Player::volume() const { return state() ? state()->volume() : 100; }
bool Mp3Player::muted() const { return state() && state()->muted(); }
