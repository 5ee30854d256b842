// integrations/qml/mp3_player.h
// Mp3Player, the DOVIV3 control for QML (import Doviv3): a non-visual object that owns one
// unshown control. It forwards the control's methods under their own names, turns the
// control's two events into signals QML handles as onFinished and onErrorCode, and shows the
// control's state object as its own properties, named and signalled as the state names them
// (position and duration in ms, playbackState, mediaStatus, the stream, metaData, the cover).
// It asks the control nothing by itself: every change comes from the state's signals.
//
// The control is a QWidget, so the process needs a QApplication (QtWidgets), not only a
// QGuiApplication. Without one the object is created empty: it warns once, its properties
// read as with no file, and every method throws a script error instead of reaching a control
// it does not have.
#pragma once

#include <memory>

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "control/doviv3.h"   // moc needs the state class whole for State()

class Mp3Player : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The file, as a url (a FileDialog's or a DropArea's file:// url, "%20" and all; a plain
    // path is taken as it is). Setting it opens the file paused, as OpenMP3; play() starts it.
    // It reads back the file the control took last, by OpenMP3 and PlayMP3 too.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(PlaybackState playbackState READ playbackState NOTIFY playbackStateChanged)
    Q_PROPERTY(MediaStatus mediaStatus READ mediaStatus NOTIFY mediaStatusChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)   // ms heard, or a seek's target
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)   // ms; 0 until known
    Q_PROPERTY(QString mpegVersion READ mpegVersion NOTIFY streamChanged)   // "1", "2", "2.5"
    Q_PROPERTY(int layer READ layer NOTIFY streamChanged)                   // 1 to 3
    Q_PROPERTY(int bitrate READ bitrate NOTIFY streamChanged)               // kbit/s; average on VBR
    Q_PROPERTY(bool vbr READ vbr NOTIFY streamChanged)
    Q_PROPERTY(int sampleRate READ sampleRate NOTIFY streamChanged)         // Hz
    Q_PROPERTY(QString channelMode READ channelMode NOTIFY streamChanged)
    // title, artist, album, albumArtist, track, year, genre, comment, where the tags have them.
    Q_PROPERTY(QVariantMap metaData READ metaData NOTIFY metaDataChanged)
    Q_PROPERTY(QImage coverArt READ coverArt NOTIFY coverArtChanged)
    // coverArt for an Image element: "image://doviv3cover/..." (a new url for each cover, so
    // the element never shows a cached one); empty when the file has none.
    Q_PROPERTY(QUrl coverUrl READ coverUrl NOTIFY coverArtChanged)
    // The control's settings for every file it plays: the volume in percent of full amplitude
    // (0 to 100; a value outside is clamped) and the mute, as SetVolume and SetMute set them.
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)

public:
    // The state's own enums, with the same values, so QML names them as Mp3Player.EndOfMedia.
    enum PlaybackState {
        StoppedState = DOVIV3State::StoppedState,
        PlayingState = DOVIV3State::PlayingState,
        PausedState = DOVIV3State::PausedState,
    };
    Q_ENUM(PlaybackState)
    enum MediaStatus {
        NoMedia = DOVIV3State::NoMedia,
        LoadingMedia = DOVIV3State::LoadingMedia,
        LoadedMedia = DOVIV3State::LoadedMedia,
        EndOfMedia = DOVIV3State::EndOfMedia,
        InvalidMedia = DOVIV3State::InvalidMedia,
    };
    Q_ENUM(MediaStatus)

    explicit Mp3Player(QObject *parent = nullptr);
    ~Mp3Player() override;

    // The control's methods, in its order.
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
    // The control's state object (null without a QApplication).
    Q_INVOKABLE DOVIV3State *State();
    Q_INVOKABLE QVariant QueueMP3(const QString &Filename);

    // As a QML media player is driven: play() resumes the open source, or plays it again once
    // it has ended; pause() and stop() are PauseMP3 and CloseMP3; seek(ms) is SetTimePosition.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(qint64 milliseconds);
    // The file a url names plays when the files before it end, from the sample after their
    // last (QueueMP3); source follows it once it is heard. With nothing playing, at once.
    Q_INVOKABLE void queue(const QUrl &source);

    QUrl source() const;
    void setSource(const QUrl &source);
    PlaybackState playbackState() const;
    MediaStatus mediaStatus() const;
    qint64 position() const;
    qint64 duration() const;
    QString mpegVersion() const;
    int layer() const;
    int bitrate() const;
    bool vbr() const;
    int sampleRate() const;
    QString channelMode() const;
    QVariantMap metaData() const;
    QImage coverArt() const;
    QUrl coverUrl() const;
    int volume() const;
    void setVolume(int percent) { SetVolume(percent); }
    bool muted() const;
    void setMuted(bool muted) { SetMute(muted); }

signals:
    // The control's Finished: a playback this object started has ended, or a file was refused.
    void finished();
    // The control's ErrorCode, by value: QML cannot write back into the control's references.
    void errorCode(int number, const QString &description);
    // The state's errorOccurred: the file it is about, before its status turns InvalidMedia.
    void errorOccurred(int code, const QString &text, const QString &source);

    void sourceChanged();
    void playbackStateChanged();
    void mediaStatusChanged();
    void positionChanged();
    void durationChanged();
    void streamChanged();
    void metaDataChanged();
    void coverArtChanged();
    void volumeChanged();
    void mutedChanged();

private:
    template <typename Answer, typename... Params, typename... Args>
    Answer forward(Answer (DOVIV3::*method)(Params...), Args &&...args);
    void reportFailure(const QString &text);
    void relayErrorCode(qint32 &number, QString &description);
    void relayState();
    void publishCover();
    const DOVIV3State *state() const;

    std::unique_ptr<DOVIV3> control;   // none without a QApplication
    QString coverKey;                  // the cover's name in the image provider; empty none
};
