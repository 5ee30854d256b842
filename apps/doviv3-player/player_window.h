// apps/doviv3-player/player_window.h
// The demo form of doviv3-player: a DOVIV3 control on a window with the buttons, slider,
// labels, device chooser and event log a developer would put on a test form, and the keys a
// user of a media player expects. Every widget has an object name so tests can find it.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>

class DOVIV3;
class QBoxLayout;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

class PlayerWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum class PlaybackState { Stopped, Playing, Paused };

    explicit PlayerWindow(QWidget *parent = nullptr);

    DOVIV3 *control() const { return control_; }
    QString fileName() const;
    void setFileName(const QString &name);
    PlaybackState state() const;

    // The actions of the buttons and keys, callable directly (by main for a file on the
    // command line).
    void play();
    void openPaused();
    void togglePlayback();
    void pause();
    void resume();
    void closeFile();
    // Moves the position by step_ms (negative: back), from the position the control answers,
    // which is the last seek's target until the playback gets there: repeated steps add up.
    void seekBy(qint32 step_ms);

    // Refreshes the slider, labels and buttons from the control; the timer calls it about
    // 4 times a second.
    void refresh();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QLayout *makeFileRow();
    QLayout *makeCommandRow();
    QLayout *makeStatusRow();
    QLayout *makeDeviceRow();
    QPushButton *makeButton(const QString &text, const char *name);
    void makeSlider();
    void makeVolumeControls(QBoxLayout *row);
    void makeNoticeLine();
    void makeShortcuts();
    void reportUnopenedPages();
    PlaybackState stateOf(bool active) const;

    void start(const QString &file, PlaybackState first);
    void chooseFile();
    void fillDevices();
    void applyDevice(int index);
    void seekToSlider();
    void sliderAction(int action);
    void seekToTime(qint64 ms);
    void refreshPosition(bool active);
    void refreshStream(bool active);
    void refreshState(bool active);
    void guarded(const std::function<void()> &action);
    void showFailure(QString text);
    void showNotice(const QString &text);
    void logEvent(const QString &text);
    void onFinished();
    void onErrorCode(qint32 &number, QString &description);

    DOVIV3 *control_;
    QLineEdit *fileEdit_;
    QPushButton *playButton_ = nullptr;
    QPushButton *openPausedButton_ = nullptr;
    QPushButton *resumeButton_ = nullptr;
    QPushButton *closeButton_ = nullptr;
    QLabel *trackLabel_;
    QLabel *stateLabel_;
    QLabel *timeLabel_;
    QLabel *streamLabel_;
    QSlider *positionSlider_;
    QPushButton *muteButton_ = nullptr;
    QSlider *volumeSlider_ = nullptr;
    QLabel *noticeLabel_;
    QComboBox *deviceCombo_;
    QPlainTextEdit *eventLog_;
    QTimer *positionTimer_;

    // What the engine cannot say: the caption of the file it was given, and its size in bytes
    // (0 unknown), which places the audio in it.
    QString trackCaption_;
};
