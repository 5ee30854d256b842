// apps/doviv3-player/player_window.cpp
// The demo window's actions, on the widgets of its form (player_form.cpp): every button calls
// one method of the control; the control's state object says what changed, and the slider,
// labels, cover and buttons show it; a queue plays one file after another; the control's
// events go to the folded log with their times, and its errors, naming the file, to a notice
// line.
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
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include "apps/common/failure_text.h"
#include "apps/common/track_caption.h"
#include "apps/doviv3-player/stored_names.h"
#include "control/doviv3.h"

namespace {

constexpr int DEFAULT_DEVICE = -1;
constexpr qint32 ARROW_STEP_MS = 5000;
const QString APPLICATION_TITLE = QStringLiteral("doviv3-player");

// The local files among the dropped URLs, in their order.
QStringList local_files(const QMimeData *mime)
{
    QStringList files;
    if (mime == nullptr || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files << stored_name_of(url);
    }
    return files;
}

// "hh:mm:ss" as the control writes its times, the hours in full.
QString clock_text(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString state_name(PlayerWindow::PlaybackState state)
{
    switch (state) {
    case PlayerWindow::PlaybackState::Playing: return QStringLiteral("Playing");
    case PlayerWindow::PlaybackState::Paused: return QStringLiteral("Paused");
    case PlayerWindow::PlaybackState::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

}   // namespace

PlayerWindow::PlayerWindow(QWidget *parent) : QMainWindow(parent)
{
    form_.setupUi(this);
    setWindowTitle(APPLICATION_TITLE);
    setAcceptDrops(true);
    connectCommands();
    connectVolume();
    connectSlider();
    connectQueue();
    connectEventLog();
    connect(form_.control, &DOVIV3::Finished, this, &PlayerWindow::onFinished);
    connect(form_.control, &DOVIV3::ErrorCode, this, &PlayerWindow::onErrorCode);
    connect(form_.fileEdit, &QLineEdit::textChanged, this, &PlayerWindow::refreshState);
    followState();
    makeShortcuts();
    reportUnopenedPages();

    fillDevices();
    refresh();
}

// What the window shows changes only when the state says so: no timer of its own.
void PlayerWindow::followState()
{
    const DOVIV3State *state = form_.control->State();
    // Each part runs guarded: the next file a status starts may meet an engine that cannot
    // be loaded, and nothing may leave a slot.
    const auto guard = [this](void (PlayerWindow::*part)()) {
        return [this, part] { guarded([this, part] { (this->*part)(); }); };
    };
    connect(state, &DOVIV3State::positionChanged, this, guard(&PlayerWindow::refreshPosition));
    connect(state, &DOVIV3State::durationChanged, this, guard(&PlayerWindow::refreshPosition));
    connect(state, &DOVIV3State::streamChanged, this, guard(&PlayerWindow::refreshStream));
    connect(state, &DOVIV3State::playbackStateChanged, this, guard(&PlayerWindow::refresh));
    connect(state, &DOVIV3State::mediaStatusChanged, this, guard(&PlayerWindow::onMediaStatus));
    connect(state, &DOVIV3State::metaDataChanged, this, guard(&PlayerWindow::refreshTrack));
    connect(state, &DOVIV3State::coverArtChanged, this, guard(&PlayerWindow::refreshTrack));
    connect(state, &DOVIV3State::volumeChanged, this, guard(&PlayerWindow::refreshVolume));
    connect(state, &DOVIV3State::mutedChanged, this, guard(&PlayerWindow::refreshVolume));
    connect(state, &DOVIV3State::errorOccurred, this, &PlayerWindow::onError);
    connect(state, &DOVIV3State::sourceChanged, this, &PlayerWindow::onSource);
}

const DOVIV3State &PlayerWindow::shown() const
{
    return *form_.control->State();
}

// From a start until its end: the first frame may not have come yet, and a pause keeps it open.
bool PlayerWindow::fileOpen() const
{
    const DOVIV3State::MediaStatus status = shown().mediaStatus();
    return status == DOVIV3State::LoadingMedia || status == DOVIV3State::LoadedMedia;
}

QString PlayerWindow::fileName() const
{
    return form_.fileEdit->text();
}

void PlayerWindow::setFileName(const QString &name)
{
    form_.fileEdit->setText(name);
}

PlayerWindow::PlaybackState PlayerWindow::state() const
{
    switch (shown().playbackState()) {
    case DOVIV3State::PlayingState: return PlaybackState::Playing;
    case DOVIV3State::PausedState: return PlaybackState::Paused;
    case DOVIV3State::StoppedState: break;
    }
    return PlaybackState::Stopped;
}

// The file in the field: the queue's current file, or a queue of its own.
void PlayerWindow::play()
{
    guarded([this] {
        if (queue_.value(current_) != fileName()) {
            queue_ = {fileName()};
            current_ = 0;
        }
        next_ = current_ + 1;
        queuedIndex_ = -1;   // PlayMP3 empties the control's queue
        form_.noticeLabel->clear();
        start(fileName(), PlaybackState::Playing);
    });
}

void PlayerWindow::openPaused()
{
    guarded([this] {
        form_.noticeLabel->clear();
        start(fileName(), PlaybackState::Paused);
    });
}

void PlayerWindow::playQueue(const QStringList &files)
{
    if (files.isEmpty())
        return;
    queue_ = files;
    form_.noticeLabel->clear();
    guarded([this] { startAt(0); });
}

void PlayerWindow::playNext()
{
    if (current_ + 1 < queue_.size())
        guarded([this] { startAt(current_ + 1); });
}

void PlayerWindow::playPrevious()
{
    if (current_ > 0)
        guarded([this] { startAt(current_ - 1); });
}

// Every action and slot that calls the control runs through here: a failure of the control or
// the bridge (error 70 when the engine's folder cannot be made, 5001, ...) goes to the notice
// line and the window keeps running; the next action tries again.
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

void PlayerWindow::startAt(qsizetype index)
{
    current_ = index;
    next_ = index + 1;
    queuedIndex_ = -1;   // PlayMP3 empties the control's queue
    setFileName(queue_.at(index));
    refreshQueue();
    start(queue_.at(index), PlaybackState::Playing);
}

// The file's errors come at the control's next tick, naming it.
void PlayerWindow::start(const QString &file, PlaybackState first)
{
    if (first == PlaybackState::Paused)
        form_.control->OpenMP3(file);
    else
        form_.control->PlayMP3(file);
    // The keys belong to the playback now: a Space typed into the field would go into the name.
    // The focus goes to the form itself, not nowhere: a window given back the keyboard (after
    // the file chooser, which held it) focuses the widget it last focused, or else its first
    // field.
    if (focusWidget() == form_.fileEdit)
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
            // A file just started shows as playing at the control's next tick.
            if (!fileName().isEmpty() && !fileOpen())
                play();
            break;
        }
    });
}

