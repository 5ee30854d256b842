// control/doviv3_conversion.cpp
// The conversion interface over the engine client, through the control's own bridge: the
// same loaded engine as every DOVIV3 of the process, so a control and a conversion never load
// it twice. Every command word a converting host needs is sent from here.
#include "control/doviv3_conversion.h"

#include <algorithm>
#include <chrono>

#include "bridge/dll_interface2.h"
#include "bridge/engine_client.h"
#include "control/control_engine.h"
#include "control/engine_answers.h"
#include "control/track_tags.h"

// The outcomes are the engine's numbers, passed on as they come.
static_assert(int{DOVIV3Conversion::Replaced} == RUN_REPLACED && int{DOVIV3Conversion::Running} == RUN_STILL_ACTIVE);
static_assert(int{DOVIV3Conversion::Converted} == RUN_PLAYED && int{DOVIV3Conversion::NoAudio} == RUN_NO_AUDIO &&
              int{DOVIV3Conversion::NoDevice} == RUN_NO_DEVICE && int{DOVIV3Conversion::OutputFailed} == RUN_OUTPUT_FAILED &&
              int{DOVIV3Conversion::Failed} == RUN_FAILED);

namespace {

using namespace std::chrono_literals;

constexpr auto STOP_WAIT_LIMIT = 5s;   // for the run before a start to end
constexpr auto STOP_WAIT_STEP = 20ms;     // the longest wait between two asks
constexpr int WAIT_STEP_MS = 1000;         // of a wait for ever: each wait on the engine

std::string bytes_of(const QString &text) { return encode_file_name(text).toStdString(); }

// What is left of a wait until deadline, in whole ms rounded up: 0 or less once it has passed.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// The call forms show a message box when the engine is not loaded: a conversion that asks
// after the engine was released answers what a run that has ended answers instead.
bool engine_loaded() { return bridge().EngineLoaded; }

}   // namespace

DOVIV3Conversion DOVIV3Conversion::start(const QString &Filename, const QString &Output, const QStringList &Options,
                                         bool Held)
{
    DOVIV3Conversion conversion;
    if (!inputReadable(Filename)) {
        conversion.Why = InputUnreadable;
        return conversion;
    }
    LoadEngine(false);
    if (!engine_stop_and_wait(engine(), STOP_WAIT_LIMIT, STOP_WAIT_STEP)) {
        conversion.Why = EngineBusy;
        return conversion;
    }
    engine_set_start_mode(engine(), Held ? CONTROL_PAUSE : CONTROL_RUN);
    // The output follows "-o" in the same word, which the engine takes whole: it needs no
    // guard against a leading "-".
    run_words words{bytes_of(Filename), {bytes_of(QStringLiteral("-o") + Output)}};
    for (const QString &option : Options)
        words.more.push_back(bytes_of(option));
    conversion.Run = engine_start_run(engine(), words);
    if (conversion.Run == 0)
        conversion.Why = EngineRefused;
    return conversion;
}

bool DOVIV3Conversion::inputReadable(const QString &Filename)
{
    return FileIsReadable(Filename);
}

DOVIV3Conversion::Progress DOVIV3Conversion::progress() const
{
    Progress now;
    if (Run == 0 || !engine_loaded() || engine_run_outcome(engine(), Run) != RUN_STILL_ACTIVE)
        return now;
    // The run's answers are its own from its start; asked after it, they are checked again
    // below, so a run that ended in between answers no later run's values.
    now.inputBytes = engine_query(engine(), "posicao");
    now.seconds = engine_query(engine(), "seconds");
    now.described = engine_query(engine(), "bitrate") != 0;
    now.lengthFinal = engine_query(engine(), "getlenfinal") != 0;
    now.mpegVersion = mpeg_version_answer(engine_query(engine(), "mpegversion"));
    if (engine_run_outcome(engine(), Run) != RUN_STILL_ACTIVE)
        return {};
    now.running = true;
    return now;
}

void DOVIV3Conversion::close() const
{
    if (Run != 0 && engine_loaded() && engine_run_outcome(engine(), Run) == RUN_STILL_ACTIVE)
        engine_query(engine(), "bclose");
}

DOVIV3Conversion::Outcome DOVIV3Conversion::outcome() const
{
    if (Run == 0 || !engine_loaded())
        return Replaced;
    return static_cast<Outcome>(engine_run_outcome(engine(), Run));
}

int DOVIV3Conversion::outcomeErrno() const
{
    return outcome() == OutputFailed ? engine_run_errno(engine()) : 0;
}

qint32 DOVIV3Conversion::writtenMs() const
{
    const Outcome now = outcome();
    return now == Running || now == Replaced ? 0 : engine_run_written_ms(engine());
}

bool DOVIV3Conversion::waitEnded(int limitMs, int stepMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (outcome() == Running) {
        const auto left = time_left(deadline);
        if (limitMs > 0 && left.count() <= 0)
            return false;
        const auto step = std::chrono::milliseconds(std::max(stepMs, 1));
        engine_wait_run(engine(), Run, RUN_GOAL_END, limitMs > 0 ? std::min(step, left) : step);
    }
    return true;
}

bool DOVIV3Conversion::waitUntil(Milestone what, int limitMs) const
{
    if (what == Ended)
        return waitEnded(limitMs, limitMs > 0 ? limitMs : WAIT_STEP_MS);
    const run_goal goal = what == Described ? RUN_GOAL_DESCRIBED : RUN_GOAL_LENGTH_FINAL;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (Run != 0 && engine_loaded()) {
        const auto left = time_left(deadline);
        if (limitMs > 0 && left.count() <= 0)
            return false;
        if (engine_wait_run(engine(), Run, goal, std::chrono::milliseconds(limitMs > 0 ? left.count() : WAIT_STEP_MS)))
            return true;
    }
    return true;   // no run to wait for: as a run that has ended
}

// Asked as progress() asks: the answers count only when the run was still active after them.
DOVIV3Conversion::Stream DOVIV3Conversion::stream() const
{
    Stream now;
    if (Run == 0 || !engine_loaded() || engine_run_outcome(engine(), Run) != RUN_STILL_ACTIVE)
        return now;
    now.mpegVersion = mpeg_version_answer(engine_command("mpegversion"));
    now.layer = layer_answer();
    now.bitrate = engine_command("bitrate");
    now.vbr = engine_command("vbr") != 0;
    now.sampleRate = engine_command("samplerate");
    now.stereoMode = stereo_mode_answer();
    now.lengthBytes = engine_command("totalbytes");
    now.lengthMs = engine_command("getlenmp3");
    now.lengthText = time_answer("getlenstring");
    if (engine_run_outcome(engine(), Run) != RUN_STILL_ACTIVE)
        return {};
    return now;
}

qint32 DOVIV3Conversion::audioDeviceCount()
{
    LoadEngine(false);
    return engine_device_count(engine());
}

QString DOVIV3Conversion::audioDeviceName(qint32 device)
{
    LoadEngine(false);
    return device_name_answer(device);
}

QString DOVIV3Conversion::noAudioDeviceReason()
{
    LoadEngine(false);
    return QString::fromStdString(engine_no_device_reason(engine()));
}

QVariantMap DOVIV3Conversion::metaDataOf(const QString &Filename, QImage *coverArt)
{
    track_tags tags = read_track_tags(Filename);
    if (coverArt != nullptr)
        *coverArt = tags.cover_art;
    return tags.meta_data;
}

bool DOVIV3Conversion::releaseEngine()
{
    if (engine_loaded() && engine_query(engine(), "bstatus") == 0)
        UnloadEngine();
    return !engine_loaded();
}
