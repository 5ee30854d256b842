// control/doviv3.cpp
// The DOVIV3 control: every method that touches the stream loads the engine through the
// bridge, sends one or more commands and converts the answer; Timer1 polls the engine's
// status and raises Finished when a playback has ended.
#include "control/doviv3.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "about/form1.h"
#include "bridge/dll_interface2.h"
#include "bridge/host_services.h"
#include "platform/waveout.h"
#include "resources/version_record.h"

namespace {

using namespace std::chrono_literals;

// The control always occupies 560 x 560 twips (1/1440 inch), whatever its container asks.
constexpr int SIZE_TWIPS = 560;
constexpr int TWIPS_PER_INCH = 1440;

// The engine guarantees that a close ends a run within about 100 ms; a run still alive after
// this long will not stop, and the open path stops waiting for it rather than hang the host.
constexpr auto STOP_WAIT_LIMIT = 5s;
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

// A command that carries no data of its own goes with the three filler strings.
qint32 engine_command(const char *command)
{
    return CallEngineStrings(QString::fromLatin1(command), QStringLiteral("test"), QStringLiteral("argumento--1"),
                             QStringLiteral("argumento--2"));
}

qint32 engine_value(const char *command, qint32 value)
{
    return CallEngineValues(QString::fromLatin1(command), value, 0, 0);
}

// A time query: the engine writes "hh:mm:ss" into the start of a buffer of 255 blanks. The
// answer is always 8 characters, blanks when the engine wrote nothing.
QString engine_time_text(const char *command)
{
    LoadEngine(false);
    QString word = QString::fromLatin1(command);
    QString buffer(255, QLatin1Char(' '));
    QString second = QStringLiteral("argumento--1");
    CallEngineBuffers(word, buffer, second, 0);
    return buffer.left(8).leftJustified(8, QLatin1Char(' '));
}

struct error_text {
    qint32 code;
    const char *description;
};

// The texts for 3 and 4 end with a blank, as hosts have always received them.
constexpr error_text error_texts[] = {
    {2, "The input file is the same as the output"},
    {3, "The input file is empty "},
    {4, "The outputfile file is empty "},
    {5, "The input file or path is invalid"},
    {6, "The output file or path is invalid"},
    {7, "No audio could be decoded from the input file"},
    {8, "The audio device could not be opened"},
    {9, "The output file could not be written: "},   // followed by the reason
};

constexpr qint32 OUTPUT_NOT_WRITTEN = 9;

// Why the last run's output could not be written: the system's text for the engine's errno.
QString output_failure_reason()
{
    const qint32 error = bridge().EngineLoaded ? engine_command("bresulterrno") : 0;
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("unknown error");
}

// The engine's word on how its last run ended ("bresult"), and the ErrorCode that tells a
// host why nothing was heard; 0 for a run that played or was closed.
qint32 run_error_code(qint32 outcome)
{
    switch (outcome) {
    case 1: return 7;   // no audio could be decoded
    case 2: return 8;   // the audio device could not be opened
    case 3: return OUTPUT_NOT_WRITTEN;
    default: return 0;
    }
}

// Stops the shared playback and unloads the engine, when it is loaded. The playback thread
// runs code of the engine library, so the library is freed only once the status has reached
// 0; an engine that does not stop within the limit stays loaded (a leak beats a crash).
void release_engine()
{
    if (!bridge().EngineLoaded)
        return;
    engine_command("bclose");
    const QDeadlineTimer deadline(UNLOAD_WAIT_LIMIT);
    bool stopped = engine_command("bstatus") == 0;
    while (!stopped && !deadline.hasExpired()) {
        std::this_thread::sleep_for(UNLOAD_POLL_STEP);
        stopped = engine_command("bstatus") == 0;
    }
    if (stopped)
        UnloadEngine();
    else
        qWarning("DOVIV3: the engine did not stop; it stays loaded");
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

DOVIV3::DOVIV3(QWidget *parent) : QWidget(parent), Timer1(new QTimer(this))
{
    // Disabled until the first successful OpenMP3 or PlayMP3: no status queries before that.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &DOVIV3::Timer1Timer);
    ++live_controls;
    KeepFixedSize();
}

// The last control on the thread stops the playback and unloads the engine; the others leave
// both alone, since the engine and its single playback belong to every control.
DOVIV3::~DOVIV3()
{
    if (--live_controls > 0)
        return;
    try {
        release_engine();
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

// The layer is asked before the status: an engine that is idle may still publish the last
// run's layer, and the status decides whether it counts.
QString DOVIV3::GetMP3Layer()
{
    LoadEngine(false);
    const qint32 layer = engine_command("layer");
    if (!GetStatusMP3())
        return {};
    switch (layer) {
    case 0: return QStringLiteral("I");
    case 1: return QStringLiteral("II");
    case 2: return QStringLiteral("III");
    default: return {};
    }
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

// Numbered as libmad numbers channel modes; asked before the status, like the layer.
QString DOVIV3::GetStereoMode()
{
    LoadEngine(false);
    const qint32 mode = engine_command("mode");
    if (!GetStatusMP3())
        return {};
    switch (mode) {
    case 0: return QStringLiteral("single channel");
    case 1: return QStringLiteral("dual channel");
    case 2: return QStringLiteral("joint stereo");
    case 3: return QStringLiteral("stereo");
    default: return {};
    }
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

// The engine keeps the device number of the first request and writes that device's name,
// zero-terminated, into a buffer of 255 NULs; the name ends at the first NUL.
QString DOVIV3::GetWaveOutDevicesName(qint32 DevNum)
{
    LoadEngine(false);
    engine_value("getnamedevice1", DevNum);
    QString word = QStringLiteral("getnamedevice2");
    QString buffer(255, QChar(0));
    QString second = QStringLiteral(" ");
    CallEngineBuffers(word, buffer, second, 0);
    return buffer.left(buffer.indexOf(QChar(0)));
}

// Counted by the platform's audio layer, not the engine: it works without the engine.
qint32 DOVIV3::GetNumberofWaveOutDevices()
{
    return waveout_device_count();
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

// ErrorCode gets fresh copies: whatever a handler writes into them stays with the handler.
void DOVIV3::RaiseErrorCode(qint32 code)
{
    qint32 number = 255;
    QString description = QStringLiteral("Unexpected error");
    for (const error_text &row : error_texts) {
        if (row.code == code) {
            number = row.code;
            description = QString::fromLatin1(row.description);
        }
    }
    if (number == OUTPUT_NOT_WRITTEN)
        description += output_failure_reason();
    emit ErrorCode(number, description);
}

void DOVIV3::StartMode(qint32 mode)
{
    LoadEngine(false);
    engine_value("setcontrolplayer", mode);
}

// A file that is not started: Finished, then ErrorCode, both inside the call. A handler may
// delete the control: nothing of it is touched after that.
void DOVIV3::RaiseRefusal(qint32 code)
{
    QPointer<DOVIV3> alive(this);
    emit Finished();
    if (alive)
        RaiseErrorCode(code);
}

// The end of a run this control started: Finished, then ErrorCode when nothing could be
// heard. The run is marked reported before the events, so a handler that throws is not told
// twice, and one that deletes the control ends it here.
void DOVIV3::RaiseRunEnded()
{
    RunPending = false;
    const qint32 code = run_error_code(engine_command("bresult"));   // before a handler starts another run
    QPointer<DOVIV3> alive(this);
    emit Finished();
    if (alive && code != 0)
        RaiseErrorCode(code);
}

// mode 1 opens paused (OpenMP3), 0 plays at once (PlayMP3). The start mode shares one engine
// value with the close request, so it is sent only after the engine has stopped. Every run
// started here ends with Finished (Timer1), however short it is.
QVariant DOVIV3::OpenOrPlay(const QString &Filename, qint32 mode)
{
    const QString name = Filename;   // the host's string may change while events are pumped
    QPointer<DOVIV3> alive(this);   // handlers run while events are pumped, and may delete it
    LoadEngine(false);
    CloseMP3();
    if (IsEmptyText(name)) {
        RaiseRefusal(3);
        return {};
    }
    if (!FileIsReadable(name)) {
        RaiseRefusal(5);
        return {};
    }
    const bool stopped = WaitUntilStopped();
    if (!alive)
        return {};
    // The previous run ended before a tick saw it: its Finished comes first. (One that has
    // not ended keeps it for the tick that sees it end.)
    if (stopped && RunPending) {
        RaiseRunEnded();
        if (!alive)
            return {};
    }
    if (!stopped) {
        RaiseRefusal(255);   // the engine is held by a run that does not follow close
        return {};
    }
    // A seek the previous file ended before performing would otherwise move the new file.
    engine_value("seekfile", 0);
    StartMode(mode);
    // The engine reads its run as a command line: a relative name that begins with "-" would
    // be taken for options.
    const QString operand = name.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + name : name;
    CallEngineStrings(QStringLiteral("test1"), operand, QStringLiteral("argumento--1"), QStringLiteral("argumento--2"));
    CallEngineStrings(QStringLiteral("test2"), QStringLiteral("argumento--3"), QStringLiteral("no1"), QStringLiteral("no2"));
    if (engine_value("test3", 2) == 0) {
        RaiseRefusal(255);
        return {};
    }
    RunPending = true;
    if (!Timer1->isActive())   // restarting would push the next tick back
        Timer1->start();
    return {};
}

// Waits for the previous playback to stop, pumping the host's messages so its window,
// timers and handlers keep running. Answers false when the engine is still busy after the
// limit: the new file is then not started (the engine would refuse a second run anyway).
bool DOVIV3::WaitUntilStopped()
{
    const QDeadlineTimer deadline(STOP_WAIT_LIMIT);
    while (GetStatusMP3()) {
        if (deadline.hasExpired()) {
            qWarning("DOVIV3: the engine did not stop; the new file is not started");
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);   // a short rest keeps the wait from spinning a core
    }
    return true;
}

// Finished is raised at the first tick that finds a run this control started no longer
// running, however short the run was; never for a run another control started.
void DOVIV3::Timer1Timer()
{
    // The event loop runs the tick, not the host: a failure here (of the engine's loading, or
    // thrown by the host's own Finished handler) has nobody to go to, and must not unwind
    // through Qt. The next tick asks again; the run's end is not reported twice.
    try {
        PreviousStatus = GetStatusMP3();
        if (RunPending && !PreviousStatus)
            RaiseRunEnded();
    } catch (const std::exception &error) {
        qWarning("DOVIV3: status poll failed: %s", error.what());
    } catch (...) {
        qWarning("DOVIV3: status poll failed");
    }
}