void PlayerWindow::pause()
{
    guarded([this] {
        form_.control->PauseMP3();
        refresh();
    });
}

void PlayerWindow::resume()
{
    guarded([this] {
        form_.control->ResumeMP3();
        refresh();
    });
}

void PlayerWindow::closeFile()
{
    guarded([this] {
        form_.control->CloseMP3();
        refresh();
    });
}












// Every button calls one action of the window, which calls one method of the control.
void PlayerWindow::connectCommands()
{
    connect(form_.openButton, &QPushButton::clicked, this, &PlayerWindow::chooseFile);
    connect(form_.fileEdit, &QLineEdit::returnPressed, this, &PlayerWindow::play);
    connect(form_.playButton, &QPushButton::clicked, this, &PlayerWindow::togglePlayback);
    connect(form_.openPausedButton, &QPushButton::clicked, this, &PlayerWindow::openPaused);
    connect(form_.resumeButton, &QPushButton::clicked, this, &PlayerWindow::resume);
    connect(form_.closeButton, &QPushButton::clicked, this, &PlayerWindow::closeFile);
    connect(form_.previousButton, &QPushButton::clicked, this, &PlayerWindow::playPrevious);
    connect(form_.nextButton, &QPushButton::clicked, this, &PlayerWindow::playNext);
    connect(form_.aboutButton, &QPushButton::clicked, form_.control, &DOVIV3::About);
    connect(form_.homeButton, &QPushButton::clicked, form_.control, &DOVIV3::Rera_VAZUzevurud);
}

