// apps/doviv3-player/player_window.cpp
// The demo form: every button calls one method of the control; a timer keeps the slider,
// labels and buttons in step with the playback; the control's events go to the log with
// their times, and its errors to a notice line as well.
#include "apps/doviv3-player/player_window.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>


#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "apps/common/failure_text.h"
#include "apps/common/track_caption.h"
#include "apps/doviv3-player/stored_names.h"
#include "bridge/file_names.h"
#include "bridge/host_services.h"
#include "control/doviv3.h"

namespace {

constexpr int REFRESH_INTERVAL_MS = 250;
constexpr int DEFAULT_DEVICE = -1;
constexpr qint32 ARROW_STEP_MS = 5000;
constexpr int VOLUME_SLIDER_WIDTH = 100;   // pixels
// The control answers whole seconds, truncated. A seek lands this far (ms) into the second
// it aims at, so that second is what the control answers: the engine's estimate of the
// position heard moves by up to a few frames and the output's latency once the seek is
// performed, and a seek to the second's first byte could read as the second before.
constexpr qint64 INTO_THE_SECOND_MS = 500;
const QString APPLICATION_TITLE = QStringLiteral("doviv3-player");

// The first local file among the dropped URLs; empty when there is none.
QString first_local_file(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return stored_name_of(url);
    }
    return {};
}

// "hh:mm:ss" as the control writes its times, hours counted modulo 60.
QString clock_text(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// To the nearest percent of the whole seconds the control answers ("getsecpor" truncates):
// a seek the slider or the keys made reads back as the percent it aimed at, not one below.
int percent_of(qint64 seconds, qint64 length_seconds)
{
    if (length_seconds <= 0)
        return 0;
    return static_cast<int>(std::clamp<qint64>((seconds * 200 + length_seconds) / (2 * length_seconds), 0, 100));
}

// The size in bytes of the regular file name names (its bytes as bridge/file_names.h carries
// them); 0 when there is none.
QString state_name(PlayerWindow::PlaybackState state)
{
    switch (state) {
    case PlayerWindow::PlaybackState::Playing: return QStringLiteral("Playing");
    case PlayerWindow::PlaybackState::Paused: return QStringLiteral("Paused");
    case PlayerWindow::PlaybackState::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// A click on the slider's groove takes the handle straight to that point, as in media
// players, instead of one page step towards it; the handle stays pressed, so the click can
// go on as a drag and the seek happens at the release.
class JumpToClickStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *answer) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}   // namespace

PlayerWindow::PlayerWindow(QWidget *parent)
    : QMainWindow(parent),
      control_(new DOVIV3),
      fileEdit_(new QLineEdit),
      trackLabel_(new QLabel),
      stateLabel_(new QLabel),
      timeLabel_(new QLabel),
      streamLabel_(new QLabel),
      positionSlider_(new QSlider(Qt::Horizontal)),
      noticeLabel_(new QLabel),
      deviceCombo_(new QComboBox),
      eventLog_(new QPlainTextEdit),
      positionTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("playerWindow"));
    setWindowTitle(APPLICATION_TITLE);
    setAcceptDrops(true);

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(makeFileRow());
    layout->addLayout(makeCommandRow());
    layout->addLayout(makeStatusRow());
    makeSlider();
    layout->addWidget(positionSlider_);
    makeNoticeLine();
    layout->addWidget(noticeLabel_);
    layout->addLayout(makeDeviceRow());
    eventLog_->setObjectName(QStringLiteral("eventLog"));
    eventLog_->setReadOnly(true);
    eventLog_->setPlaceholderText(QStringLiteral("Finished and ErrorCode events appear here"));
    layout->addWidget(eventLog_, 1);
    setCentralWidget(central);

    connect(control_, &DOVIV3::Finished, this, &PlayerWindow::onFinished);
    connect(control_, &DOVIV3::ErrorCode, this, &PlayerWindow::onErrorCode);
    connect(fileEdit_, &QLineEdit::textChanged, this, &PlayerWindow::refresh);
    connect(positionTimer_, &QTimer::timeout, this, &PlayerWindow::refresh);
    makeShortcuts();
    reportUnopenedPages();

    fillDevices();
    refresh();
    positionTimer_->start(REFRESH_INTERVAL_MS);
    resize(640, 520);
}

QString PlayerWindow::fileName() const
{
    return fileEdit_->text();
}

