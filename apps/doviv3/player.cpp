// apps/doviv3/player.cpp
#include "apps/doviv3/player.h"

#include <algorithm>
#include <cstdint>

#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include "apps/common/failure_text.h"
#include "apps/doviv3/console.h"
#include "apps/doviv3/engine_log.h"
#include "apps/doviv3/play_keys.h"
#include "apps/doviv3/status_line.h"

Player::Player(const QStringList &list, bool keys, bool status, bool verbose_lines, bool gapless_join, QObject *parent)
    : QObject(parent), files(list), gapless(gapless_join), showStatus(status), verbose(verbose_lines)
{
    // The control's state object tells what changed; every slot that calls the control goes
    // through guarded.
    const DOVIV3State *state = player.State();
    const auto redraw = [this] { drawStatus(); };
    connect(state, &DOVIV3State::positionChanged, this, redraw);
    connect(state, &DOVIV3State::durationChanged, this, redraw);
    connect(state, &DOVIV3State::playbackStateChanged, this, redraw);
    connect(state, &DOVIV3State::streamChanged, this, redraw);
    connect(state, &DOVIV3State::volumeChanged, this, redraw);
    connect(state, &DOVIV3State::mutedChanged, this, redraw);
    connect(state, &DOVIV3State::mediaStatusChanged, this, &Player::onMediaStatus);
    connect(state, &DOVIV3State::errorOccurred, this, &Player::onError);
    connect(state, &DOVIV3State::sourceChanged, this, &Player::onSource);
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
    nextSoon();
}

void Player::stop(int code)
{
    if (phase != Phase::Failed)
        phase = Phase::Stopped;
    guarded([this] { player.CloseMP3(); });
    if (phase == Phase::Failed)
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
    if (phase == Phase::Failed)
        return;
    phase = Phase::Failed;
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
    if (stopped())
        return;
    joining = false;
    endStatusLine();
    // What the engine said of the file that ended (its summary) stays under that file's header.
    showEngineLines();
    tellPlayedToEnd();
    // A file queued and not heard yet is the next one: PlayMP3 takes it out of the queue.
    if (queuedIndex >= 0)
        nextIndex = queuedIndex;
    queuedIndex = -1;
    current = nextIndex++;
    if (current >= files.size()) {
        stop();
        return;
    }
    const QString &file = files.at(current);
    write_text(stdout, QStringLiteral("Playing %1/%2: %3\n").arg(current + 1).arg(files.size()).arg(file));
    lastLine.clear();
    // Its end or its failure comes from the control's state, at a tick after this call.
    phase = Phase::Playing;
    player.PlayMP3(file);
    showTags();
}

// The file after the current one is queued once the current one plays (its first frame is
// in), so the engine has it long before the current one's last sample; one file ahead, so
// the keys n and p and the lines of each file stay as they are. A file that cannot be played
// ends as before, and the next is played after it.
void Player::queueAhead()
{
    if (!gapless || stopped() || queuedIndex >= 0 || nextIndex >= files.size())
        return;
    queuedIndex = nextIndex++;
    player.QueueMP3(files.at(queuedIndex));
}

// The queued file is heard from now on: the one before played to its end, unless it failed.
// The state's tags and length follow the source within the same tick, so they are read
// after it.
void Player::onSource(const QString &source)
{
    if (queuedIndex < 0 || source != files.at(queuedIndex) || stopped())
        return;
    const qint64 endedLength = player.State()->duration();
    const bool endedWell = phase != Phase::PlayingFailed;
    // The ended file's line, whole, before the next file's position and length reach it.
    drawEndStatus();
    joining = true;
    QTimer::singleShot(0, this, [this, endedLength, endedWell] {
        guarded([this, endedLength, endedWell] { onQueuedHeard(endedLength, endedWell); });
    });
}

void Player::onQueuedHeard(qint64 endedLength, bool endedWell)
{
    joining = false;
    if (stopped() || queuedIndex < 0)
        return;
    endStatusLine();
    showEngineLines();
    phase = endedWell ? Phase::Ended : Phase::Between;
    lengthShown = clock_text(endedLength);
    tellPlayedToEnd();
    current = queuedIndex;
    queuedIndex = -1;
    const QString &file = files.at(current);
    write_text(stdout, QStringLiteral("Playing %1/%2: %3\n").arg(current + 1).arg(files.size()).arg(file));
    lastLine.clear();
    phase = Phase::Playing;
    showTags();
    if (player.State()->mediaStatus() == DOVIV3State::LoadedMedia)
        queueAhead();
}

// From the first file, the previous one is the first again.
void Player::playPrevious()
{
    nextIndex = std::max<qsizetype>(current - 1, 0);
    queuedIndex = -1;
    leaveFile();
    nextSoon();
}

void Player::leaveFile()
{
    if (awaitingEnd())
        phase = Phase::Between;
}

// The tags the control read from the file as it opened it, before anything was heard.
void Player::showTags()
{
    const QVariantMap tags = player.State()->metaData();
    const std::pair<const char *, const char *> fields[] = {
        {"Title:  ", "title"}, {"Artist: ", "artist"}, {"Album:  ", "album"}};
    for (const auto &[label, key] : fields) {
        const QString value = tags.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            write_text(stdout, QStringLiteral("  %1%2\n").arg(QLatin1String(label), value));
    }
}

