// apps/doviv3/player.cpp
#include "apps/doviv3/player.h"

#include <algorithm>

#include <unistd.h>

#include <QFileInfo>
#include <QSocketNotifier>

#include "apps/common/failure_text.h"
#include "apps/common/track_tags.h"
#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/status_line.h"

namespace {

constexpr int STATUS_INTERVAL_MS = 250;
// A file whose engine run is idle this long without a Finished never played (it failed to
// start, or ended before the control could see it run).
constexpr qint64 IDLE_LIMIT_MS = 1000;
constexpr qint32 SEEK_STEP_MS = 5000;   // an arrow key's step in playing time
constexpr int VOLUME_STEP = 5;   // points of the volume's percentage per + or - key
// The engine's answers keep the previous file's values until the new run has decoded its
// first frame, which takes a few milliseconds once the device is open: the status line of a
// file is drawn only this long after its start.
constexpr qint64 FIRST_STATUS_MS = 200;

const QString key_list = QStringLiteral("keys: space pause/resume, left/right seek 5 s, 0-9 jump to 0-90 % of the time,\n"
                                        "      + / - volume up/down 5 %, m mute/unmute,\n"
                                        "      n next file, p previous file, h this list, q quit\n");

}   // namespace

Player::Player(const QStringList &list, bool keys, bool status, bool verbose_lines, QObject *parent)
    : QObject(parent), files(list), showStatus(status), verbose(verbose_lines)
{
    // Every slot that calls the control goes through guarded.
    connect(&player, &DOVIV3::Finished, this, [this] { guarded([this] { onFinished(); }); });
    connect(&player, &DOVIV3::ErrorCode, this, &Player::onErrorCode);
    statusTimer.setInterval(STATUS_INTERVAL_MS);
    connect(&statusTimer, &QTimer::timeout, this, [this] { guarded([this] { refresh(); }); });
    if (keys) {
        keyNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(keyNotifier, &QSocketNotifier::activated, this, [this] { guarded([this] { readKeys(); }); });
    }
    if (engine_log_descriptor() >= 0) {
        engineLines = new QSocketNotifier(engine_log_descriptor(), QSocketNotifier::Read, this);
        connect(engineLines, &QSocketNotifier::activated, this, &Player::showEngineLines);
    }
}

void Player::start()
{
    statusTimer.start();
    nextSoon();
}

void Player::stop(int code)
{
    stopped = true;
    statusTimer.stop();
    awaitingEnd = false;
    guarded([this] { player.CloseMP3(); });
    if (failed)
        return;
    endStatusLine();
    emit done(code < 0 ? listExitCode() : code);
}

void Player::guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &error) {
        fail(failure_text(error));
    } catch (...) {
        fail(QStringLiteral("unexpected error"));
    }
}

// The control cannot reach the engine, so no later file would play either: the list ends
// here. Only the first failure is told; what the event loop still runs finds it stopped.
void Player::fail(const QString &text)
{
    if (failed)
        return;
    failed = true;
    stopped = true;
    statusTimer.stop();
    awaitingEnd = false;
    endStatusLine();
    print_error(text);
    emit done(EXIT_FAILED);
}

int Player::listExitCode() const
{
    return anyFailed ? EXIT_FAILED : EXIT_OK;
}

// Queued, so a Finished handler or a key handler never starts a file from inside the
// control's own call stack.
void Player::nextSoon()
{
    QTimer::singleShot(0, this, [this] { guarded([this] { playNext(); }); });
}

void Player::playNext()
{
    if (stopped)
        return;
    endStatusLine();
    // What the engine said of the file that ended (its summary) stays under that file's header.
    showEngineLines();
    tellPlayedToEnd();
    if (++current >= files.size()) {
        stop();
        return;
    }
    const QString &file = files.at(current);
    write_text(stdout, QStringLiteral("Playing %1/%2: %3\n").arg(current + 1).arg(files.size()).arg(file));
    lengthShown.clear();
    showTags(file);
    startFailed = false;
    awaitingEnd = false;
    starting = true;
    sinceStart.start();
    player.PlayMP3(file);
    starting = false;
    if (startFailed) {
        anyFailed = true;
        nextSoon();
        return;
    }
    awaitingEnd = true;
    idleFor.invalidate();
}

// From the first file, the previous one is the first again.
void Player::playPrevious()
{
    current = std::max<qsizetype>(current - 2, -1);
    awaitingEnd = false;
    nextSoon();
}

void Player::showTags(const QString &file)
{
    const TrackTags tags = readTrackTags(file);
    const std::pair<const char *, QString> fields[] = {
        {"Title:  ", tags.title}, {"Artist: ", tags.artist}, {"Album:  ", tags.album}};
    for (const auto &[label, value] : fields) {
        if (!value.isEmpty())
            write_text(stdout, QStringLiteral("  %1%2\n").arg(QLatin1String(label), value));
    }
}

// Said after the file's last status line, which may stop short of 100 %: the status is
// drawn four times a second and the end comes between two.
void Player::tellPlayedToEnd()
{
    if (!playedToEnd)
        return;
    playedToEnd = false;
    const QString length = lengthShown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lengthShown);
    write_text(stdout, QStringLiteral("Played to the end: %1%2\n").arg(files.at(current), length));
}

