// control/doviv3.h
// DOVIV3: the MP3 player control a host puts on a window. Its methods are invokable by name
// in the interface's slot order (a script host calls them through QMetaObject; IsPaused, the
// volume methods, SetTimePosition and State were appended after the first 27, so their slots
// stay where hosts found them); it reports through two signals, Finished and ErrorCode, and
// through its state object (DOVIV3State), whose properties tell what is playing and whose
// signals tell what changed. It holds no audio code: every method that touches the stream is
// a command to the engine through the bridge.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include "doviv3_file_names.h"       // the names a host passes: decode_file_name
#include "doviv3_host_services.h"
#include "resources/version.h"   // macros: moc takes only literals in Q_CLASSINFO

class QTimer;
class DOVIV3;

// What the control's one poller (its timer) last learnt from the engine, and what the control
// knows itself (the file given, its tags, the volume). Read-only for a host: every change
// comes from the control, as a signal named after the property. Positions and lengths are in
// milliseconds; the stream's properties share one signal, streamChanged.
class Q_DECL_EXPORT DOVIV3State : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source NOTIFY sourceChanged)
    Q_PROPERTY(PlaybackState playbackState READ playbackState NOTIFY playbackStateChanged)
    Q_PROPERTY(MediaStatus mediaStatus READ mediaStatus NOTIFY mediaStatusChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString mpegVersion READ mpegVersion NOTIFY streamChanged)
    Q_PROPERTY(int layer READ layer NOTIFY streamChanged)
    Q_PROPERTY(int bitrate READ bitrate NOTIFY streamChanged)
    Q_PROPERTY(bool vbr READ vbr NOTIFY streamChanged)
    Q_PROPERTY(int sampleRate READ sampleRate NOTIFY streamChanged)
    Q_PROPERTY(QString channelMode READ channelMode NOTIFY streamChanged)
    Q_PROPERTY(QVariantMap metaData READ metaData NOTIFY metaDataChanged)
    Q_PROPERTY(QImage coverArt READ coverArt NOTIFY coverArtChanged)
    Q_PROPERTY(int volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)

public:
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    // LoadingMedia: a run has started and has no frame yet; LoadedMedia: its first frame's
    // answers are in; EndOfMedia: it played to its end; InvalidMedia: nothing of the file
    // could be opened or decoded (errorOccurred says why).
    enum MediaStatus { NoMedia, LoadingMedia, LoadedMedia, EndOfMedia, InvalidMedia };
    Q_ENUM(MediaStatus)

    QString source() const { return Source; }
    PlaybackState playbackState() const { return Playback; }
    MediaStatus mediaStatus() const { return Status; }
    qint64 position() const { return Position; }
    qint64 duration() const { return Duration; }
    QString mpegVersion() const { return StreamNow.mpegVersion; }
    int layer() const { return StreamNow.layer; }
    int bitrate() const { return StreamNow.bitrate; }
    bool vbr() const { return StreamNow.vbr; }
    int sampleRate() const { return StreamNow.sampleRate; }
    QString channelMode() const { return StreamNow.channelMode; }
    QVariantMap metaData() const { return MetaData; }
    QImage coverArt() const { return CoverArt; }
    int volume() const { return Volume; }
    bool muted() const { return Muted; }

signals:
    void sourceChanged(const QString &source);
    void playbackStateChanged(DOVIV3State::PlaybackState state);
    void mediaStatusChanged(DOVIV3State::MediaStatus status);
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void streamChanged();
    void metaDataChanged();
    void coverArtChanged();
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    // A file that could not be played: code and text as ErrorCode gives them, and the file
    // (as given to OpenMP3 or PlayMP3). Raised before mediaStatus becomes InvalidMedia and
    // before the run's Finished.
    void errorOccurred(qint32 code, const QString &text, const QString &source);

private:
    friend class DOVIV3;
    explicit DOVIV3State(DOVIV3 *control);

    // The stream as the engine describes it; zeros and empty texts until a run's first frame.
    struct Stream {
        QString mpegVersion;   // "1", "2" or "2.5"
        int layer = 0;         // 1 to 3
        int bitrate = 0;       // kbit/s; the average of what has played on a VBR file
        bool vbr = false;
        int sampleRate = 0;    // Hz
        QString channelMode;   // the texts of GetStereoMode
        bool sameAs(const Stream &other) const;
    };


    // Each stores a value and, when it differs, emits the property's signal.
    void setSource(const QString &source);
    void setPlaybackState(PlaybackState state);
    void setMediaStatus(MediaStatus status);
    void setPosition(qint64 position);
    void setDuration(qint64 duration);
    void setStream(const Stream &stream);
    void setTags(const QVariantMap &metaData, const QImage &coverArt);
    void setVolume(int volume);
    void setMuted(bool muted);

    QString Source;
    PlaybackState Playback = StoppedState;
    MediaStatus Status = NoMedia;
    qint64 Position = 0;   // ms
    qint64 Duration = 0;   // ms; 0 until known
    Stream StreamNow;
    QVariantMap MetaData;
    QImage CoverArt;
    int Volume = 100;   // percent
    bool Muted = false;
};