void PlayerWindow::setFileName(const QString &name)
{
    fileEdit_->setText(name);
}

PlayerWindow::PlaybackState PlayerWindow::state() const
{
    return stateOf(control_->GetStatusMP3());
}

// The engine tells whether a run is active and whether it is paused.
PlayerWindow::PlaybackState PlayerWindow::stateOf(bool active) const
{
    if (!active)
        return PlaybackState::Stopped;
    return control_->IsPaused() ? PlaybackState::Paused : PlaybackState::Playing;
}

void PlayerWindow::play()
{
    guarded([this] { start(fileName(), PlaybackState::Playing); });
}

void PlayerWindow::openPaused()
{
    guarded([this] { start(fileName(), PlaybackState::Paused); });
}

// Every action and slot that calls the control runs through here: a failure of the control or
// the bridge (error 70 when the engine's folder cannot be made, 5001, ...) goes to the notice
// line and the window keeps running; the next action or refresh tries again.
void PlayerWindow::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        showFailure(failure_text(error));
    } catch (...) {
        showFailure(QStringLiteral("unexpected error"));
    }
}

void PlayerWindow::showFailure(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    showNotice(text);
}

// The notice of an earlier file goes; this file's own errors arrive inside the control's call.
void PlayerWindow::start(const QString &file, PlaybackState first)
{
    noticeLabel_->clear();
    if (first == PlaybackState::Paused)
        control_->OpenMP3(file);
    else
        control_->PlayMP3(file);
    trackCaption_ = track_caption(control_->State()->metaData(), file);
    // The keys belong to the playback now: a Space typed into the field would go into the name.
    // The focus goes to the form itself, not nowhere: a window given back the keyboard (after
    // the file chooser, which held it) focuses the widget it last focused, or else its first
    // field.
    if (focusWidget() == fileEdit_)
        centralWidget()->setFocus(Qt::OtherFocusReason);
    refresh();
}

void PlayerWindow::togglePlayback()
{
    guarded([this] {
        switch (state()) {
        case PlaybackState::Playing: pause(); break;
        case PlaybackState::Paused: resume(); break;
        case PlaybackState::Stopped:
            if (!fileName().isEmpty())
                play();
            break;
        }
    });
}

void PlayerWindow::pause()
{
    guarded([this] {
        control_->PauseMP3();
        refresh();
    });
}

void PlayerWindow::resume()
{
    guarded([this] {
        control_->ResumeMP3();
        refresh();
    });
}

void PlayerWindow::closeFile()
{
    guarded([this] {
        control_->CloseMP3();
        refresh();
    });
}

QPushButton *PlayerWindow::makeButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    // A button that took the focus at a click would take the next Space as another click
    // (Play would start the file again); the window's keys and the mnemonics reach them all.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLayout *PlayerWindow::makeFileRow()
{
    auto *row = new QHBoxLayout;
    fileEdit_->setObjectName(QStringLiteral("fileEdit"));
    fileEdit_->setPlaceholderText(QStringLiteral("MP3 file (choose one, type a path or drop a file here)"));
    QPushButton *open = makeButton(QStringLiteral("&Open…"), "openButton");
    open->setToolTip(QStringLiteral("Choose a file and play it (Ctrl+O)"));
    connect(open, &QPushButton::clicked, this, &PlayerWindow::chooseFile);
    connect(fileEdit_, &QLineEdit::returnPressed, this, &PlayerWindow::play);
    row->addWidget(fileEdit_, 1);
    row->addWidget(open);
    return row;
}

// Play and Pause share one button, whose caption says what a click does now.
QLayout *PlayerWindow::makeCommandRow()
{
    auto *row = new QHBoxLayout;
    playButton_ = makeButton(QStringLiteral("&Play"), "playButton");
    playButton_->setToolTip(QStringLiteral("Play the file, pause or go on (Space)"));
    openPausedButton_ = makeButton(QStringLiteral("Open pa&used"), "openPausedButton");
    resumeButton_ = makeButton(QStringLiteral("&Resume"), "resumeButton");
    closeButton_ = makeButton(QStringLiteral("&Close"), "closeButton");
    connect(playButton_, &QPushButton::clicked, this, &PlayerWindow::togglePlayback);
    connect(openPausedButton_, &QPushButton::clicked, this, &PlayerWindow::openPaused);
    connect(resumeButton_, &QPushButton::clicked, this, &PlayerWindow::resume);
    connect(closeButton_, &QPushButton::clicked, this, &PlayerWindow::closeFile);
    for (QPushButton *button : {playButton_, openPausedButton_, resumeButton_, closeButton_})
        row->addWidget(button);
    row->addStretch();
    makeVolumeControls(row);
    return row;
}