// Said after the file's last status line, and after what the engine said of the file.
void Player::tellPlayedToEnd()
{
    if (phase != Phase::Ended)
        return;
    phase = Phase::Between;
    const QString length = lengthShown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lengthShown);
    write_text(stdout, QStringLiteral("Played to the end: %1%2\n").arg(files.at(current), length));
}

void Player::showKeys()
{
    writeAbove(stdout, QStringLiteral("keys:\n") + play_keys_text(QStringLiteral("  ")));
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
    lastLine.clear();
    write_text(stream, text);
    drawStatus();
}

// The end of the current file, as the control's state tells it: played to its end, or
// nothing of it could be played (errorOccurred has said why). A file closed or replaced
// here (q, n, p) is no end to tell.
void Player::onMediaStatus(DOVIV3State::MediaStatus status)
{
    if (status == DOVIV3State::LoadedMedia && awaitingEnd())
        queueAhead();
    if (!awaitingEnd() || (status != DOVIV3State::EndOfMedia && status != DOVIV3State::InvalidMedia))
        return;
    if (status == DOVIV3State::EndOfMedia) {
        phase = Phase::Ended;
        drawEndStatus();
        lengthShown = clock_text(player.State()->duration());
    } else {
        phase = Phase::Between;
        anyFailed = true;
    }
    nextSoon();
}

// The control names the file it is about.
void Player::onError(qint32, const QString &text, const QString &source)
{
    endStatusLine();
    print_error(QStringLiteral("%1: %2").arg(source, text.trimmed()));
    anyFailed = true;
    // The queued file cannot be played: the one after it is queued in its place, while the
    // current one goes on.
    if (current >= 0 && current < files.size() && source == files.at(current)) {
        if (phase == Phase::Playing)
            phase = Phase::PlayingFailed;
    } else if (queuedIndex >= 0 && source == files.at(queuedIndex)) {
        queuedIndex = -1;
        QTimer::singleShot(0, this, [this] { guarded([this] { queueAhead(); }); });
    }
}

// Drawn once the file's first frame is in, and again whenever what it shows changes.
void Player::drawStatus()
{
    const DOVIV3State &state = *player.State();
    if (!showStatus || !awaitingEnd() || joining || state.mediaStatus() != DOVIV3State::LoadedMedia)
        return;
    const QString text = status_text(state).left(terminal_columns(stdout) - 1);
    if (lineShown && text == lastLine)
        return;
    write_text(stdout, QStringLiteral("\r%1\x1b[K").arg(text));
    lastLine = text;
    lineShown = true;
}

// A file played to its end leaves its line whole, as the last tick before the end does not.
void Player::drawEndStatus()
{
    if (!showStatus || !lineShown)
        return;
    const QString text = status_text(*player.State(), true).left(terminal_columns(stdout) - 1);
    write_text(stdout, QStringLiteral("\r%1\x1b[K").arg(text));
    lastLine = text;
}

void Player::endStatusLine()
{
    if (lineShown)
        write_text(stdout, QStringLiteral("\n"));
    lineShown = false;
    lastLine.clear();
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

// The key's command comes from the table of the keys (play_keys.cpp).
qsizetype Player::handleKey(const QByteArray &pending)
{
    qsizetype used = 0;
    if (const std::optional<play_command> command = play_key_command(pending, used))
        runKey(*command);
    return used;
}

void Player::runKey(const play_command &command)
{
    switch (command.action) {
    case play_action::pause_resume: togglePause(); break;
    case play_action::seek_by: seekBy(command.amount); break;
    case play_action::seek_to_tenths: seekToTenths(command.amount); break;
    case play_action::change_volume: changeVolume(command.amount); break;
    case play_action::mute: toggleMute(); break;
    case play_action::next_file:
        leaveFile();
        nextSoon();
        break;
    case play_action::previous_file: playPrevious(); break;
    case play_action::list_keys: showKeys(); break;
    case play_action::quit: stop(); break;
    }
}

void Player::togglePause()
{
    if (!awaitingEnd())
        return;
    if (player.State()->playbackState() == DOVIV3State::PausedState)
        player.ResumeMP3();
    else
        player.PauseMP3();
}

// The volume and the mute are the control's settings: they last across the files, and work
// between files too.
void Player::changeVolume(int points)
{
    player.SetVolume(std::clamp(player.State()->volume() + points, 0, 100));
}

void Player::toggleMute()
{
    player.SetMute(!player.State()->muted());
}

// By playing time, not bytes, so a key lands where a listener expects on a VBR file too. The
// state's position is the last seek's target from the moment it is asked, so repeated
// presses keep moving.
void Player::seekBy(qint32 ms)
{
    if (!awaitingEnd())
        return;
    seekToTime(player.State()->position() + ms);
}

void Player::seekToTenths(int tenths)
{
    if (!awaitingEnd())
        return;
    seekToTime(player.State()->duration() * tenths / 10);
}

// The engine clamps the time to the file: before its start is the start, past its end ends it.
void Player::seekToTime(qint64 ms)
{
    player.SetTimePosition(static_cast<qint32>(std::clamp<qint64>(ms, 0, INT32_MAX)));
}