class Q_DECL_EXPORT DOVIV3 : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("TypeLibrary", "RODIZ3100i")
    Q_CLASSINFO("TypeLibraryLCID", "1033")
    Q_CLASSINFO("TypeLibraryHelpString", DOVIV3_TITLE)
    Q_CLASSINFO("DefaultInterface", "_DOVIV3")
    Q_CLASSINFO("EventsInterface", "__DOVIV3")
    // The version record (resources/version_record.h), readable by a host at run time.
    Q_CLASSINFO("FileVersion", DOVIV3_VERSION_FOUR_PARTS)
    Q_CLASSINFO("ProductVersion", DOVIV3_VERSION_FOUR_PARTS)
    Q_CLASSINFO("FileDescription", "MP3 decoder OCX ")
    Q_CLASSINFO("ProductName", DOVIV3_TITLE)
    Q_CLASSINFO("InternalName", "doduz3u100")
    Q_CLASSINFO("OriginalFilename", "doduz3u100.ocx")
    Q_CLASSINFO("OpenMP3", "It will load the mp3 file passed as Filename and wait until the ResumeMP3 function is called")
    Q_CLASSINFO("PlayMP3", "It will load the mp3 file passed as Filename and play it immediately")
    Q_CLASSINFO("PauseMP3", "It will pause the playback")
    Q_CLASSINFO("ResumeMP3", "It will resume the playback")
    Q_CLASSINFO("CloseMP3", "It will close the mp3 file and stop the playback")
    Q_CLASSINFO("GetStatusMP3", "This function will retrieve the status of the decoder")
    Q_CLASSINFO("IsVBR", "It will retrieve whether the mp3 file is VBR ( variable bit rate)")
    Q_CLASSINFO("GetSeconds", "This function will retrieve the number of seconds of playback based in the bytes read from the mp3 file")
    Q_CLASSINFO("GetBitrate", "It will retrieve the bitrate of the mp3 file")
    Q_CLASSINFO("GetMP3Layer", "It will retrieve the layer of the mp3 file ")
    Q_CLASSINFO("GetSampleRate", "It will retrieve the sample rate of the mp3 file ")
    Q_CLASSINFO("GetLength", "It will retrieve the size in bytes of the mp3 file ")
    Q_CLASSINFO("GetStereoMode", "This function will retrieve a string with the stereo mode of the mp3 file")
    Q_CLASSINFO("GetMP3LengthTime", "It will retrieve the length of the mp3 file in milliseconds")
    Q_CLASSINFO("GetTimePlayedString", "It will retrieve a string with the playback position in the format \"hh:mm:ss\"")
    Q_CLASSINFO("GetTimeMP3String", "It will retrieve a string with the length of the mp3 file in the format \"hh:mm:ss\"")
    Q_CLASSINFO("GetSecondsPositionInFile", "It will retrieve the playback position in seconds ( use GetSeconds instead )")
    Q_CLASSINFO("SeekMP3", "This function will change the position of the playback based on the size of the file in bytes")
    Q_CLASSINFO("GetMP3LengthSeconds", "This function will retrieve the number of seconds of the loaded mp3 file")
    Q_CLASSINFO("GetPercentPosition", "It is usefull to update a slider with the playback position")
    Q_CLASSINFO("SetPlaybackPercentPosition", "This function will change the position of the playback")
    Q_CLASSINFO("SetWaveOutDevice", "This function will set the wave out device that will play the MP3 file")
    Q_CLASSINFO("GetWaveOutDevicesName", "This function will retrieve the name of the wave out devices")
    Q_CLASSINFO("GetNumberofWaveOutDevices", "It will retrieve the number of wave out devices ( soundcards ) you have installed in the system")
    Q_CLASSINFO("ControlName", "It will retrieve the name of the control")
    Q_CLASSINFO("About", "It will show the aboutbox of the control")
    Q_CLASSINFO("Rera_VAZUzevurud", "It will just start your default browser and connect to our primary homepage at https://www.example.com/doviv3")
    Q_CLASSINFO("IsPaused", "It will retrieve whether the playback is paused")
    Q_CLASSINFO("SetVolume", "It will set the playback volume in percent, from 0 to 100 ( 50 is half the amplitude )")
    Q_CLASSINFO("GetVolume", "It will retrieve the playback volume in percent")
    Q_CLASSINFO("SetMute", "It will mute the playback when muted is true and unmute it when false")
    Q_CLASSINFO("GetMute", "It will retrieve whether the playback is muted")
    Q_CLASSINFO("SetTimePosition", "This function will change the position of the playback to the time passed in milliseconds")
    Q_CLASSINFO("State", "It will retrieve the object that tells what is playing and signals what changed")
    Q_CLASSINFO("QueueMP3", "It will play the mp3 file passed as Filename when the current one ends, without a gap")
    Q_CLASSINFO("ErrorCode", "This event will return the errors generated in the control")
    Q_CLASSINFO("Finished", "This event will be raised in the end of the playback")