// The control keeps the volume and the mute for every file it plays: the slider and the
// button only hand them over, and show what its state holds.
void PlayerWindow::connectVolume()
{
    connect(form_.volumeSlider, &QSlider::valueChanged, this,
            [this](int percent) { guarded([this, percent] { form_.control->SetVolume(percent); }); });
    connect(form_.muteButton, &QPushButton::clicked, this,
            [this](bool muted) { guarded([this, muted] { form_.control->SetMute(muted); }); });
}

void PlayerWindow::connectSlider()
{
    connect(form_.positionSlider, &QSlider::sliderReleased, this, &PlayerWindow::seekToSlider);
    connect(form_.positionSlider, &QSlider::actionTriggered, this, &PlayerWindow::sliderAction);
    connect(form_.positionSlider, &QSlider::sliderMoved, this, &PlayerWindow::refreshPosition);
}

// A double click plays one of the files; Add… appends files chosen together.
void PlayerWindow::connectQueue()
{
    connect(form_.queueList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        guarded([this, item] { startAt(form_.queueList->row(item)); });
    });
    connect(form_.addButton, &QPushButton::clicked, this, &PlayerWindow::addFiles);
}

void PlayerWindow::connectEventLog()
{
    connect(form_.logToggle, &QPushButton::toggled, this, [this](bool shown) {
        form_.eventLog->setVisible(shown);
        form_.logToggle->setText(shown ? QStringLiteral("Hide &events") : QStringLiteral("Show &events"));
    });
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
    DOVIV3::HostServices().open_url = [window = QPointer<PlayerWindow>(this)](const QString &url, QWidget *) {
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

// Several files at once, appended to the queue; the first of them plays when nothing does.
// Qt's dialog refuses, in this mode, a name that is not UTF-8 (Open… takes one).
void PlayerWindow::addFiles()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Add MP3 files to the queue"));
    dialog->setObjectName(QStringLiteral("addDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({QStringLiteral("MPEG audio (*.mp3 *.mp2 *.mp1)"), QStringLiteral("All files (*)")});
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &names) {
        QStringList added;
        for (const QString &name : names)
            added << stored_name(name);
        if (fileOpen()) {
            queue_ += added;
            refreshQueue();
            if (shown().mediaStatus() == DOVIV3State::LoadedMedia && queue_.value(current_) == shown().source())
                guarded([this] { queueAhead(); });
            refreshState();
        } else {
            playQueue(queue_ + added);
        }
    });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        dialog->deleteLater();
        activateWindow();
    });
    dialog->open();
}

// Entry 0 is the default device (-1); the others carry the control's device numbers.
void PlayerWindow::fillDevices()
{
    const QSignalBlocker quiet(form_.deviceCombo);
    form_.deviceCombo->clear();
    form_.deviceCombo->addItem(QStringLiteral("Default device"), DEFAULT_DEVICE);
    guarded([this] {
        const qint32 count = form_.control->GetNumberofWaveOutDevices();
        for (qint32 device = 0; device < count; ++device)
            form_.deviceCombo->addItem(form_.control->GetWaveOutDevicesName(device), device);
    });
    connect(form_.deviceCombo, &QComboBox::currentIndexChanged, this, &PlayerWindow::applyDevice,
            Qt::UniqueConnection);
}

void PlayerWindow::applyDevice(int index)
{
    if (index >= 0)
        guarded([this, index] { form_.control->SetWaveOutDevice(form_.deviceCombo->itemData(index).toInt()); });
}

