// apps/doviv3-player/player_window.cpp
// The demo form: every button calls one method of the control; a timer keeps the slider and
// labels in step with the playback; the control's events go to the log with their times.
#include "apps/doviv3-player/player_window.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "control/doviv3.h"

namespace {

constexpr int REFRESH_INTERVAL_MS = 250;
constexpr int DEFAULT_DEVICE = -1;

// The first local file among the dropped URLs; empty when there is none.
QString first_local_file(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

}   // namespace

PlayerWindow::PlayerWindow(QWidget *parent)
    : QMainWindow(parent),
      control_(new DOVIV3),
      fileEdit_(new QLineEdit),
      positionSlider_(new QSlider(Qt::Horizontal)),
      timeLabel_(new QLabel),
      streamLabel_(new QLabel),
      deviceCombo_(new QComboBox),
      eventLog_(new QPlainTextEdit),
      positionTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("playerWindow"));
    setWindowTitle(QStringLiteral("doviv3-player"));
    setAcceptDrops(true);

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(makeFileRow());
    layout->addLayout(makeCommandRow());
    layout->addLayout(makeStatusRow());
    positionSlider_->setObjectName(QStringLiteral("positionSlider"));
    positionSlider_->setRange(0, 100);
    layout->addWidget(positionSlider_);
    layout->addLayout(makeDeviceRow());
    eventLog_->setObjectName(QStringLiteral("eventLog"));
    eventLog_->setReadOnly(true);
    eventLog_->setPlaceholderText(QStringLiteral("Finished and ErrorCode events appear here"));
    layout->addWidget(eventLog_, 1);
    setCentralWidget(central);

    connect(positionSlider_, &QSlider::sliderReleased, this, &PlayerWindow::seekToSlider);
    connect(positionSlider_, &QSlider::actionTriggered, this, &PlayerWindow::sliderAction);
    connect(control_, &DOVIV3::Finished, this, [this] { logEvent(QStringLiteral("Finished")); });
    connect(control_, &DOVIV3::ErrorCode, this, &PlayerWindow::onErrorCode);
    connect(positionTimer_, &QTimer::timeout, this, &PlayerWindow::refresh);

    fillDevices();
    refresh();
    positionTimer_->start(REFRESH_INTERVAL_MS);
    resize(640, 480);
}

QString PlayerWindow::fileName() const
{
    return fileEdit_->text();
}

void PlayerWindow::setFileName(const QString &name)
{
    fileEdit_->setText(name);
}

void PlayerWindow::play()
{
    control_->PlayMP3(fileName());
    refresh();
}

void PlayerWindow::openPaused()
{
    control_->OpenMP3(fileName());
    refresh();
}

QPushButton *PlayerWindow::makeButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLayout *PlayerWindow::makeFileRow()
{
    auto *row = new QHBoxLayout;
    fileEdit_->setObjectName(QStringLiteral("fileEdit"));
    fileEdit_->setPlaceholderText(QStringLiteral("MP3 file (choose one, type a path or drop a file here)"));
    QPushButton *open = makeButton(QStringLiteral("Open…"), "openButton");
    connect(open, &QPushButton::clicked, this, &PlayerWindow::chooseFile);
    connect(fileEdit_, &QLineEdit::returnPressed, this, &PlayerWindow::play);
    row->addWidget(fileEdit_, 1);
    row->addWidget(open);
    return row;
}

QLayout *PlayerWindow::makeCommandRow()
{
    auto *row = new QHBoxLayout;
    QPushButton *play = makeButton(QStringLiteral("Play"), "playButton");
    QPushButton *openPaused = makeButton(QStringLiteral("Open paused"), "openPausedButton");
    QPushButton *pause = makeButton(QStringLiteral("Pause"), "pauseButton");
    QPushButton *resume = makeButton(QStringLiteral("Resume"), "resumeButton");
    QPushButton *close = makeButton(QStringLiteral("Close"), "closeButton");
    connect(play, &QPushButton::clicked, this, &PlayerWindow::play);
    connect(openPaused, &QPushButton::clicked, this, &PlayerWindow::openPaused);
    connect(pause, &QPushButton::clicked, control_, &DOVIV3::PauseMP3);
    connect(resume, &QPushButton::clicked, control_, &DOVIV3::ResumeMP3);
    connect(close, &QPushButton::clicked, control_, &DOVIV3::CloseMP3);
    for (QPushButton *button : {play, openPaused, pause, resume, close})
        row->addWidget(button);
    row->addStretch();
    return row;
}

