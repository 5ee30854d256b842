// control/doviv3.h
// DOVIV3: the MP3 player control a host puts on a window. Its methods are invokable by name
// in the interface's slot order (a script host calls them through QMetaObject; IsPaused, the
// volume methods and SetTimePosition were appended after the first 27, so their slots stay
// where hosts found them); it reports through two signals, Finished and ErrorCode. It holds no
// audio code: every method that touches the stream is a command to the engine through the
// bridge.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "resources/version.h"   // macros: moc takes only literals in Q_CLASSINFO

class QTimer;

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

signals:
    void ErrorCode(qint32 &ErrorNumber, QString &ErrorDescription);
    void Finished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct doviv3_test_access;   // lets tests raise ErrorCode with any code

    void RaiseErrorCode(qint32 code);
    void RaiseError(qint32 number, const QString &description);
    void QueueRefusal(qint32 code);
    void RaiseQueuedRefusals();
    void ReportOwnRunEnd();
    void StartMode(qint32 mode);
    bool OwnsPlayback();
    void ApplyVolume();
    QVariant OpenOrPlay(const QString &Filename, qint32 mode);
    void Timer1Timer();
    void TickSteps();
    bool WaitUntilStopped();
    void KeepFixedSize();

    QTimer *Timer1;
    // The engine's number of the run this control started and has not yet reported; 0 none.
    // The control follows this run only: another control's runs are not its to report.
    qint32 OwnRun = 0;
    // Codes of names OpenMP3 or PlayMP3 refused, each reported at the next tick as Finished
    // then ErrorCode: events never reach the host inside a method it called.
    QList<qint32> QueuedRefusals;
    int Waiting = 0;   // depth of OpenMP3 and PlayMP3 waits, during which ticks raise nothing
    // This control's volume (percent) and mute, for every file it plays: the engine has one
    // of each for the whole process, so the control hands it its own at each start.
    qint32 Volume = 100;   // full amplitude
    bool Muted = false;
};