void PlayerWindow::seekToSlider()
{
    guarded([this] {
        if (fileOpen() && shown().duration() > 0)
            seekToTime(form_.positionSlider->sliderPosition());
    });
}

// Clicks on the groove and keys move the slider without a release: they seek too.
void PlayerWindow::sliderAction(int action)
{
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
        seekToSlider();
}

void PlayerWindow::seekBy(qint32 step_ms)
{
    guarded([this, step_ms] {
        if (fileOpen() && shown().duration() > 0)
            seekToTime(shown().position() + step_ms);
    });
}

// The control clamps the time to the file and shows the target in its state at once.
void PlayerWindow::seekToTime(qint64 ms)
{
    form_.control->SetTimePosition(static_cast<qint32>(std::clamp<qint64>(ms, 0, std::numeric_limits<qint32>::max())));
}

void PlayerWindow::refresh()
{
    guarded([this] {
        refreshPosition();
        refreshStream();
        refreshState();
        refreshTrack();
        refreshVolume();
        refreshQueue();
    });
}

// While the handle is held the time shows where it would go; else the state's position.
void PlayerWindow::refreshPosition()
{
    const bool open = fileOpen();
    const qint64 length = open ? shown().duration() : 0;
    form_.positionSlider->setRange(0, static_cast<int>(std::min<qint64>(length, std::numeric_limits<int>::max())));
    form_.positionSlider->setEnabled(length > 0);
    qint64 played = 0;
    if (form_.positionSlider->isSliderDown()) {
        played = form_.positionSlider->sliderPosition();
    } else {
        played = open ? shown().position() : 0;
        form_.positionSlider->setValue(static_cast<int>(std::min<qint64>(played, form_.positionSlider->maximum())));
    }
    form_.timeLabel->setText(QStringLiteral("%1 / %2").arg(clock_text(played), clock_text(length)));
}

void PlayerWindow::refreshStream()
{
    const DOVIV3State &state = shown();
    if (!fileOpen() || state.layer() == 0) {
        form_.streamLabel->setText(QStringLiteral("No stream"));
        return;
    }
    static const char *const layers[] = {"", "I", "II", "III"};
    form_.streamLabel->setText(QStringLiteral("MPEG %1 Layer %2 · %3 kbit/s · %4 · %5 Hz · %6")
                              .arg(state.mpegVersion(), QLatin1String(layers[std::clamp(state.layer(), 0, 3)]))
                              .arg(state.bitrate())
                              .arg(state.vbr() ? QStringLiteral("VBR") : QStringLiteral("CBR"))
                              .arg(state.sampleRate())
                              .arg(state.channelMode()));
}