// The control keeps the volume and the mute for every file it plays: the slider and the
// button only hand them over, and start from what it holds.
void PlayerWindow::makeVolumeControls(QBoxLayout *row)
{
    muteButton_ = makeButton(QStringLiteral("&Mute"), "muteButton");
    muteButton_->setCheckable(true);
    muteButton_->setToolTip(QStringLiteral("Mute or unmute (Alt+M)"));
    volumeSlider_ = new QSlider(Qt::Horizontal);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setPageStep(10);
    volumeSlider_->setFixedWidth(VOLUME_SLIDER_WIDTH);
    volumeSlider_->setToolTip(QStringLiteral("Volume"));
    volumeSlider_->setFocusPolicy(Qt::NoFocus);   // the arrows seek, wherever the focus is
    guarded([this] {
        volumeSlider_->setValue(control_->GetVolume());
        muteButton_->setChecked(control_->GetMute());
    });
    connect(volumeSlider_, &QSlider::valueChanged, this,
            [this](int percent) { guarded([this, percent] { control_->SetVolume(percent); }); });
    connect(muteButton_, &QPushButton::toggled, this,
            [this](bool muted) { guarded([this, muted] { control_->SetMute(muted); }); });
    row->addWidget(muteButton_);
    row->addWidget(volumeSlider_);
}

// The control (it draws a loudspeaker) beside the track, state, time and stream labels.
QLayout *PlayerWindow::makeStatusRow()
{
    auto *row = new QHBoxLayout;
    control_->setObjectName(QStringLiteral("control"));
    trackLabel_->setObjectName(QStringLiteral("trackLabel"));
    QFont trackFont = trackLabel_->font();
    trackFont.setBold(true);
    trackLabel_->setFont(trackFont);
    trackLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stateLabel_->setObjectName(QStringLiteral("stateLabel"));
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    streamLabel_->setObjectName(QStringLiteral("streamLabel"));
    auto *stateAndTime = new QHBoxLayout;
    stateAndTime->addWidget(stateLabel_);
    stateAndTime->addWidget(timeLabel_, 1);
    auto *labels = new QVBoxLayout;
    labels->addWidget(trackLabel_);
    labels->addLayout(stateAndTime);
    labels->addWidget(streamLabel_);
    row->addWidget(control_);
    row->addLayout(labels, 1);
    return row;
}

void PlayerWindow::makeSlider()
{
    positionSlider_->setObjectName(QStringLiteral("positionSlider"));
    positionSlider_->setRange(0, 100);
    auto *style = new JumpToClickStyle;
    style->setParent(positionSlider_);   // a widget does not own the style it is given
    positionSlider_->setStyle(style);
    connect(positionSlider_, &QSlider::sliderReleased, this, &PlayerWindow::seekToSlider);
    connect(positionSlider_, &QSlider::actionTriggered, this, &PlayerWindow::sliderAction);
    connect(positionSlider_, &QSlider::sliderMoved, this, &PlayerWindow::refresh);
}

// One line for the errors a user must see without reading the log. It keeps its height when
// empty, so the form does not jump when an error appears.
void PlayerWindow::makeNoticeLine()
{
    noticeLabel_->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel_->setMinimumHeight(noticeLabel_->fontMetrics().height());
    noticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = noticeLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(176, 0, 32));
    noticeLabel_->setPalette(palette);
}

QLayout *PlayerWindow::makeDeviceRow()
{
    auto *row = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Output &device:"));
    caption->setObjectName(QStringLiteral("deviceCaption"));
    caption->setBuddy(deviceCombo_);
    deviceCombo_->setObjectName(QStringLiteral("deviceCombo"));
    QPushButton *about = makeButton(QStringLiteral("&About"), "aboutButton");
    QPushButton *home = makeButton(QStringLiteral("&Home page"), "homeButton");
    connect(about, &QPushButton::clicked, control_, &DOVIV3::About);
    connect(home, &QPushButton::clicked, control_, &DOVIV3::Rera_VAZUzevurud);
    row->addWidget(caption);
    row->addWidget(deviceCombo_, 1);
    row->addWidget(about);
    row->addWidget(home);
    return row;
}

