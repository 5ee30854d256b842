// control/doviv3.cpp
// The DOVIV3 control's methods: every method that touches the stream loads the engine through
// the bridge, sends one or more commands and converts the answer. Starting a run and following
// it (the tick, the refusals, the control's own run, the wait for the engine to stop) is
// run_following.cpp's.
#include "control/doviv3.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

#include "about/form1.h"
#include "bridge/dll_interface2.h"
#include "bridge/host_services.h"
#include "control/control_engine.h"
#include "control/engine_answers.h"
#include "resources/version_record.h"

namespace {

using namespace std::chrono_literals;

// The control always occupies 560 x 560 twips (1/1440 inch), whatever its container asks.
constexpr int SIZE_TWIPS = 560;
constexpr int TWIPS_PER_INCH = 1440;

// Termination sleeps between polls: it must not pump the host's messages while the control
// is being destroyed.
constexpr auto UNLOAD_WAIT_LIMIT = 3s;
constexpr auto UNLOAD_POLL_STEP = 10ms;

// Controls alive on this thread. The bridge state and the engine are shared by all of them,
// so only the last one to go may unload the engine.
thread_local int live_controls = 0;

int twips_to_pixels(int twips, int dpi)
{
    return (twips * dpi + TWIPS_PER_INCH / 2) / TWIPS_PER_INCH;
}

// A time query: always 8 characters, blanks when the engine wrote nothing.
QString engine_time_text(const char *command)
{
    LoadEngine(false);
    return time_answer(command);
}

// Stops the shared playback and unloads the engine, when it is loaded. The playback thread
// runs code of the engine library, so the library is freed only once the status has reached
// 0; an engine that does not stop within the limit stays loaded (a leak beats a crash).
void release_engine()
{
    if (!bridge().EngineLoaded)
        return;
    if (engine_stop_and_wait(engine(), UNLOAD_WAIT_LIMIT, UNLOAD_POLL_STEP))
        UnloadEngine();
    else
        qWarning("DOVIV3: the engine did not stop; it stays loaded");
}

// Stops the run this control started, if it still plays: nobody would be left to report its
// end. A run another control started since is left alone.
void stop_own_run(qint32 run)
{
    if (run != 0 && bridge().EngineLoaded && engine_value("runstatus", run) == 1)
        engine_command("bclose");
}

// A loudspeaker facing right, with three sound waves, drawn in a 100 x 100 box.
void paint_loudspeaker(QPainter &painter)
{
    painter.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(70, 90, 120));
    painter.drawRect(QRectF(12, 38, 16, 24));   // the magnet

    QPainterPath cone;
    cone.moveTo(28, 38);
    cone.lineTo(52, 16);
    cone.lineTo(52, 84);
    cone.lineTo(28, 62);
    cone.closeSubpath();
    painter.setBrush(QColor(120, 150, 190));
    painter.drawPath(cone);

