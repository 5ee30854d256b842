// apps/doviv3/player.h
// "doviv3 play": plays a list of files one after another through the DOVIV3 control, with
// a live status line and single-key control on a terminal.
#pragma once

#include <cstdio>
#include <functional>

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include "apps/doviv3/play_keys.h"
#include "control/doviv3.h"

class QSocketNotifier;

class Player : public QObject
{
    Q_OBJECT
public:
    // keys: read single keys from standard input; status: draw the status line on stdout;
    // verbose: show the engine's own lines (engine_log.h) above it. gapless: each file is
    // queued to follow the one before without a gap (QueueMP3); else each is played once the
    // one before has ended.
    Player(const QStringList &files, bool keys, bool status, bool verbose, bool gapless = true,
           QObject *parent = nullptr);

    DOVIV3 &control() { return player; }

    // Starts the first file once the event loop runs.
    void start();
    // Stops at once (q, or a termination signal) with the given exit code, or with the
    // list's code when code is negative.
    void stop(int code = -1);
    // Runs step so that nothing it throws leaves the player's slots: a failure of the control
    // or the bridge (error 70, 5001, ...) ends the list with its error line and exit code 1.
    void guarded(const std::function<void()> &step);

signals:
    void done(int exit_code);

private:
    void playNext();
    void playPrevious();
    void showTags();
    void showKeys();
    void showEngineLines();
    void tellPlayedToEnd();
    void queueAhead();
    void onSource(const QString &source);
    // endedWell: the file before it did not fail (as onSource found it).
    void onQueuedHeard(qint64 endedLength, bool endedWell);
    // Writes text above the status line, which is drawn again under it.
    void writeAbove(std::FILE *stream, const QString &text);
    void nextSoon();
    void fail(const QString &text);
    void onMediaStatus(DOVIV3State::MediaStatus status);
    void onError(qint32 code, const QString &text, const QString &source);
    void readKeys();
    // Handles the key at the head of pending; answers the bytes used, 0 when more are needed.
    qsizetype handleKey(const QByteArray &pending);
    void runKey(const play_command &command);
    void togglePause();
    void changeVolume(int points);
    void toggleMute();
    void seekBy(qint32 ms);
    void seekToTenths(int tenths);
    void seekToTime(qint64 ms);
    void drawStatus();
    void drawEndStatus();
    void endStatusLine();
    int listExitCode() const;

    // Where the list stands with its current file.
    enum class Phase {
        Between,         // no end awaited: before the first file, after n or p, or after a
                         // file that could not be played
        Playing,         // the current file started: its end or its failure moves on
        PlayingFailed,   // the current file could not be played, and its run goes on with
                         // the file queued after it
        Ended,           // the current file played to its end: told before the next step
        Stopped,         // after stop: nothing more starts
        Failed,          // a failure of the control was told; the event loop is ending
    };
    bool awaitingEnd() const { return phase == Phase::Playing || phase == Phase::PlayingFailed; }
    bool stopped() const { return phase == Phase::Stopped || phase == Phase::Failed; }
    // n and p: the current file's end is no longer awaited (one that ended is still told).
    void leaveFile();

    DOVIV3 player;
    QStringList files;
    qsizetype current = -1;
    qsizetype nextIndex = 0;      // the file to play or queue next
    qsizetype queuedIndex = -1;   // the file handed to QueueMP3 and not heard yet; -1 none
    Phase phase = Phase::Between;
    QString lengthShown;          // the current file's length when it ended: the next file's start clears the state's
    bool anyFailed = false;       // a file of the list could not be played: the exit code says so
    // How the player was asked to run, fixed from its start.
    bool gapless = true;
    bool showStatus = false;
    bool verbose = false;
    // The status line on the terminal: whether one is drawn, and its text, so an unchanged one
    // is not redrawn.
    bool lineShown = false;
    QString lastLine;
    bool joining = false;         // the queued file is heard and the state describes it: its
                                  // line starts once the ended file's lines are out
    QSocketNotifier *keyNotifier = nullptr;
    QSocketNotifier *engineLines = nullptr;
    QByteArray pendingKeys;
};