// Window-wide, so they work wherever the focus is; a focused file field keeps Space and the
// arrows for its text, as a text field must.
void PlayerWindow::makeShortcuts()
{
    struct key_action {
        QKeySequence keys;
        const char *name;
        std::function<void()> action;
    };
    const key_action actions[] = {
        {QKeySequence(Qt::Key_Space), "playPauseShortcut", [this] { togglePlayback(); }},
        {QKeySequence(Qt::Key_MediaTogglePlayPause), "mediaPlayPauseShortcut", [this] { togglePlayback(); }},
        {QKeySequence(Qt::Key_Left), "seekBackShortcut", [this] { seekBy(-ARROW_STEP_MS); }},
        {QKeySequence(Qt::Key_Right), "seekForwardShortcut", [this] { seekBy(ARROW_STEP_MS); }},
        {QKeySequence::Open, "openShortcut", [this] { chooseFile(); }},
    };
    for (const key_action &entry : actions) {
        auto *shortcut = new QShortcut(entry.keys, this);
        shortcut->setObjectName(QString::fromLatin1(entry.name));
        connect(shortcut, &QShortcut::activated, this, entry.action);
    }
}

// The control hands its home page (and the About box its links) to the host's desktop and
// hears nothing back; this window asks the desktop itself, so a page no program would open
// is told on the notice line instead of only in a warning on standard error.
void PlayerWindow::reportUnopenedPages()
{
    control_host_services().open_url = [window = QPointer<PlayerWindow>(this)](const QString &url, QWidget *) {
        if (!QDesktopServices::openUrl(QUrl(url)) && window)
            window->showNotice(QStringLiteral("%1 could not be opened: no program on this desktop takes it").arg(url));
    };
}

// A chooser of its own each time, deleted once it closes: Qt's dialog kept for the next time
// would offer the name typed last, and the completion list of a name typed and entered would
// stay up after the dialog hides, taking the next keys from the window. It opens in the folder
// of the file in the field, the one chosen last.
void PlayerWindow::chooseFile()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Open an MP3 file"));
    dialog->setObjectName(QStringLiteral("fileDialog"));
    // Not ExistingFile: Qt's own dialog checks that mode through a name of U+FFFD characters
    // for a name that is not UTF-8, and refuses the file. A name that names nothing is
    // refused by the control instead (ErrorCode 5).
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("MPEG audio (*.mp3 *.mp2 *.mp1)"), QStringLiteral("All files (*)")});
    const QFileInfo current(fileName());
    if (!fileName().isEmpty() && current.dir().exists())
        dialog->setDirectory(current.dir());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &name) {
        setFileName(stored_name(name));
        play();
    });
    // Emitted once the dialog is hidden. Without a window manager (the offscreen platform, a
    // bare X server) nothing hands the keyboard back to this window: it takes it itself.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        dialog->deleteLater();
        activateWindow();
    });
    dialog->open();
}

// Entry 0 is the default device (-1); the others carry the control's device numbers.
void PlayerWindow::fillDevices()
{
    const QSignalBlocker quiet(deviceCombo_);
    deviceCombo_->clear();
    deviceCombo_->addItem(QStringLiteral("Default device"), DEFAULT_DEVICE);
    guarded([this] {
        const qint32 count = control_->GetNumberofWaveOutDevices();
        for (qint32 device = 0; device < count; ++device)
            deviceCombo_->addItem(control_->GetWaveOutDevicesName(device), device);
    });
    connect(deviceCombo_, &QComboBox::currentIndexChanged, this, &PlayerWindow::applyDevice,
            Qt::UniqueConnection);
}

void PlayerWindow::applyDevice(int index)
{
    if (index >= 0)
        guarded([this, index] { control_->SetWaveOutDevice(deviceCombo_->itemData(index).toInt()); });
}

void PlayerWindow::seekToSlider()
{
    guarded([this] {
        const qint32 length = control_->GetMP3LengthTime();
        if (!control_->GetStatusMP3() || length <= 0)
            return;
        seekToTime(qint64{length} * positionSlider_->sliderPosition() / 100);
    });
}

