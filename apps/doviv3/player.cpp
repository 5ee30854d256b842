// apps/doviv3/player.cpp
#include "apps/doviv3/player.h"

#include <algorithm>

#include <unistd.h>

#include <QFileInfo>
#include <QSocketNotifier>

#include "apps/doviv3/console.h"
#include "apps/doviv3/status_line.h"

namespace {

constexpr int STATUS_INTERVAL_MS = 250;
// A file whose engine run is idle this long without a Finished never played (it failed to
// start, or ended before the control could see it run).
constexpr qint64 IDLE_LIMIT_MS = 1000;
constexpr int SEEK_STEP = 5;
constexpr qint64 SEEK_SETTLE_MS = 1000;

}   // namespace

Player::Player(const QStringList &list, bool keys, bool status, QObject *parent)
    : QObject(parent), files(list), showStatus(status)
{
    connect(&player, &DOVIV3::Finished, this, &Player::onFinished);
    connect(&player, &DOVIV3::ErrorCode, this, &Player::onErrorCode);
    statusTimer.setInterval(STATUS_INTERVAL_MS);
    connect(&statusTimer, &QTimer::timeout, this, &Player::refresh);
    if (keys) {
        keyNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(keyNotifier, &QSocketNotifier::activated, this, &Player::readKeys);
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
    player.CloseMP3();
    endStatusLine();
    emit done(code < 0 ? listExitCode() : code);
}

int Player::listExitCode() const
{
    return anyFailed ? EXIT_FAILED : EXIT_OK;
}

// Queued, so a Finished handler or a key handler never starts a file from inside the
// control's own call stack.
void Player::nextSoon()
{
    QTimer::singleShot(0, this, &Player::playNext);
}

void Player::playNext()
{
    if (stopped)
        return;
    endStatusLine();
    if (++current >= files.size()) {
        stop();
        return;
    }
    const QString &file = files.at(current);
    write_text(stdout, QStringLiteral("Playing %1/%2: %3\n").arg(current + 1).arg(files.size()).arg(file));
    paused = false;
    seekTarget = -1;
    startFailed = false;
    awaitingEnd = false;
    starting = true;
    player.PlayMP3(file);
    starting = false;
    if (startFailed) {
        anyFailed = true;
        nextSoon();
        return;
    }
    awaitingEnd = true;
    idleFor.invalidate();
    refresh();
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
    awaitingEnd = false;
    drawStatus();   // the final position
    nextSoon();
}

void Player::onErrorCode(qint32 &, QString &description)
{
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
    if (!showStatus || player.GetBitrate() == 0)
        return;
    const QString text = status_text(player, paused).left(terminal_columns(stdout) - 1);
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
        case 'q': case 'Q': stop(); break;
        default: break;
        }
        return 1;
    }
    if (pending.size() < 3)
        return 0;
    if (pending.at(1) == '[' || pending.at(1) == 'O') {
        if (pending.at(2) == 'C')
            seekBy(SEEK_STEP);
        else if (pending.at(2) == 'D')
            seekBy(-SEEK_STEP);
        return 3;
    }
    return 1;
}

void Player::togglePause()
{
    if (!awaitingEnd)
        return;
    paused = !paused;
    if (paused)
        player.PauseMP3();
    else
        player.ResumeMP3();
    drawStatus();
}

// The control's percentage moves in whole seconds and settles a moment after a seek, so a
// key pressed soon after the last seek starts from that seek's target: repeated presses keep
// moving.
void Player::seekBy(int percent)
{
    if (!awaitingEnd)
        return;
    const bool recent = seekTarget >= 0 && sinceSeek.isValid() && sinceSeek.elapsed() < SEEK_SETTLE_MS;
    const int base = recent ? seekTarget : player.GetPercentPosition();
    seekTarget = std::clamp(base + percent, 0, 100);
    sinceSeek.start();
    player.SetPlaybackPercentPosition(seekTarget);
    drawStatus();
}
