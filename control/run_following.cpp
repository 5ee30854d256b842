// control/run_following.cpp
// How the DOVIV3 control starts a run and follows it: OpenMP3 and PlayMP3 wait for the engine
// to stop and start a run of this control's own; Timer1 is the one poller, which raises the
// refusals of names, follows the run's queue, reports the run's end and carries what the
// engine says of the run into the state object. Events reach a host only from here, never
// inside a method it called.
#include "control/doviv3.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "control/control_engine.h"
#include "control/engine_answers.h"
#include "control/track_tags.h"
#include "engine/shared/play_queue.h"

namespace {

using namespace std::chrono_literals;

// The engine guarantees that a close ends a run within about 100 ms; a run still alive after
// this long will not stop, and the open path stops waiting for it rather than hang the host.
constexpr auto STOP_WAIT_LIMIT = 5s;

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

}   // namespace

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
        stream.mpegVersion = mpeg_version_answer(engine_command("mpegversion"));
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
    // The facts first, then the states that announce them: a host that reads the length when
    // the media turns loaded (or the position when the playback turns paused) finds it there.
    StateObject->setStream(stream);
    if (current())
        StateObject->setDuration(duration);
    if (current())
        StateObject->setPosition(position);
    if (current())
        StateObject->setPlaybackState(paused ? DOVIV3State::PausedState : DOVIV3State::PlayingState);
    if (current())
        StateObject->setMediaStatus(layer >= 0 ? DOVIV3State::LoadedMedia : DOVIV3State::LoadingMedia);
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
