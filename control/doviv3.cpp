// control/doviv3.cpp
// The DOVIV3 control: every method that touches the stream loads the engine through the
// bridge, sends one or more commands and converts the answer; Timer1 polls the engine's
// runs this control started and raises their events.
#include "control/doviv3.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "about/form1.h"
#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "bridge/host_services.h"
#include "control/track_tags.h"
#include "engine/shared/play_queue.h"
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

// The engine, through the one client, over this library's call forms.
const engine_link &engine()
{
    static const engine_link link = bridge_engine_link();
    return link;
}

qint32 engine_command(const char *command)
{
    return engine_query(engine(), command);
}

qint32 engine_value(const char *command, qint32 value)
{
    return ::engine_value(engine(), command, value);
}

// A time query: always 8 characters, blanks when the engine wrote nothing.
QString engine_time_text(const char *command)
{
    LoadEngine(false);
    return QString::fromStdString(::engine_time_text(engine(), command));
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

QString output_failure_reason();

// The number and text ErrorCode raises for a code: any code not in the table is 255.
std::pair<qint32, QString> error_for(qint32 code)
{
    for (const error_text &row : error_texts) {
        if (row.code == code) {
            QString description = QString::fromLatin1(row.description);
            if (code == OUTPUT_NOT_WRITTEN)
                description += output_failure_reason();
            return {code, description};
        }
    }
    return {255, QStringLiteral("Unexpected error")};
}

// Layer and channel mode as the engine numbers them (layer - 1; libmad's modes), in the texts
// of GetMP3Layer and GetStereoMode; empty for anything else (-1: no frame yet).
QString layer_text(qint32 layer)
{
    switch (layer) {
    case 0: return QStringLiteral("I");
    case 1: return QStringLiteral("II");
    case 2: return QStringLiteral("III");
    default: return {};
    }
}

QString mode_text(qint32 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("single channel");
    case 1: return QStringLiteral("dual channel");
    case 2: return QStringLiteral("joint stereo");
    case 3: return QStringLiteral("stereo");
    default: return {};
    }
}

// The engine's MPEG version (times 10) as a listener names it.
QString mpeg_version_text(qint32 version)
{
    switch (version) {
    case 10: return QStringLiteral("1");
    case 20: return QStringLiteral("2");
    case 25: return QStringLiteral("2.5");
    default: return {};
    }
}

// Why the last run's output could not be written: the system's text for the engine's errno.
QString output_failure_reason()
{
    const qint32 error = bridge().EngineLoaded ? engine_run_errno(engine()) : 0;
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("unknown error");
}

// The engine's word on how its last run ended ("bresult"), and the ErrorCode that tells a
// host why nothing was heard; 0 for a run that played or was closed.
qint32 run_error_code(qint32 outcome)
{
    switch (outcome) {
    case RUN_NO_AUDIO: return 7;
    case RUN_NO_DEVICE: return 8;
    case RUN_OUTPUT_FAILED: return OUTPUT_NOT_WRITTEN;
    case RUN_FAILED: return 255;
    default: return 0;
    }
}

