// control/doviv3_conversion.h
// DOVIV3Conversion: a conversion of one file by the engine the control carries, for a host
// that writes files rather than plays them (the terminal program's "convert" and "info" are
// two). It starts a run of the engine's file form with its options and follows that run
// alone: its progress, a request to close it, and how it ended. The engine plays one run at a
// time for the whole process, the control's playback included, so a host converts while no
// control plays. Values from a run that has ended, or that another start replaced, are the
// engine's zeros, never a later run's.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "doviv3_file_names.h"

class Q_DECL_EXPORT DOVIV3Conversion
{
public:
    // How a run ended, in the engine's own numbers.
    enum Outcome {
        Replaced = -2,     // a later run has started since: this one's outcome is lost
        Running = -1,      // it has not ended yet
        Converted = 0,     // audio was written, or the run was closed on request
        NoAudio = 1,       // no audio could be decoded from the input
        NoDevice = 2,      // the output was the audio device, and it could not be opened
        OutputFailed = 3,  // the output could not be written (outcomeErrno says why)
        Failed = 4,        // the run failed inside the engine
    };

    // Why start made no run.
    enum Refusal {
        NotRefused,
        InputUnreadable,   // the input is missing or cannot be read
        EngineBusy,        // a run that does not follow close still holds the engine
        EngineRefused,     // too many option words, a word too long, or no thread for the run
    };

    // What waitUntil waits for, besides the run's end, which ends every wait.
    enum Milestone {
        Ended,         // the run has ended (or a later start replaced it)
        Described,     // its first frame is decoded: stream() describes it (Progress::described)
        LengthFinal,   // its length is final (Progress::lengthFinal)
    };

    // The stream of a run as DOVIV3's query methods answer it while the run is active, in
    // their texts and units (the same engine answers, asked the same way). Empty texts and
    // zeros before the run's first frame and once it has ended.
    struct Stream {
        QString mpegVersion;    // "1", "2" or "2.5"
        QString layer;          // GetMP3Layer: "I", "II" or "III"
        qint32 bitrate = 0;     // GetBitrate: kbit/s of the last frame decoded
        bool vbr = false;       // IsVBR
        qint32 sampleRate = 0;  // GetSampleRate: Hz
        QString stereoMode;     // GetStereoMode: "single channel", "dual channel", "joint stereo", "stereo"
        qint32 lengthBytes = 0; // GetLength: bytes of audio, from the first frame to the end
        qint32 lengthMs = 0;    // GetMP3LengthTime: ms
        QString lengthText;     // GetTimeMP3String: "hh:mm:ss"
    };

    // Where a run has got to. Zeros once it has ended.
    struct Progress {
        bool running = false;       // the run has not ended
        qint64 inputBytes = 0;      // of the input read so far
        qint32 seconds = 0;         // of audio converted so far
        bool described = false;     // its first frame is decoded: the stream is known
        bool lengthFinal = false;   // the length is final (a VBR file's frames have been counted)
        QString mpegVersion;        // "1", "2" or "2.5"; empty until described
    };

    // Closes any run (waiting a few seconds for it to end) and starts a conversion of
    // Filename to Output: an output type and a path ("wav:out.wav", "aiff:-", "null:"), as
    // the engine's -o takes it. Options: at most two of the engine's option words; "--tty-control"
    // among them lets close() end the run. Held: the run stops at its first frame, and goes
    // no further until closed (a file described, not converted). It loads the engine first,
    // and raises what DOVIV3's methods raise when that fails (std::runtime_error, numbers 70
    // and 5001).
    static DOVIV3Conversion start(const QString &Filename, const QString &Output, const QStringList &Options,
                                  bool Held = false);

    // Whether Filename can be opened and read, as start checks it first (an existing empty
    // file can). A host that makes its output before the start asks this before.
    static bool inputReadable(const QString &Filename);

    // The engine's number of the run; 0 when start made none (refusal() says why).
    qint32 run() const { return Run; }
    Refusal refusal() const { return Why; }

    Progress progress() const;
    // Asks the run to end; a file output is then closed with its header patched.
    void close() const;
    // Running until the run has ended; then how it went.
    Outcome outcome() const;
    // errno of the write that failed when outcome() is OutputFailed; 0 otherwise.
    int outcomeErrno() const;
    // Once the run has ended: the audio its output took, in ms (what a file it wrote holds,
    // its header patched; an interrupted conversion's file holds this much). 0 before.
    qint32 writtenMs() const;
    // Waits until the run has ended, for at most limitMs (0: for ever), asking at least every
    // stepMs; it wakes as the run ends, not at the next ask. Answers whether it has ended.
    bool waitEnded(int limitMs, int stepMs = 20) const;
    // Waits until the run has reached what, or has ended, for at most limitMs (0: for ever);
    // it wakes as the engine publishes it. Answers false only when the limit passed first: a
    // run that ended without reaching what answers true too, and then stream() is empty and
    // outcome() says how it ended (NoAudio for a file with no frame in it).
    bool waitUntil(Milestone what, int limitMs) const;
    // The run's stream, once described (see Stream).
    Stream stream() const;

    // The tags of a file as DOVIV3State::metaData gives them for a file played, and its
    // cover (the front cover, else the first picture; null when none) in coverArt when given.
    // Reads the file alone: no engine, no run.
    static QVariantMap metaDataOf(const QString &Filename, QImage *coverArt = nullptr);

    // The audio devices, as DOVIV3's GetNumberofWaveOutDevices, GetWaveOutDevicesName and
    // GetNoWaveOutDeviceReason answer them, for a host that plays nothing. Each loads the engine
    // first, and raises what start raises when that fails.
    static qint32 audioDeviceCount();
    static QString audioDeviceName(qint32 device);
    static QString noAudioDeviceReason();

    // Unloads the engine when it is loaded and no run is active, so the next start loads a
    // fresh one; answers whether it is unloaded now. A control loads it again when it needs it.
    static bool releaseEngine();

private:
    qint32 Run = 0;
    Refusal Why = NotRefused;
};