// Each button is enabled where it applies.
void PlayerWindow::refreshState()
{
    const PlaybackState now = state();
    const bool open = fileOpen();
    const bool haveFile = !fileName().isEmpty();
    form_.stateLabel->setText(state_name(now));
    form_.playButton->setText(now == PlaybackState::Playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
    form_.playButton->setEnabled(open || haveFile);
    form_.openPausedButton->setEnabled(haveFile);
    form_.resumeButton->setEnabled(now == PlaybackState::Paused);
    form_.closeButton->setEnabled(open);
    form_.previousButton->setEnabled(current_ > 0);
    form_.nextButton->setEnabled(current_ + 1 < queue_.size());
}

// The tags the control read as it opened the file, while it is open; the window's title
// names it too.
void PlayerWindow::refreshTrack()
{
    const DOVIV3State &state = shown();
    const bool open = fileOpen();
    const QVariantMap tags = open ? state.metaData() : QVariantMap();
    const QString title = tags.value(QStringLiteral("title")).toString();
    form_.titleLabel->setText(!open ? QStringLiteral("No file open") : !title.isEmpty() ? title : QFileInfo(state.source()).fileName());
    form_.artistLabel->setText(tags.value(QStringLiteral("artist")).toString());
    form_.albumLabel->setText(tags.value(QStringLiteral("album")).toString());
    const QImage cover = open ? state.coverArt() : QImage();
    if (cover.isNull()) {
        form_.coverLabel->setPixmap({});
        form_.coverLabel->setText(open ? QStringLiteral("No cover") : QString());
    } else {
        form_.coverLabel->setPixmap(QPixmap::fromImage(cover.scaled(PlayerForm::COVER_SIZE, PlayerForm::COVER_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    const QString caption = track_caption(tags, state.source());
    setWindowTitle(open ? QStringLiteral("%1 — %2").arg(caption, APPLICATION_TITLE) : APPLICATION_TITLE);
}

// The button says when the sound is off: checked, and "Muted".
void PlayerWindow::refreshVolume()
{
    const DOVIV3State &state = shown();
    {
        const QSignalBlocker quiet(form_.volumeSlider);
        form_.volumeSlider->setValue(state.volume());
    }
    form_.muteButton->setChecked(state.muted());
    form_.muteButton->setText(state.muted() ? QStringLiteral("&Muted") : QStringLiteral("&Mute"));
    form_.muteButton->setToolTip(state.muted() ? QStringLiteral("Sound is off: unmute (Alt+M)") : QStringLiteral("Mute (Alt+M)"));
}

void PlayerWindow::refreshQueue()
{
    form_.queueList->clear();
    for (qsizetype index = 0; index < queue_.size(); ++index) {
        auto *item = new QListWidgetItem(QFileInfo(queue_.at(index)).fileName(), form_.queueList);
        item->setToolTip(queue_.at(index));
        if (index == current_) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    refreshState();
}

// The entry after the one playing is queued with the control once that one plays, so it
// follows without a gap; a file that ended, or that could not be played, with nothing
// queued behind it gives way to the next entry.
void PlayerWindow::onMediaStatus()
{
    refresh();
    const DOVIV3State::MediaStatus status = shown().mediaStatus();
    if (status == DOVIV3State::LoadedMedia && queue_.value(current_) == shown().source())
        queueAhead();
    if ((status == DOVIV3State::EndOfMedia || status == DOVIV3State::InvalidMedia) && next_ < queue_.size())
        startAt(next_);
}

void PlayerWindow::queueAhead()
{
    if (queuedIndex_ >= 0 || next_ >= queue_.size())
        return;
    queuedIndex_ = next_++;
    form_.control->QueueMP3(queue_.at(queuedIndex_));
}

// The queued entry is heard now: it is the current one.
void PlayerWindow::onSource(const QString &source)
{
    guarded([this, source] {
        if (queuedIndex_ < 0 || queue_.value(queuedIndex_) != source)
            return;
        current_ = queuedIndex_;
        queuedIndex_ = -1;
        setFileName(source);
        refreshQueue();
    });
}

void PlayerWindow::showNotice(const QString &text)
{
    form_.noticeLabel->setText(text);
}

void PlayerWindow::logEvent(const QString &text)
{
    form_.eventLog->appendPlainText(QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text));
}

void PlayerWindow::onFinished()
{
    logEvent(QStringLiteral("Finished"));
}

void PlayerWindow::onErrorCode(qint32 &number, QString &description)
{
    logEvent(QStringLiteral("ErrorCode %1: %2").arg(number).arg(description.trimmed()));
}

// "bad.mp3: No audio could be decoded from the input file": the file the error is about,
// which need not be the one playing by now.
void PlayerWindow::onError(qint32, const QString &text, const QString &source)
{
    const QString name = QFileInfo(source).fileName();
    showNotice(name.isEmpty() ? text.trimmed() : QStringLiteral("%1: %2").arg(name, text.trimmed()));
    // The queued entry cannot be played: the control goes on without it, and the entry after
    // it is queued in its place.
    if (queuedIndex_ >= 0 && queue_.value(queuedIndex_) == source && shown().source() != source) {
        queuedIndex_ = -1;
        QTimer::singleShot(0, this, [this] { guarded([this] { queueAhead(); }); });
    }
}

void PlayerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Dropped files make the queue, and the first plays at once.
void PlayerWindow::dropEvent(QDropEvent *event)
{
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    playQueue(files);
}
