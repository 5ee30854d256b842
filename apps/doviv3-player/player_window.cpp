// apps/doviv3-player/player_window.cpp
// The demo form: every button calls one method of the control; the control's state object
// says what changed, and the slider, labels, cover and buttons show it; a queue plays one
// file after another; the control's events go to the folded log with their times, and its
// errors, naming the file, to a notice line.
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
#include <QListWidget>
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
#include "control/doviv3.h"

namespace {

constexpr int DEFAULT_DEVICE = -1;
constexpr qint32 ARROW_STEP_MS = 5000;
constexpr int VOLUME_SLIDER_WIDTH = 100;   // pixels
constexpr int COVER_SIZE = 96;             // pixels, each side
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
      coverLabel_(new QLabel),
      titleLabel_(new QLabel),
      artistLabel_(new QLabel),
      albumLabel_(new QLabel),
      stateLabel_(new QLabel),
      timeLabel_(new QLabel),
      streamLabel_(new QLabel),
      positionSlider_(new QSlider(Qt::Horizontal)),
      noticeLabel_(new QLabel),
      deviceCombo_(new QComboBox),
      queueList_(new QListWidget),
      eventLog_(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("playerWindow"));
    setWindowTitle(APPLICATION_TITLE);
    setAcceptDrops(true);

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(makeFileRow());
    layout->addLayout(makeStatusRow());
    makeSlider();
    layout->addWidget(positionSlider_);
    layout->addLayout(makeCommandRow());
    makeNoticeLine();
    layout->addWidget(noticeLabel_);
    layout->addLayout(makeQueueRow(), 1);
    layout->addLayout(makeDeviceRow());
    makeEventLog();
    layout->addWidget(eventLog_, 1);
    setCentralWidget(central);

    connect(control_, &DOVIV3::Finished, this, &PlayerWindow::onFinished);
    connect(control_, &DOVIV3::ErrorCode, this, &PlayerWindow::onErrorCode);
    connect(fileEdit_, &QLineEdit::textChanged, this, &PlayerWindow::refreshState);
    followState();
    makeShortcuts();
    reportUnopenedPages();

    fillDevices();
    refresh();
    resize(640, 480);
}

// What the window shows changes only when the state says so: no timer of its own.
void PlayerWindow::followState()
{
    const DOVIV3State *state = control_->State();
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
    return *control_->State();
}

// From a start until its end: the first frame may not have come yet, and a pause keeps it open.
bool PlayerWindow::fileOpen() const
{
    const DOVIV3State::MediaStatus status = shown().mediaStatus();
    return status == DOVIV3State::LoadingMedia || status == DOVIV3State::LoadedMedia;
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
        noticeLabel_->clear();
        start(fileName(), PlaybackState::Playing);
    });
}

void PlayerWindow::openPaused()
{
    guarded([this] {
        noticeLabel_->clear();
        start(fileName(), PlaybackState::Paused);
    });
}

void PlayerWindow::playQueue(const QStringList &files)
{
    if (files.isEmpty())
        return;
    queue_ = files;
    noticeLabel_->clear();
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
        control_->OpenMP3(file);
    else
        control_->PlayMP3(file);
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
    previousButton_ = makeButton(QStringLiteral("Pre&vious"), "previousButton");
    nextButton_ = makeButton(QStringLiteral("&Next"), "nextButton");
    connect(previousButton_, &QPushButton::clicked, this, &PlayerWindow::playPrevious);
    connect(nextButton_, &QPushButton::clicked, this, &PlayerWindow::playNext);
    for (QPushButton *button : {playButton_, openPausedButton_, resumeButton_, closeButton_, previousButton_, nextButton_})
        row->addWidget(button);
    row->addStretch();
    makeVolumeControls(row);
    return row;
}

// The control keeps the volume and the mute for every file it plays: the slider and the
// button only hand them over, and show what its state holds.
void PlayerWindow::makeVolumeControls(QBoxLayout *row)
{
    muteButton_ = makeButton(QStringLiteral("&Mute"), "muteButton");
    muteButton_->setCheckable(true);
    volumeSlider_ = new QSlider(Qt::Horizontal);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setPageStep(10);
    volumeSlider_->setFixedWidth(VOLUME_SLIDER_WIDTH);
    volumeSlider_->setToolTip(QStringLiteral("Volume"));
    volumeSlider_->setFocusPolicy(Qt::NoFocus);   // the arrows seek, wherever the focus is
    connect(volumeSlider_, &QSlider::valueChanged, this,
            [this](int percent) { guarded([this, percent] { control_->SetVolume(percent); }); });
    connect(muteButton_, &QPushButton::clicked, this,
            [this](bool muted) { guarded([this, muted] { control_->SetMute(muted); }); });
    row->addWidget(muteButton_);
    row->addWidget(volumeSlider_);
}