    painter.setBrush(Qt::NoBrush);
    for (int wave = 0; wave < 3; ++wave) {
        const qreal radius = 14 + wave * 11;
        painter.drawArc(QRectF(52 - radius, 50 - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    }
}

}   // namespace

DOVIV3::DOVIV3(QWidget *parent) : QWidget(parent), Timer1(new QTimer(this)), StateObject(new DOVIV3State(this))
{
    // Disabled until the first successful OpenMP3 or PlayMP3: no status queries before that.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &DOVIV3::Timer1Timer);
    ++live_controls;
    KeepFixedSize();
}

// The last control on the thread stops the playback and unloads the engine; the others stop
// only their own run, since the engine belongs to every control.
DOVIV3::~DOVIV3()
{
    const bool last = --live_controls == 0;
    try {
        if (last)
            release_engine();
        else
            stop_own_run(OwnRun);
    } catch (const std::exception &error) {
        qWarning("DOVIV3: stopping the engine failed: %s", error.what());
    } catch (...) {
        qWarning("DOVIV3: stopping the engine failed");
    }
}

QVariant DOVIV3::OpenMP3(const QString &Filename)
{
    return OpenOrPlay(Filename, 1);
}

QVariant DOVIV3::PlayMP3(const QString &Filename)
{
    return OpenOrPlay(Filename, 0);
}

QVariant DOVIV3::PauseMP3()
{
    LoadEngine(false);
    engine_command("pause");
    return {};
}

QVariant DOVIV3::ResumeMP3()
{
    LoadEngine(false);
    engine_command("bresume");
    return {};
}

// Returns once the request is sent; the status turns False when the engine has stopped.
QVariant DOVIV3::CloseMP3()
{
    if (OwnRun != 0)
        CloseAsked = true;   // its end is a stop, not the end of the file
    Queue.clear();
    LoadEngine(false);
    engine_command("bclose");
    return {};
}

bool DOVIV3::GetStatusMP3()
{
    LoadEngine(false);
    return engine_command("bstatus") != 0;
}

bool DOVIV3::IsVBR()
{
    LoadEngine(false);
    return engine_command("vbr") != 0;
}

qint32 DOVIV3::GetSeconds()
{
    LoadEngine(false);
    return engine_command("seconds");
}

qint32 DOVIV3::GetBitrate()
{
    LoadEngine(false);
    return engine_command("bitrate");
}

QString DOVIV3::GetMP3Layer()
{
    LoadEngine(false);
    return layer_answer();
}

qint32 DOVIV3::GetSampleRate()
{
    LoadEngine(false);
    return engine_command("samplerate");
}

qint32 DOVIV3::GetLength()
{
    LoadEngine(false);
    return engine_command("totalbytes");
}

QString DOVIV3::GetStereoMode()
{
    LoadEngine(false);
    return stereo_mode_answer();
}

qint32 DOVIV3::GetMP3LengthTime()
{
    LoadEngine(false);
    return engine_command("getlenmp3");
}

QString DOVIV3::GetTimePlayedString()
{
    return engine_time_text("gettimeplay");
}

QString DOVIV3::GetTimeMP3String()
{
    return engine_time_text("getlenstring");
}

qint32 DOVIV3::GetSecondsPositionInFile()
{
    LoadEngine(false);
    return engine_command("segposicao");
}

QVariant DOVIV3::SeekMP3(qint32 NewValue)
{
    LoadEngine(false);
    engine_value("seekfile", NewValue);
    return {};
}

qint32 DOVIV3::GetMP3LengthSeconds()
{
    LoadEngine(false);
    return engine_command("getlengs");
}

qint32 DOVIV3::GetPercentPosition()
{
    LoadEngine(false);
    return engine_command("getsecpor");
}

qint32 DOVIV3::SetPlaybackPercentPosition(qint32 NewValue)
{
    LoadEngine(false);
    return engine_value("setpospor", NewValue);
}

QVariant DOVIV3::SetWaveOutDevice(qint32 NewValue)
{
    LoadEngine(false);
    return QVariant::fromValue<qint32>(engine_value("setwaveoutdevice", NewValue));
}

QString DOVIV3::GetWaveOutDevicesName(qint32 DevNum)
{
    LoadEngine(false);
    return device_name_answer(DevNum);
}

// Counted by the engine's audio layer, the one that names the devices and opens them: two
// layers could each pick a sound system of their own and disagree.
qint32 DOVIV3::GetNumberofWaveOutDevices()
{
    LoadEngine(false);
    return engine_device_count(engine());
}

QString DOVIV3::GetNoWaveOutDeviceReason()
{
    LoadEngine(false);
    return QString::fromStdString(engine_no_device_reason(engine()));
}

QString DOVIV3::ControlName()
{
    return QString::fromLatin1(control_title);
}

QVariant DOVIV3::About()
{
    Form1::loaded()->exec();
    return {};
}

QVariant DOVIV3::Rera_VAZUzevurud()
{
    if (const auto &open_url = control_host_services().open_url)
        open_url(QString::fromLatin1(maker_home_page), nullptr);
    return {};
}

// The engine's own paused state: true while a run that honours pause holds a pause request
// (PauseMP3, or a file opened paused with OpenMP3 and not yet resumed).
bool DOVIV3::IsPaused()
{
    LoadEngine(false);
    return engine_command("bpaused") != 0;
}

// The setting is this control's, kept for every file it plays. It reaches the engine at once
// unless another control's file is playing: that one plays at its own control's setting.
QVariant DOVIV3::SetVolume(qint32 percent)
{
    Volume = std::clamp(percent, VOLUME_SILENT, VOLUME_FULL);
    LoadEngine(false);
    if (OwnsPlayback())
        engine_set_volume(engine(), Volume);
    StateObject->setVolume(Volume);
    return {};
}

qint32 DOVIV3::GetVolume()
{
    return Volume;
}

QVariant DOVIV3::SetMute(bool muted)
{
    Muted = muted;
    LoadEngine(false);
    if (OwnsPlayback())
        engine_set_mute(engine(), Muted);
    StateObject->setMuted(Muted);
    return {};
}

bool DOVIV3::GetMute()
{
    return Muted;
}

// The engine lands on the frame that holds the time (by the average bitrate on a VBR file
// without a seek table), and answers the target in milliseconds: 0 for a negative time, no
// later than the length once the file's length is known. GetSeconds answers the target at once.
// The state shows the target at once while this control's run plays, so a slider let go
// stays where it was let go instead of jumping back until the next tick.
qint32 DOVIV3::SetTimePosition(qint32 milliseconds)
{
    LoadEngine(false);
    const qint32 target = engine_value("seektime", milliseconds);
    if (OwnRun != 0 && engine_value("runstatus", OwnRun) == 1)
        StateObject->setPosition(target);
    return target;
}

DOVIV3State *DOVIV3::State()
{
    return StateObject;
}

// A name that cannot be played is told at the next tick and the queue goes on without it.
// The engine takes the file at once where it can; else (its queue is full, or the run is
// ending) the control keeps it and hands it over, or plays it itself, later.
QVariant DOVIV3::QueueMP3(const QString &Filename)
{
    const QString name = Filename;
    LoadEngine(false);
    // A name just refused is the file before this one: it follows once the refusal is told.
    if (OwnRun == 0 && QueuedRefusals.isEmpty())
        return PlayMP3(name);
    QueuedAny = true;
    qint32 refused = 0;
    if (IsEmptyText(name))
        refused = 3;
    else if (!FileIsReadable(name))
        refused = 5;
    if (refused != 0) {
        QueueFailures.append({refused, name});
        if (!Timer1->isActive())
            Timer1->start();
        return {};
    }
    Queue.append({0, name});
    if (OwnRun != 0)
        HandQueueToEngine();
    return {};
}

void DOVIV3::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    KeepFixedSize();
}

void DOVIV3::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());
    painter.scale(width() / 100.0, height() / 100.0);
    paint_loudspeaker(painter);
}

// Pinning both the minimum and the maximum makes any later resize land on this size, so the
// resize below raises at most one further resize event, which finds the size right.
void DOVIV3::KeepFixedSize()
{
    const QSize fixed(twips_to_pixels(SIZE_TWIPS, logicalDpiX()), twips_to_pixels(SIZE_TWIPS, logicalDpiY()));
    if (size() != fixed || minimumSize() != fixed || maximumSize() != fixed)
        setFixedSize(fixed);
}

// Whether what the engine plays is this control's: its own run, or nothing at all (the next
// run's control hands over its own setting when it starts it).
bool DOVIV3::OwnsPlayback()
{
    if (OwnRun != 0 && engine_value("runstatus", OwnRun) == 1)
        return true;
    return engine_command("bstatus") == 0;
}
