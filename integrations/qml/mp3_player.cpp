// integrations/qml/mp3_player.cpp
// Mp3Player: every method is the control's own, called through forward, which stands in for
// a control the object could not make and turns a failure the control raises into a script
// error; one timer reads the control for the properties while a file is open.
#include "integrations/qml/mp3_player.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include "control/doviv3.h"

namespace {

using namespace std::chrono_literals;

// As often as the control's own status timer: a slider and a clock that follow it look smooth.
constexpr auto REFRESH_INTERVAL = 100ms;

const char *const NEEDS_QAPPLICATION =
    "Mp3Player needs a QApplication: the DOVIV3 control it plays with is a QWidget, and a "
    "QGuiApplication cannot hold one. Create a QApplication in main() (link Qt6::Widgets); "
    "until then this Mp3Player has no control and its methods fail.";

bool widgets_available()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

}   // namespace

Mp3Player::Mp3Player(QObject *parent) : QObject(parent), refreshTimer(new QTimer(this))
{
    refreshTimer->setInterval(REFRESH_INTERVAL);
    connect(refreshTimer, &QTimer::timeout, this, &Mp3Player::refresh);
    // Checked before the control is made: a QWidget without a QApplication ends the process.
    if (!widgets_available()) {
        qWarning("%s", NEEDS_QAPPLICATION);
        return;
    }
    control = std::make_unique<DOVIV3>();
    connect(control.get(), &DOVIV3::Finished, this, &Mp3Player::finished);
    connect(control.get(), &DOVIV3::ErrorCode, this, &Mp3Player::relayErrorCode);
}

Mp3Player::~Mp3Player() = default;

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

QVariant Mp3Player::OpenMP3(const QString &Filename)
{
    startRefresh();
    return forward(&DOVIV3::OpenMP3, Filename);
}

QVariant Mp3Player::PlayMP3(const QString &Filename)
{
    startRefresh();
    return forward(&DOVIV3::PlayMP3, Filename);
}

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

void Mp3Player::seek(int milliseconds)
{
    SetTimePosition(milliseconds);
    if (control)
        refresh();
}

// The settings are the control's own: they need no engine and no timer, and signal at once.
QVariant Mp3Player::SetVolume(qint32 percent)
{
    const int before = volume();
    QVariant answer = forward(&DOVIV3::SetVolume, percent);
    if (volume() != before)
        emit volumeChanged();
    return answer;
}

qint32 Mp3Player::GetVolume() { return forward(&DOVIV3::GetVolume); }

QVariant Mp3Player::SetMute(bool muted)
{
    const bool before = this->muted();
    QVariant answer = forward(&DOVIV3::SetMute, muted);
    if (this->muted() != before)
        emit mutedChanged();
    return answer;
}

bool Mp3Player::GetMute() { return forward(&DOVIV3::GetMute); }

// Without a control, what one would start with: full volume, not muted.
int Mp3Player::volume() const { return control ? control->GetVolume() : 100; }
bool Mp3Player::muted() const { return control && control->GetMute(); }

// The timer runs from an open or play until a tick finds no file open, so an object that
// never plays never loads the engine.
void Mp3Player::startRefresh()
{
    if (control && !refreshTimer->isActive())   // restarting would push the next tick back
        refreshTimer->start();
}

// A tick runs from the event loop: a failure here has no caller to go to, and must not
// unwind through Qt. The next tick asks again.
void Mp3Player::refresh()
{
    try {
        const view_values values = readControl();
        publish(values);
        if (!values.playing && !values.paused)
            refreshTimer->stop();
    } catch (const std::exception &error) {
        qWarning("Mp3Player: reading the control failed: %s", error.what());
    } catch (...) {
        qWarning("Mp3Player: reading the control failed");
    }
}

// A view shows nothing of a file that is not open, whatever an idle engine still answers for
// the last one, so the control is asked only while a file is open.
Mp3Player::view_values Mp3Player::readControl()
{
    view_values values;
    if (!control->GetStatusMP3())
        return values;
    values.percentPosition = control->GetPercentPosition();
    values.timePlayed = control->GetTimePlayedString();
    values.timeTotal = control->GetTimeMP3String();
    values.paused = control->IsPaused();
    values.playing = !values.paused;
    values.layer = control->GetMP3Layer();
    values.bitrate = control->GetBitrate();
    values.vbr = control->IsVBR();
    values.sampleRate = control->GetSampleRate();
    values.stereoMode = control->GetStereoMode();
    return values;
}

// Every property takes its new value before any change signal fires, so a handler of one
// reads the others of the same tick. A handler may destroy this object: nothing of it is
// touched after that.
void Mp3Player::publish(const view_values &values)
{
    std::vector<change_signal> changed;
    noteChange(shown.percentPosition, values.percentPosition, &Mp3Player::percentPositionChanged, changed);
    noteChange(shown.timePlayed, values.timePlayed, &Mp3Player::timePlayedChanged, changed);
    noteChange(shown.timeTotal, values.timeTotal, &Mp3Player::timeTotalChanged, changed);
    noteChange(shown.playing, values.playing, &Mp3Player::playingChanged, changed);
    noteChange(shown.paused, values.paused, &Mp3Player::pausedChanged, changed);
    noteChange(shown.layer, values.layer, &Mp3Player::layerChanged, changed);
    noteChange(shown.bitrate, values.bitrate, &Mp3Player::bitrateChanged, changed);
    noteChange(shown.vbr, values.vbr, &Mp3Player::vbrChanged, changed);
    noteChange(shown.sampleRate, values.sampleRate, &Mp3Player::sampleRateChanged, changed);
    noteChange(shown.stereoMode, values.stereoMode, &Mp3Player::stereoModeChanged, changed);
    shown = values;
    const QPointer<Mp3Player> alive(this);
    for (const change_signal signal : changed) {
        if (!alive)
            return;
        emit(this->*signal)();
    }
}

// Only a value that changed gets its signal: every signal re-evaluates the bindings on it,
// and ten a tick would redraw a whole view for nothing.
template <typename Value>
void Mp3Player::noteChange(const Value &before, const Value &after, change_signal signal,
                           std::vector<change_signal> &changed)
{
    if (before != after)
        changed.push_back(signal);
}