// The control (it draws a loudspeaker) beside the time and stream labels.
QLayout *PlayerWindow::makeStatusRow()
{
    auto *row = new QHBoxLayout;
    control_->setObjectName(QStringLiteral("control"));
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    streamLabel_->setObjectName(QStringLiteral("streamLabel"));
    auto *labels = new QVBoxLayout;
    labels->addWidget(timeLabel_);
    labels->addWidget(streamLabel_);
    row->addWidget(control_);
    row->addLayout(labels, 1);
    return row;
}

QLayout *PlayerWindow::makeDeviceRow()
{
    auto *row = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Output device:"));
    caption->setObjectName(QStringLiteral("deviceCaption"));
    deviceCombo_->setObjectName(QStringLiteral("deviceCombo"));
    QPushButton *about = makeButton(QStringLiteral("About"), "aboutButton");
    QPushButton *home = makeButton(QStringLiteral("Home page"), "homeButton");
    connect(about, &QPushButton::clicked, control_, &DOVIV3::About);
    connect(home, &QPushButton::clicked, control_, &DOVIV3::Rera_VAZUzevurud);
    row->addWidget(caption);
    row->addWidget(deviceCombo_, 1);
    row->addWidget(about);
    row->addWidget(home);
    return row;
}

void PlayerWindow::chooseFile()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open an MP3 file"), fileName(),
                                                      QStringLiteral("MPEG audio (*.mp3 *.mp2 *.mp1);;All files (*)"));
    if (!name.isEmpty())
        setFileName(name);
}

// Entry 0 is the default device (-1); the others carry the control's device numbers.
void PlayerWindow::fillDevices()
{
    const QSignalBlocker quiet(deviceCombo_);
    deviceCombo_->clear();
    deviceCombo_->addItem(QStringLiteral("Default device"), DEFAULT_DEVICE);
    const qint32 count = control_->GetNumberofWaveOutDevices();
    for (qint32 device = 0; device < count; ++device)
        deviceCombo_->addItem(control_->GetWaveOutDevicesName(device), device);
    connect(deviceCombo_, &QComboBox::currentIndexChanged, this, &PlayerWindow::applyDevice,
            Qt::UniqueConnection);
}

void PlayerWindow::applyDevice(int index)
{
    if (index >= 0)
        control_->SetWaveOutDevice(deviceCombo_->itemData(index).toInt());
}

void PlayerWindow::seekToSlider()
{
    control_->SetPlaybackPercentPosition(positionSlider_->sliderPosition());
}

// Clicks on the groove and keys move the slider without a release: they seek too.
void PlayerWindow::sliderAction(int action)
{
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
        seekToSlider();
}

void PlayerWindow::refresh()
{
    const bool active = control_->GetStatusMP3();
    if (!positionSlider_->isSliderDown())   // the user is dragging it: leave it alone
        positionSlider_->setValue(active ? control_->GetPercentPosition() : 0);
    timeLabel_->setText(QStringLiteral("%1 / %2").arg(control_->GetTimePlayedString(), control_->GetTimeMP3String()));
    refreshStream(active);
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

void PlayerWindow::logEvent(const QString &text)
{
    eventLog_->appendPlainText(QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text));
}

void PlayerWindow::onErrorCode(qint32 &number, QString &description)
{
    logEvent(QStringLiteral("ErrorCode %1: %2").arg(number).arg(description.trimmed()));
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