// Clicks on the groove and keys move the slider without a release: they seek too.
void PlayerWindow::sliderAction(int action)
{
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
        seekToSlider();
}

// By time, not by percent: a step of 5 s is a fraction of a percent of a long file.
void PlayerWindow::seekBy(qint32 step_ms)
{
    guarded([this, step_ms] {
        if (!control_->GetStatusMP3() || control_->GetMP3LengthTime() <= 0)
            return;
        seekToTime(qint64{control_->GetSeconds()} * 1000 + step_ms);
    });
}

// Seeks by time, into the whole second that holds ms, and shows the control's answer, which is
// that time from now on. Not the engine's percent seek: that takes a share of the audio's bytes
// as an offset from the file's start, and lands short by whatever comes before the audio.
void PlayerWindow::seekToTime(qint64 ms)
{
    const qint64 length = control_->GetMP3LengthTime();
    const qint64 target = std::min(std::max<qint64>(ms, 0) / 1000 * 1000 + INTO_THE_SECOND_MS, length);
    control_->SetTimePosition(static_cast<qint32>(std::clamp<qint64>(target, 0, std::numeric_limits<qint32>::max())));
    refresh();
}

void PlayerWindow::refresh()
{
    guarded([this] {
        const bool active = control_->GetStatusMP3();
        refreshPosition(active);
        refreshStream(active);
        refreshState(active);
    });
}

// While the handle is held the time shows where it would go; else what the control answers,
// which is a seek's target from the moment it is asked until the playback gets there.
void PlayerWindow::refreshPosition(bool active)
{
    const qint64 length = active ? control_->GetMP3LengthTime() : 0;
    positionSlider_->setEnabled(length > 0);
    const QString total = control_->GetTimeMP3String();
    QString played;
    if (positionSlider_->isSliderDown()) {
        played = clock_text(length * positionSlider_->sliderPosition() / 100);
    } else {
        positionSlider_->setValue(active ? percent_of(control_->GetSeconds(), control_->GetMP3LengthSeconds()) : 0);
        played = control_->GetTimePlayedString();
    }
    timeLabel_->setText(QStringLiteral("%1 / %2").arg(played, total));
}

void PlayerWindow::refreshStream(bool active)
{
    if (!active) {
        streamLabel_->setText(QStringLiteral("No stream"));
        return;
    }
    streamLabel_->setText(QStringLiteral("Layer %1 · %2 kbit/s · %3 · %4 Hz · %5")
                              .arg(control_->GetMP3Layer().trimmed())
                              .arg(control_->GetBitrate())
                              .arg(control_->IsVBR() ? QStringLiteral("VBR") : QStringLiteral("CBR"))
                              .arg(control_->GetSampleRate())
                              .arg(control_->GetStereoMode().trimmed()));
}

// Each button is enabled where it applies; the title names the open file.
void PlayerWindow::refreshState(bool active)
{
    const PlaybackState now = stateOf(active);
    const bool haveFile = !fileName().isEmpty();
    stateLabel_->setText(state_name(now));
    playButton_->setText(now == PlaybackState::Playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
    playButton_->setEnabled(active || haveFile);
    openPausedButton_->setEnabled(haveFile);
    resumeButton_->setEnabled(now == PlaybackState::Paused);
    closeButton_->setEnabled(active);
    trackLabel_->setText(active ? trackCaption_ : QStringLiteral("No file open"));
    setWindowTitle(active ? QStringLiteral("%1 — %2").arg(trackCaption_, APPLICATION_TITLE) : APPLICATION_TITLE);
}

void PlayerWindow::showNotice(const QString &text)
{
    noticeLabel_->setText(text);
}

void PlayerWindow::logEvent(const QString &text)
{
    eventLog_->appendPlainText(QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text));
}

void PlayerWindow::onFinished()
{
    logEvent(QStringLiteral("Finished"));
    refresh();
}

void PlayerWindow::onErrorCode(qint32 &number, QString &description)
{
    const QString text = QStringLiteral("ErrorCode %1: %2").arg(number).arg(description.trimmed());
    logEvent(text);
    showNotice(text);
}

void PlayerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!first_local_file(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// A dropped file goes into the file field and plays at once.
void PlayerWindow::dropEvent(QDropEvent *event)
{
    const QString name = first_local_file(event->mimeData());
    if (name.isEmpty())
        return;
    event->acceptProposedAction();
    setFileName(name);
    play();
}