public:
    explicit DOVIV3(QWidget *parent = nullptr);
    ~DOVIV3() override;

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
    // The control's one state object; it lives as long as the control.
    Q_INVOKABLE DOVIV3State *State();
    // The file to play when the files before it end, from the sample after their last (a
    // file that cannot be played is told through errorOccurred and ErrorCode, and the queue
    // goes on). With nothing playing it plays at once. CloseMP3, OpenMP3 and PlayMP3 empty
    // the queue.
    Q_INVOKABLE QVariant QueueMP3(const QString &Filename);

    // Why GetNumberofWaveOutDevices answers 0: each audio system the engine tried, with its
    // reason ("no audio system available (PulseAudio: ...; SDL: ...)"); empty while one answers.
    QString GetNoWaveOutDeviceReason();

    // The message box and the URL opener every control of the process asks for; a host may
    // put its own in their place (no person at a terminal clicks a box).
    static DOVIV3HostServices &HostServices();

signals:
    void ErrorCode(qint32 &ErrorNumber, QString &ErrorDescription);
    void Finished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct doviv3_test_access;   // lets tests raise ErrorCode with any code

    // A name refused, or a run that could not be heard, with the file it is about.
    struct Failure {
        qint32 code;
        QString source;
    };

    // A file given to QueueMP3: number is its number in OwnRun's queue, 0 while the engine
    // has not taken it (it was full, or the run ended first).
    struct QueuedFile {
        qint32 number;
        QString source;
    };

    void RaiseErrorCode(qint32 code);
    void RaiseError(qint32 number, const QString &description);
    void RaiseFailure(const Failure &failure);
    void QueueRefusal(qint32 code, const QString &source);
    void RaiseQueuedRefusals();
    void ReportOwnRunEnd();
    void FollowQueue();
    void HandQueueToEngine();
    void HearQueued(const QString &source);
    void TellFileFailure(const Failure &failure);
    void RaiseQueueFailures();
    bool ContinueQueue();
    void StartMode(qint32 mode);
    bool OwnsPlayback();
    void ApplyVolume();
    QVariant OpenOrPlay(const QString &Filename, qint32 mode, bool keepQueue = false);
    void Timer1Timer();
    void TickSteps();
    void PollState();
    void BeginState();
    void EndState(DOVIV3State::MediaStatus status);
    bool WaitUntilStopped();
    void KeepFixedSize();

    QTimer *Timer1;
    // The engine's number of the run this control started and has not yet reported; 0 none.
    // The control follows this run only: another control's runs are not its to report.
    qint32 OwnRun = 0;
    QString OwnSource;     // the file of OwnRun heard now, as the host gave it
    qint32 OwnNumber = 0;  // its number in OwnRun's queue; 0 the run's own file
    bool CloseAsked = false;   // CloseMP3 was asked while OwnRun played: it did not reach its end
    // Names OpenMP3 or PlayMP3 refused, each reported at the next tick as Finished then
    // ErrorCode: events never reach the host inside a method it called.
    QList<Failure> QueuedRefusals;
    // Files queued after OwnSource, in order, until each is heard (it becomes OwnSource) or
    // told as failed.
    QList<QueuedFile> Queue;
    bool QueuedAny = false;   // QueueMP3 was used in OwnRun: its own file's failure is told
                              // as it happens, since the run goes on with the queue
    bool SourceFailureTold = false;   // the failure of OwnSource has been told
    // Queued names that cannot be played, told at the next tick: errorOccurred, then
    // ErrorCode; the file playing goes on, so no Finished.
    QList<Failure> QueueFailures;
    DOVIV3State *StateObject;
    int Waiting = 0;   // depth of OpenMP3 and PlayMP3 waits, during which ticks raise nothing
    // This control's volume (percent) and mute, for every file it plays: the engine has one
    // of each for the whole process, so the control hands it its own at each start.
    qint32 Volume = 100;   // full amplitude
    bool Muted = false;
};