void Player::showKeys()
{
    writeAbove(stdout, key_list);
}

void Player::showEngineLines()
{
    const QStringList lines = engine_log_take();
    if (!verbose || lines.isEmpty())
        return;
    writeAbove(error_stream(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void Player::writeAbove(std::FILE *stream, const QString &text)
{
    if (lineShown)
        write_text(stdout, QStringLiteral("\r\x1b[K"));
    lineShown = false;
    write_text(stream, text);
    drawStatus();
}

void Player::fileFailed(const QString &reason)
{
    endStatusLine();
    print_error(QStringLiteral("%1: %2").arg(files.at(current), reason));
    anyFailed = true;
    awaitingEnd = false;
    player.CloseMP3();
    nextSoon();
}

void Player::onFinished()
{
    if (starting || !awaitingEnd)
        return;
    drawStatus();   // the final position
    awaitingEnd = false;
    playedToEnd = true;   // until an ErrorCode says nothing was heard
    nextSoon();
}

void Player::onErrorCode(qint32 &, QString &description)
{
    playedToEnd = false;
    endStatusLine();
    const QString file = current >= 0 && current < files.size() ? files.at(current) : QString();
    print_error(QStringLiteral("%1: %2").arg(file, description.trimmed()));
    if (starting)
        startFailed = true;
    else
        anyFailed = true;
}

void Player::refresh()
{
    if (!awaitingEnd)
        return;
    if (player.GetStatusMP3()) {
        idleFor.invalidate();
        drawStatus();
    } else if (!idleFor.isValid()) {
        idleFor.start();
    } else if (idleFor.elapsed() > IDLE_LIMIT_MS) {
        fileFailed(QStringLiteral("could not be played"));
    }
}

// Drawn once the first frame is decoded: before that every query answers 0.
void Player::drawStatus()
{
    if (!showStatus || !awaitingEnd || sinceStart.elapsed() < FIRST_STATUS_MS || player.GetBitrate() == 0)
        return;
    // The run's answers are gone by the time its end is told: keep the length shown.
    lengthShown = player.GetTimeMP3String().trimmed();
    const QString text = status_text(player).left(terminal_columns(stdout) - 1);
    write_text(stdout, QStringLiteral("\r%1\x1b[K").arg(text));
    lineShown = true;
}

void Player::endStatusLine()
{
    if (lineShown)
        write_text(stdout, QStringLiteral("\n"));
    lineShown = false;
}

void Player::readKeys()
{
    char bytes[64];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) {   // end of input: no more keys, keep playing
        keyNotifier->setEnabled(false);
        return;
    }
    pendingKeys.append(bytes, got);
    while (!pendingKeys.isEmpty()) {
        const qsizetype used = handleKey(pendingKeys);
        if (used == 0)
            break;
        pendingKeys.remove(0, used);
    }
}

// Arrow keys come as ESC [ C / ESC [ D (or ESC O C / ESC O D in application mode).
qsizetype Player::handleKey(const QByteArray &pending)
{
    const char key = pending.at(0);
    if (key != '\x1b') {
        switch (key) {
        case ' ': togglePause(); break;
        case 'n': case 'N': awaitingEnd = false; nextSoon(); break;
        case 'p': case 'P': playPrevious(); break;
        case 'h': case 'H': case '?': showKeys(); break;
        case 'q': case 'Q': stop(); break;
        case '+': case '=': changeVolume(VOLUME_STEP); break;   // '=' is + without the shift
        case '-': changeVolume(-VOLUME_STEP); break;
        case 'm': case 'M': toggleMute(); break;
        default:
            if (key >= '0' && key <= '9')
                seekToTenths(key - '0');
            break;
        }
        return 1;
    }
    if (pending.size() < 3)
        return 0;
    if (pending.at(1) == '[' || pending.at(1) == 'O') {
        if (pending.at(2) == 'C')
            seekBy(SEEK_STEP_MS);
        else if (pending.at(2) == 'D')
            seekBy(-SEEK_STEP_MS);
        return 3;
    }
    return 1;
}

void Player::togglePause()
{
    if (!awaitingEnd)
        return;
    if (player.IsPaused())
        player.ResumeMP3();
    else
        player.PauseMP3();
    drawStatus();
}

// The volume and the mute are the control's settings: they last across the files, and work
// between files too.
void Player::changeVolume(int points)
{
    player.SetVolume(std::clamp(player.GetVolume() + points, 0, 100));
    drawStatus();
}

void Player::toggleMute()
{
    player.SetMute(!player.GetMute());
    drawStatus();
}

// By playing time, not bytes, so a key lands where a listener expects on a VBR file too. The
// control's position answers the last seek's target from the moment it is asked, so repeated
// presses keep moving (by whole seconds, as the position counts them).
void Player::seekBy(qint32 ms)
{
    if (!awaitingEnd)
        return;
    seekToTime(player.GetSeconds() * 1000 + ms);
}

void Player::seekToTenths(int tenths)
{
    if (!awaitingEnd)
        return;
    seekToTime(static_cast<qint32>(static_cast<qint64>(player.GetMP3LengthTime()) * tenths / 10));
}

// The engine clamps the time to the file: before its start is the start, past its end ends it.
void Player::seekToTime(qint32 ms)
{
    player.SetTimePosition(std::max(ms, 0));
    drawStatus();
}
