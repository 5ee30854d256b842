// apps/doviv3-player/player_window.h
// The demo form of doviv3-player: a DOVIV3 control on a window with the buttons, slider,
// labels, cover, queue, device chooser and event log a developer would put on a test form,
// and the keys a user of a media player expects. Everything it shows comes from the control's
// state object, as its signals say what changed. The widgets and their layout are the form's
// (player_form.h); the window gives them their actions.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "apps/doviv3-player/player_form.h"

class DOVIV3;
class DOVIV3State;
class QDragEnterEvent;
class QDropEvent;

class PlayerWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum class PlaybackState { Stopped, Playing, Paused };

    explicit PlayerWindow(QWidget *parent = nullptr);

    DOVIV3 *control() const { return form_.control; }
    QString fileName() const;
    void setFileName(const QString &name);
    PlaybackState state() const;

    // The files to play one after another; the first is put in the file field and plays.
    void playQueue(const QStringList &files);
    QStringList queue() const { return queue_; }

    // The actions of the buttons and keys, callable directly (by main for the files on the
    // command line).
    void play();
    void openPaused();
    void togglePlayback();
    void pause();
    void resume();
    void closeFile();
    void playNext();
    void playPrevious();
    // Moves the position by step_ms (negative: back), from the position the state shows,
    // which is the last seek's target from the moment it is asked: repeated steps add up.
    void seekBy(qint32 step_ms);

    // Shows everything again from the control's state; its signals call the parts of it.
    void refresh();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void connectCommands();
    void connectVolume();
    void connectSlider();
    void connectQueue();
    void connectEventLog();
    void makeShortcuts();
    void followState();
    void reportUnopenedPages();
    const DOVIV3State &shown() const;
    bool fileOpen() const;

    void start(const QString &file, PlaybackState first);
    void startAt(qsizetype index);
    void chooseFile();
    void addFiles();
    void fillDevices();
    void applyDevice(int index);
    void seekToSlider();
    void sliderAction(int action);
    void seekToTime(qint64 ms);
    void refreshPosition();
    void refreshStream();
    void refreshState();
    void refreshTrack();
    void refreshVolume();
    void refreshQueue();
    void onMediaStatus();
    void onSource(const QString &source);
    void queueAhead();
    void guarded(const std::function<void()> &action);
    void showFailure(QString text);
    void showNotice(const QString &text);
    void logEvent(const QString &text);
    void onFinished();
    void onErrorCode(qint32 &number, QString &description);
    void onError(qint32 code, const QString &text, const QString &source);

    PlayerForm form_;

    // The host's own list: the files to play and which of them is the current one (-1 none).
    QStringList queue_;
    qsizetype current_ = -1;
    qsizetype next_ = 0;           // the entry to hand to the control next
    qsizetype queuedIndex_ = -1;   // the entry queued behind the one playing; -1 none
};