// The control (it draws a loudspeaker) and the cover beside the track's title, artist and
// album, its state, time and stream.
QLayout *PlayerWindow::makeStatusRow()
{
    auto *row = new QHBoxLayout;
    control_->setObjectName(QStringLiteral("control"));
    coverLabel_->setObjectName(QStringLiteral("coverLabel"));
    coverLabel_->setFixedSize(COVER_SIZE, COVER_SIZE);
    coverLabel_->setAlignment(Qt::AlignCenter);
    coverLabel_->setFrameShape(QFrame::StyledPanel);
    row->addWidget(control_, 0, Qt::AlignTop);
    row->addWidget(coverLabel_, 0, Qt::AlignTop);
    row->addLayout(makeTrackColumn(), 1);
    return row;
}

QLayout *PlayerWindow::makeTrackColumn()
{
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    artistLabel_->setObjectName(QStringLiteral("artistLabel"));
    albumLabel_->setObjectName(QStringLiteral("albumLabel"));
    for (QLabel *label : {titleLabel_, artistLabel_, albumLabel_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stateLabel_->setObjectName(QStringLiteral("stateLabel"));
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    streamLabel_->setObjectName(QStringLiteral("streamLabel"));
    auto *stateAndTime = new QHBoxLayout;
    stateAndTime->addWidget(stateLabel_);
    stateAndTime->addWidget(timeLabel_, 1);
    auto *column = new QVBoxLayout;
    column->addWidget(titleLabel_);
    column->addWidget(artistLabel_);
    column->addWidget(albumLabel_);
    column->addLayout(stateAndTime);
    column->addWidget(streamLabel_);
    column->addStretch();
    return column;
}

// The files to play, the current one marked; a double click plays one, Add… appends files
// chosen together.
QLayout *PlayerWindow::makeQueueRow()
{
    auto *row = new QHBoxLayout;
    queueList_->setObjectName(QStringLiteral("queueList"));
    queueList_->setSelectionMode(QAbstractItemView::NoSelection);
    connect(queueList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        guarded([this, item] { startAt(queueList_->row(item)); });
    });
    QPushButton *add = makeButton(QStringLiteral("A&dd…"), "addButton");
    add->setToolTip(QStringLiteral("Add files to the queue"));
    connect(add, &QPushButton::clicked, this, &PlayerWindow::addFiles);
    row->addWidget(queueList_, 1);
    row->addWidget(add, 0, Qt::AlignTop);
    return row;
}

void PlayerWindow::makeSlider()
{
    positionSlider_->setObjectName(QStringLiteral("positionSlider"));
    positionSlider_->setRange(0, 0);   // ms: the length, once the state knows it
    auto *style = new JumpToClickStyle;
    style->setParent(positionSlider_);   // a widget does not own the style it is given
    positionSlider_->setStyle(style);
    connect(positionSlider_, &QSlider::sliderReleased, this, &PlayerWindow::seekToSlider);
    connect(positionSlider_, &QSlider::actionTriggered, this, &PlayerWindow::sliderAction);
    connect(positionSlider_, &QSlider::sliderMoved, this, &PlayerWindow::refreshPosition);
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

// Folded away until asked for: the events are for a developer, not for a listener.
void PlayerWindow::makeEventLog()
{
    eventLog_->setObjectName(QStringLiteral("eventLog"));
    eventLog_->setReadOnly(true);
    eventLog_->setPlaceholderText(QStringLiteral("Finished and ErrorCode events appear here"));
    eventLog_->setVisible(false);
    connect(logToggle_, &QPushButton::toggled, this, [this](bool shown) {
        eventLog_->setVisible(shown);
        logToggle_->setText(shown ? QStringLiteral("Hide &events") : QStringLiteral("Show &events"));
    });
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
    logToggle_ = makeButton(QStringLiteral("Show &events"), "logToggle");
    logToggle_->setCheckable(true);
    connect(about, &QPushButton::clicked, control_, &DOVIV3::About);
    connect(home, &QPushButton::clicked, control_, &DOVIV3::Rera_VAZUzevurud);
    row->addWidget(caption);
    row->addWidget(deviceCombo_, 1);
    row->addWidget(about);
    row->addWidget(home);
    row->addWidget(logToggle_);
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
        if (fileOpen() && shown().duration() > 0)
            seekToTime(positionSlider_->sliderPosition());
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
    control_->SetTimePosition(static_cast<qint32>(std::clamp<qint64>(ms, 0, std::numeric_limits<qint32>::max())));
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
    positionSlider_->setRange(0, static_cast<int>(std::min<qint64>(length, std::numeric_limits<int>::max())));
    positionSlider_->setEnabled(length > 0);
    qint64 played = 0;
    if (positionSlider_->isSliderDown()) {
        played = positionSlider_->sliderPosition();
    } else {
        played = open ? shown().position() : 0;
        positionSlider_->setValue(static_cast<int>(std::min<qint64>(played, positionSlider_->maximum())));
    }
    timeLabel_->setText(QStringLiteral("%1 / %2").arg(clock_text(played), clock_text(length)));
}

void PlayerWindow::refreshStream()
{
    const DOVIV3State &state = shown();
    if (!fileOpen() || state.layer() == 0) {
        streamLabel_->setText(QStringLiteral("No stream"));
        return;
    }
    static const char *const layers[] = {"", "I", "II", "III"};
    streamLabel_->setText(QStringLiteral("MPEG %1 Layer %2 · %3 kbit/s · %4 · %5 Hz · %6")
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
    stateLabel_->setText(state_name(now));
    playButton_->setText(now == PlaybackState::Playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
    playButton_->setEnabled(open || haveFile);
    openPausedButton_->setEnabled(haveFile);
    resumeButton_->setEnabled(now == PlaybackState::Paused);
    closeButton_->setEnabled(open);
    previousButton_->setEnabled(current_ > 0);
    nextButton_->setEnabled(current_ + 1 < queue_.size());
}

// The tags the control read as it opened the file, while it is open; the window's title
// names it too.
void PlayerWindow::refreshTrack()
{
    const DOVIV3State &state = shown();
    const bool open = fileOpen();
    const QVariantMap tags = open ? state.metaData() : QVariantMap();
    const QString title = tags.value(QStringLiteral("title")).toString();
    titleLabel_->setText(!open ? QStringLiteral("No file open") : !title.isEmpty() ? title : QFileInfo(state.source()).fileName());
    artistLabel_->setText(tags.value(QStringLiteral("artist")).toString());
    albumLabel_->setText(tags.value(QStringLiteral("album")).toString());
    const QImage cover = open ? state.coverArt() : QImage();
    if (cover.isNull()) {
        coverLabel_->setPixmap({});
        coverLabel_->setText(open ? QStringLiteral("No cover") : QString());
    } else {
        coverLabel_->setPixmap(QPixmap::fromImage(cover.scaled(COVER_SIZE, COVER_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    const QString caption = track_caption(tags, state.source());
    setWindowTitle(open ? QStringLiteral("%1 — %2").arg(caption, APPLICATION_TITLE) : APPLICATION_TITLE);
}

// The button says when the sound is off: checked, and "Muted".
void PlayerWindow::refreshVolume()
{
    const DOVIV3State &state = shown();
    {
        const QSignalBlocker quiet(volumeSlider_);
        volumeSlider_->setValue(state.volume());
    }
    muteButton_->setChecked(state.muted());
    muteButton_->setText(state.muted() ? QStringLiteral("&Muted") : QStringLiteral("&Mute"));
    muteButton_->setToolTip(state.muted() ? QStringLiteral("Sound is off: unmute (Alt+M)") : QStringLiteral("Mute (Alt+M)"));
}

void PlayerWindow::refreshQueue()
{
    queueList_->clear();
    for (qsizetype index = 0; index < queue_.size(); ++index) {
        auto *item = new QListWidgetItem(QFileInfo(queue_.at(index)).fileName(), queueList_);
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
    control_->QueueMP3(queue_.at(queuedIndex_));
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
    noticeLabel_->setText(text);
}

void PlayerWindow::logEvent(const QString &text)
{
    eventLog_->appendPlainText(QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text));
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
