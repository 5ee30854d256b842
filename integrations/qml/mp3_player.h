// integrations/qml/mp3_player.h
// Mp3Player, the DOVIV3 control for QML (import Doviv3): a non-visual object that owns one
// unshown control. It forwards the control's methods under their own names, turns the
// control's two events into signals QML handles as onFinished and onErrorCode, and publishes
// what a view binds to as read-only properties, read from the control by one timer of its own.
// The control's two settings, volume and mute, are also properties a script may write.
//
// The control is a QWidget, so the process needs a QApplication (QtWidgets), not only a
// QGuiApplication. Without one the object is created empty: it warns once, and every method
// throws a script error instead of reaching a control it does not have.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "control/doviv3.h"   // moc needs the state class whole for State()

class QTimer;

class Mp3Player : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The playback position in percent of the file, as GetPercentPosition answers.
    Q_PROPERTY(int percentPosition READ percentPosition NOTIFY percentPositionChanged)
    // "hh:mm:ss" played and in the whole file (GetTimePlayedString, GetTimeMP3String).
    Q_PROPERTY(QString timePlayed READ timePlayed NOTIFY timePlayedChanged)
    Q_PROPERTY(QString timeTotal READ timeTotal NOTIFY timeTotalChanged)
    // A file is open and sounding, or open and held paused, as the control's IsPaused says.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    // The stream of the open file: "I", "II" or "III"; kbit/s; variable bitrate; Hz; the
    // channel mode's name. Empty, 0 or false while no file is open.
    Q_PROPERTY(QString layer READ layer NOTIFY layerChanged)
    Q_PROPERTY(int bitrate READ bitrate NOTIFY bitrateChanged)
    Q_PROPERTY(bool vbr READ vbr NOTIFY vbrChanged)
    Q_PROPERTY(int sampleRate READ sampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(QString stereoMode READ stereoMode NOTIFY stereoModeChanged)
    // The control's settings for every file it plays: the volume in percent of full amplitude
    // (0 to 100; a value outside is clamped) and the mute, as SetVolume and SetMute set them.
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)

public:
    explicit Mp3Player(QObject *parent = nullptr);
    ~Mp3Player() override;

    // The control's methods, in its order. Open and play also start the timer that reads
    // the properties.
    Q_INVOKABLE QVariant OpenMP3(const QString &Filename);
    Q_INVOKABLE QVariant PlayMP3(const QString &Filename);
    Q_INVOKABLE QVariant PauseMP3();
    Q_INVOKABLE QVariant ResumeMP3();
    Q_INVOKABLE QVariant CloseMP3();
    Q_INVOKABLE bool GetStatusMP3();
    Q_INVOKABLE bool IsVBR();
    Q_INVOKABLE qint32 GetSeconds();
    Q_INVOKABLE qint32 GetBitrate();
    Q_INVOKABLE QString GetMP3Layer();
    Q_INVOKABLE qint32 GetSampleRate();
    Q_INVOKABLE qint32 GetLength();
    Q_INVOKABLE QString GetStereoMode();
    Q_INVOKABLE qint32 GetMP3LengthTime();
    Q_INVOKABLE QString GetTimePlayedString();
    Q_INVOKABLE QString GetTimeMP3String();
    Q_INVOKABLE qint32 GetSecondsPositionInFile();
    Q_INVOKABLE QVariant SeekMP3(qint32 NewValue);
    Q_INVOKABLE qint32 GetMP3LengthSeconds();
    Q_INVOKABLE qint32 GetPercentPosition();
    Q_INVOKABLE qint32 SetPlaybackPercentPosition(qint32 NewValue);
    Q_INVOKABLE QVariant SetWaveOutDevice(qint32 NewValue);
    Q_INVOKABLE QString GetWaveOutDevicesName(qint32 DevNum);
    Q_INVOKABLE qint32 GetNumberofWaveOutDevices();
    Q_INVOKABLE QString ControlName();
    Q_INVOKABLE QVariant About();
    Q_INVOKABLE QVariant Rera_VAZUzevurud();
    Q_INVOKABLE bool IsPaused();
    Q_INVOKABLE QVariant SetVolume(qint32 percent);
    Q_INVOKABLE qint32 GetVolume();
    Q_INVOKABLE QVariant SetMute(bool muted);
    Q_INVOKABLE bool GetMute();
    Q_INVOKABLE qint32 SetTimePosition(qint32 milliseconds);
    // The control's state object (null without a QApplication): its properties and signals
    // reach QML by name.
    Q_INVOKABLE DOVIV3State *State();

    // Moves the playback to a time (ms), as SetTimePosition; the position properties show
    // the target at once.
    Q_INVOKABLE void seek(int milliseconds);

    int percentPosition() const { return shown.percentPosition; }
    QString timePlayed() const { return shown.timePlayed; }
    QString timeTotal() const { return shown.timeTotal; }
    bool playing() const { return shown.playing; }
    bool paused() const { return shown.paused; }
    QString layer() const { return shown.layer; }
    int bitrate() const { return shown.bitrate; }
    bool vbr() const { return shown.vbr; }
    int sampleRate() const { return shown.sampleRate; }
    QString stereoMode() const { return shown.stereoMode; }
    int volume() const;
    void setVolume(int percent) { SetVolume(percent); }
    bool muted() const;
    void setMuted(bool muted) { SetMute(muted); }

signals:
    // The control's Finished: a playback this object started has ended, or a file was refused.
    void finished();
    // The control's ErrorCode, by value: QML cannot write back into the control's references.
    void errorCode(int number, const QString &description);

    void percentPositionChanged();
    void timePlayedChanged();
    void timeTotalChanged();
    void playingChanged();
    void pausedChanged();
    void layerChanged();
    void bitrateChanged();
    void vbrChanged();
    void sampleRateChanged();
    void stereoModeChanged();
    void volumeChanged();
    void mutedChanged();

private:
    // What the properties show: all defaults while no file is open.
    struct view_values {
        int percentPosition = 0;
        QString timePlayed;
        QString timeTotal;
        bool playing = false;
        bool paused = false;
        QString layer;
        int bitrate = 0;
        bool vbr = false;
        int sampleRate = 0;
        QString stereoMode;
    };

    template <typename Answer, typename... Params, typename... Args>
    Answer forward(Answer (DOVIV3::*method)(Params...), Args &&...args);
    void reportFailure(const QString &text);
    void relayErrorCode(qint32 &number, QString &description);
    void startRefresh();
    void refresh();
    view_values readControl();
    using change_signal = void (Mp3Player::*)();
    void publish(const view_values &values);
    template <typename Value>
    static void noteChange(const Value &before, const Value &after, change_signal signal,
                           std::vector<change_signal> &changed);

    std::unique_ptr<DOVIV3> control;   // none without a QApplication
    QTimer *refreshTimer;
    view_values shown;
};