// The ErrorCode that tells why a file of a run's queue was not heard; 0 for none.
qint32 queue_error_code(qint32 result)
{
    switch (result) {
    case QUEUE_NO_AUDIO: return 7;
    case QUEUE_NOT_OPENED: return 5;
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

// The layer is asked before the status: an engine that is idle may still publish the last
// run's layer, and the status decides whether it counts.
QString DOVIV3::GetMP3Layer()
{
    LoadEngine(false);
    const qint32 layer = engine_command("layer");
    if (!GetStatusMP3())
        return {};
    return layer_text(layer);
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
    return mode_text(mode);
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

// Counted by the engine's audio layer, the one that names the devices and opens them: two
// layers could each pick a sound system of their own and disagree.
qint32 DOVIV3::GetNumberofWaveOutDevices()
{
    LoadEngine(false);
    return engine_device_count(engine());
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

// ErrorCode gets fresh copies: whatever a handler writes into them stays with the handler.
void DOVIV3::RaiseErrorCode(qint32 code)
{
    auto [number, description] = error_for(code);
    emit ErrorCode(number, description);
}

// errorOccurred names the file, then the state says the file is invalid: a host that starts
// the next file from either handler has already been told which one failed.
void DOVIV3::RaiseFailure(const Failure &failure)
{
    QPointer<DOVIV3> alive(this);
    const auto [number, description] = error_for(failure.code);
    emit StateObject->errorOccurred(number, description, failure.source);
    if (alive)
        EndState(DOVIV3State::InvalidMedia);
}

// The end of a file, as the state tells it: stopped first, then the status that a playlist
// host acts on.
void DOVIV3::EndState(DOVIV3State::MediaStatus status)
{
    QPointer<DOVIV3> alive(this);
    StateObject->setPlaybackState(DOVIV3State::StoppedState);
    if (alive)
        StateObject->setMediaStatus(status);
}

// A new file: nothing of the last one stays (its position, length and stream), and its status
// is LoadingMedia until its first frame or its end. Each file's end is then a change of the
// status a playlist host acts on, also when the file before ended the same way (two names
// refused in a row, or two files too short for a tick to see them play).
void DOVIV3::BeginState()
{
    // A handler may delete the control, or open another file, which has then begun its own.
    QPointer<DOVIV3> alive(this);
    const QString file = OwnSource;
    const auto current = [&] { return alive && OwnSource == file; };
    StateObject->setMediaStatus(DOVIV3State::LoadingMedia);
    if (current())
        StateObject->setStream({});
    if (current())
        StateObject->setDuration(0);
    if (current())
        StateObject->setPosition(0);
}

void DOVIV3::StartMode(qint32 mode)
{
    LoadEngine(false);
    engine_set_start_mode(engine(), static_cast<control_request>(mode));
}

// Whether what the engine plays is this control's: its own run, or nothing at all (the next
// run's control hands over its own setting when it starts it).
bool DOVIV3::OwnsPlayback()
{
    if (OwnRun != 0 && engine_value("runstatus", OwnRun) == 1)
        return true;
    return engine_command("bstatus") == 0;
}

// The engine's volume and mute are the process's: each control hands over its own before it
// starts a run, so its files play at its setting whichever control set the engine's last.
void DOVIV3::ApplyVolume()
{
    engine_set_volume(engine(), Volume);
    engine_set_mute(engine(), Muted);
}

// A failure met by the tick has nobody to go to but the host's ErrorCode handler; one that
// handler throws in turn is only logged, since nothing may unwind through Qt.
void DOVIV3::RaiseError(qint32 number, const QString &description)
{
    qint32 raised_number = number;
    QString raised_description = description;
    QPointer<DOVIV3> alive(this);
    try {
        emit StateObject->errorOccurred(number, description, StateObject->source());
        if (alive)
            emit ErrorCode(raised_number, raised_description);
    } catch (...) {
        qWarning("DOVIV3: an ErrorCode handler failed");
    }
}

// A name that is not started: errorOccurred, Finished, then ErrorCode, at the next tick.
void DOVIV3::QueueRefusal(qint32 code, const QString &source)
{
    QueuedRefusals.append({code, source});
    if (!Timer1->isActive())
        Timer1->start();
}

// Refusals queued before this tick, each Finished then ErrorCode. One that a handler queues
// waits for the next tick, so a handler that refuses again cannot loop inside this one; a
// handler may delete the control, and nothing of it is touched after that.
void DOVIV3::RaiseQueuedRefusals()
{
    QPointer<DOVIV3> alive(this);
    for (qsizetype due = QueuedRefusals.size(); due > 0 && alive && !QueuedRefusals.isEmpty(); --due) {
        const Failure refusal = QueuedRefusals.takeFirst();
        // Files queued after it follow: told, but not the end of the queue.
        if (OwnRun == 0 && !Queue.isEmpty() && QueuedRefusals.isEmpty()) {
            TellFileFailure(refusal);
            if (alive)
                ContinueQueue();
            return;
        }
        RaiseFailure(refusal);
        if (alive)
            emit Finished();
        if (alive)
            RaiseErrorCode(refusal.code);
    }
}

// Hands the engine the queued files it has not taken yet, in order: one it refuses (its
// queue is full, the run is ending) waits with those after it.
void DOVIV3::HandQueueToEngine()
{
    for (QueuedFile &file : Queue) {
        if (file.number != 0)
            continue;
        file.number = engine_queue_file(engine(), encode_file_name(file.source).toStdString());
        if (file.number == 0)
            return;
    }
}

// A file of the run that cannot be heard, while the run goes on: errorOccurred names it,
// then ErrorCode.
void DOVIV3::TellFileFailure(const Failure &failure)
{
    QPointer<DOVIV3> alive(this);
    const auto [number, description] = error_for(failure.code);
    emit StateObject->errorOccurred(number, description, failure.source);
    if (alive)
        RaiseErrorCode(failure.code);
}

// Names QueueMP3 refused before this tick; one a handler refuses waits for the next tick.
void DOVIV3::RaiseQueueFailures()
{
    QPointer<DOVIV3> alive(this);
    for (qsizetype due = QueueFailures.size(); due > 0 && alive && !QueueFailures.isEmpty(); --due)
        TellFileFailure(QueueFailures.takeFirst());
}

// The queued file is heard now: the state describes it from here on, as a file opened anew.
void DOVIV3::HearQueued(const QString &source)
{
    QPointer<DOVIV3> alive(this);
    const track_tags tags = read_track_tags(source);
    OwnSource = source;
    SourceFailureTold = false;
    // The same name queued again is another file all the same: a host that follows the
    // source hears of it.
    if (StateObject->source() == source)
        emit StateObject->sourceChanged(source);
    else
        StateObject->setSource(source);
    if (alive && OwnSource == source)
        StateObject->setTags(tags.meta_data, tags.cover_art);
    if (alive && OwnSource == source)
        BeginState();
}

// What the engine tells of the files of this control's queue, in their order: heard (it is
// the file playing now) or not playable (told, and skipped). A handler may open another file
// or delete the control; nothing of the old run is followed after that.
void DOVIV3::FollowQueue()
{
    const qint32 run = OwnRun;
    if (run == 0 || !QueuedAny)
        return;
    LoadEngine(false);
    if (engine_run_outcome(engine(), run) == RUN_REPLACED)
        return;   // the results are another run's
    QPointer<DOVIV3> alive(this);
    const auto current = [&] { return alive && OwnRun == run; };
    if (!SourceFailureTold) {
        if (const qint32 code = queue_error_code(engine_value("queueresult", OwnNumber)); code != 0) {
            SourceFailureTold = true;
            TellFileFailure({code, OwnSource});
        }
    }
    while (current() && !Queue.isEmpty() && Queue.first().number != 0) {
        const QueuedFile file = Queue.first();
        const qint32 result = engine_value("queueresult", file.number);
        if (result == QUEUE_WAITING)
            break;
        Queue.removeFirst();
        if (result == QUEUE_HEARD) {
            OwnNumber = file.number;
            HearQueued(file.source);
        } else {
            TellFileFailure({queue_error_code(result), file.source});
        }
    }
    if (current())
        HandQueueToEngine();
}

// The run ended before it took the files still queued (they came as it ended, or its queue
// was full): they play from here on, the first in a run of its own, the others queued to it.
bool DOVIV3::ContinueQueue()
{
    if (Queue.isEmpty())
        return false;
    const QString next = Queue.takeFirst().source;
    for (QueuedFile &file : Queue)
        file.number = 0;
    OpenOrPlay(next, 0, true);
    return true;
}

// The end of the run this control started: Finished, then ErrorCode when nothing could be
// heard. A run another control replaced ends with Finished alone: the outcome is the other
// run's. The run is forgotten before the events, so a handler that throws is not told
// twice, and one that starts another run keeps it.
void DOVIV3::ReportOwnRunEnd()
{
    if (OwnRun == 0)
        return;
    qint32 outcome = 0;
    try {
        LoadEngine(false);
        outcome = engine_run_outcome(engine(), OwnRun);
    } catch (...) {
        // The engine cannot be asked: for this control the run is over, and the tick says why.
        OwnRun = 0;
        emit Finished();
        throw;
    }
    if (outcome == RUN_STILL_ACTIVE)
        return;
    QPointer<DOVIV3> alive(this);
    // The queue's last results came with the end: the file heard last is the one that ended.
    const qint32 run = OwnRun;
    FollowQueue();
    if (!alive || OwnRun != run)
        return;
    OwnRun = 0;
    const qint32 code = outcome >= 0 ? run_error_code(outcome) : 0;
    const bool stopped = CloseAsked || outcome == RUN_REPLACED;
    if (!stopped && !Queue.isEmpty()) {
        // Not the end of the queue: no Finished; the file that failed is told.
        if (code != 0 && !SourceFailureTold)
            TellFileFailure({code, OwnSource});
        if (alive)
            ContinueQueue();
        return;
    }
    Queue.clear();
    if (code != 0 && SourceFailureTold) {
        // Told already, as it failed: the run went on with its queue, which failed too.
        EndState(DOVIV3State::InvalidMedia);
        if (alive)
            emit Finished();
        return;
    }
    if (code != 0)
        RaiseFailure({code, OwnSource});
    else
        EndState(stopped ? DOVIV3State::NoMedia : DOVIV3State::EndOfMedia);
    if (alive)
        emit Finished();
    if (alive && code != 0)
        RaiseErrorCode(code);
}

// What the engine says of the run this control follows, into the state object. The answers
// count only while that run is still active (an idle engine answers 0, a layer); a handler
// may start another file, and the rest of this tick's answers are then not that file's.
void DOVIV3::PollState()
{
    const qint32 run = OwnRun;
    if (run == 0)
        return;
    LoadEngine(false);
    const bool paused = engine_command("bpaused") != 0;
    const qint32 layer = engine_command("layer");
    DOVIV3State::Stream stream;
    if (layer >= 0) {
        stream.mpegVersion = mpeg_version_text(engine_command("mpegversion"));
        stream.layer = layer + 1;
        stream.bitrate = engine_command("avgbitrate");
        stream.vbr = engine_command("vbr") != 0;
        stream.sampleRate = engine_command("samplerate");
        stream.channelMode = mode_text(engine_command("mode"));
    }
    const qint64 duration = engine_command("getlenms");
    const qint64 position = engine_command("getposms");
    if (engine_value("runstatus", run) != 1)
        return;   // it ended meanwhile: the next tick reports its end
    QPointer<DOVIV3> alive(this);
    const auto current = [&] { return alive && OwnRun == run; };
    StateObject->setPlaybackState(paused ? DOVIV3State::PausedState : DOVIV3State::PlayingState);
    if (current())
        StateObject->setMediaStatus(layer >= 0 ? DOVIV3State::LoadedMedia : DOVIV3State::LoadingMedia);
    if (current())
        StateObject->setStream(stream);
    if (current())
        StateObject->setDuration(duration);
    if (current())
        StateObject->setPosition(position);
}

// mode 1 opens paused (OpenMP3), 0 plays at once (PlayMP3). The start mode shares one engine
// value with the close request, so it is sent only after the engine has stopped. The run this
// control had is replaced: it gets no Finished. A name that is not started is reported at
// the next tick; every run started here ends with Finished there, however short it is.
QVariant DOVIV3::OpenOrPlay(const QString &Filename, qint32 mode, bool keepQueue)
{
    const QString name = Filename;   // the host's string may change while events are pumped
    QPointer<DOVIV3> alive(this);   // handlers run while events are pumped, and may delete it
    LoadEngine(false);
    OwnRun = 0;
    CloseAsked = false;
    OwnSource = name;
    OwnNumber = 0;
    SourceFailureTold = false;
    const QList<QueuedFile> kept = keepQueue ? Queue : QList<QueuedFile>();
    CloseMP3();
    Queue = kept;
    QueuedAny = !Queue.isEmpty();
    // The file and its tags are known before its first frame is heard; a handler of their
    // signals may delete the control or open another file, which then is the one to start.
    const track_tags tags = read_track_tags(name);
    StateObject->setSource(name);
    if (alive)
        StateObject->setTags(tags.meta_data, tags.cover_art);
    if (alive && OwnSource == name)
        BeginState();
    if (!alive || OwnSource != name)
        return {};
    if (IsEmptyText(name)) {
        QueueRefusal(3, name);
        return {};
    }
    if (!FileIsReadable(name)) {
        QueueRefusal(5, name);
        return {};
    }
    const bool stopped = WaitUntilStopped();
    if (!alive)
        return {};
    if (!stopped) {
        QueueRefusal(255, name);   // the engine is held by a run that does not follow close
        return {};
    }
    // A seek the previous file ended before performing would otherwise move the new file.
    engine_value("seekfile", 0);
    StartMode(mode);
    ApplyVolume();
    // Gapless (-g): the encoder's delay and padding are not heard, so a file queued after
    // this one follows its last sample.
    OwnRun = engine_start_run(engine(), {encode_file_name(name).toStdString(), {"-g"}});
    if (OwnRun == 0) {
        QueueRefusal(255, name);   // refused, or no thread could be made for the run
        return {};
    }
    HandQueueToEngine();
    if (!Timer1->isActive())   // restarting would push the next tick back
        Timer1->start();
    return {};
}

// Waits for the previous playback to stop, pumping the host's messages so its window,
// timers and handlers keep running; this control's own ticks raise nothing meanwhile.
// Answers false when the engine is still busy after the limit (the new file is then not
// started: the engine would refuse a second run anyway), or when a handler deleted the
// control.
bool DOVIV3::WaitUntilStopped()
{
    QPointer<DOVIV3> alive(this);
    struct waiting_mark {
        QPointer<DOVIV3> &control;
        explicit waiting_mark(QPointer<DOVIV3> &c) : control(c) { ++control->Waiting; }
        ~waiting_mark() { if (control) --control->Waiting; }
    } mark(alive);
    // Each ask is the control's own GetStatusMP3: the engine is made sure of, then asked.
    LoadEngine(false);
    const bool idle = engine_wait_idle(engine(), STOP_WAIT_LIMIT, [&alive] {
        QCoreApplication::processEvents();
        if (!alive)
            return false;
        std::this_thread::sleep_for(1ms);   // a short rest keeps the wait from spinning a core
        LoadEngine(false);
        return true;
    });
    if (!idle && alive)
        qWarning("DOVIV3: the engine did not stop; the new file is not started");
    return idle && alive;
}

// Raises what is due, in order: refusals of names, the end of this control's own run, then
// what changed of the run it follows.
void DOVIV3::TickSteps()
{
    QPointer<DOVIV3> alive(this);
    RaiseQueuedRefusals();
    if (alive)
        RaiseQueueFailures();
    if (alive)
        FollowQueue();
    if (alive)
        ReportOwnRunEnd();
    if (alive)
        PollState();
}

// The only place events come from. The event loop runs the tick, not the host: a failure
// here (the engine's loading, or an exception thrown by the host's own handler) goes to the
// host as ErrorCode, with a bridge error's own number and text, and never unwinds through
// Qt. With nothing left to follow the timer rests until the next open.
void DOVIV3::Timer1Timer()
{
    if (Waiting > 0)
        return;   // inside OpenMP3 or PlayMP3: the host hears of it after the call
    QPointer<DOVIV3> alive(this);
    try {
        TickSteps();
    } catch (const bridge_error &error) {
        if (alive)
            RaiseError(error.number, error.description);
    } catch (const std::exception &error) {
        qWarning("DOVIV3: tick failed: %s", error.what());
        if (alive)
            RaiseError(255, QStringLiteral("Unexpected error"));
    } catch (...) {
        if (alive)
            RaiseError(255, QStringLiteral("Unexpected error"));
    }
    if (alive && OwnRun == 0 && QueuedRefusals.isEmpty() && QueueFailures.isEmpty())
        Timer1->stop();
}
