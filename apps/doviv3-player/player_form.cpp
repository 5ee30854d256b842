// apps/doviv3-player/player_form.cpp
// The demo form, top to bottom: the file field; the control (it draws a loudspeaker), the
// cover and the track's texts; the position slider; the command buttons with the volume; the
// notice line; the queue; the device row; the folded event log.
#include "apps/doviv3-player/player_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "control/doviv3.h"

namespace {

constexpr int VOLUME_SLIDER_WIDTH = 100;   // pixels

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

QPushButton *makeButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    // A button that took the focus at a click would take the next Space as another click
    // (Play would start the file again); the window's keys and the mnemonics reach them all.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}   // namespace

void PlayerForm::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("playerWindow"));
    control = new DOVIV3;
    fileEdit = new QLineEdit;
    coverLabel = new QLabel;
    titleLabel = new QLabel;
    artistLabel = new QLabel;
    albumLabel = new QLabel;
    stateLabel = new QLabel;
    timeLabel = new QLabel;
    streamLabel = new QLabel;
    positionSlider = new QSlider(Qt::Horizontal);
    noticeLabel = new QLabel;
    deviceCombo = new QComboBox;
    queueList = new QListWidget;
    eventLog = new QPlainTextEdit;

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(makeFileRow());
    layout->addLayout(makeStatusRow());
    makeSlider();
    layout->addWidget(positionSlider);
    layout->addLayout(makeCommandRow());
    makeNoticeLine();
    layout->addWidget(noticeLabel);
    layout->addLayout(makeQueueRow(), 1);
    layout->addLayout(makeDeviceRow());
    makeEventLog();
    layout->addWidget(eventLog, 1);
    window->setCentralWidget(central);
    window->resize(640, 480);
}

QLayout *PlayerForm::makeFileRow()
{
    auto *row = new QHBoxLayout;
    fileEdit->setObjectName(QStringLiteral("fileEdit"));
    fileEdit->setPlaceholderText(QStringLiteral("MP3 file (choose one, type a path or drop a file here)"));
    openButton = makeButton(QStringLiteral("&Open…"), "openButton");
    openButton->setToolTip(QStringLiteral("Choose a file and play it (Ctrl+O)"));
    row->addWidget(fileEdit, 1);
    row->addWidget(openButton);
    return row;
}

// Play and Pause share one button, whose caption says what a click does now.
QLayout *PlayerForm::makeCommandRow()
{
    auto *row = new QHBoxLayout;
    playButton = makeButton(QStringLiteral("&Play"), "playButton");
    playButton->setToolTip(QStringLiteral("Play the file, pause or go on (Space)"));
    openPausedButton = makeButton(QStringLiteral("Open pa&used"), "openPausedButton");
    resumeButton = makeButton(QStringLiteral("&Resume"), "resumeButton");
    closeButton = makeButton(QStringLiteral("&Close"), "closeButton");
    previousButton = makeButton(QStringLiteral("Pre&vious"), "previousButton");
    nextButton = makeButton(QStringLiteral("&Next"), "nextButton");
    for (QPushButton *button : {playButton, openPausedButton, resumeButton, closeButton, previousButton, nextButton})
        row->addWidget(button);
    row->addStretch();
    makeVolumeControls(row);
    return row;
}

// The mute button and the volume slider beside it.
void PlayerForm::makeVolumeControls(QBoxLayout *row)
{
    muteButton = makeButton(QStringLiteral("&Mute"), "muteButton");
    muteButton->setCheckable(true);
    volumeSlider = new QSlider(Qt::Horizontal);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setRange(0, 100);
    volumeSlider->setPageStep(10);
    volumeSlider->setFixedWidth(VOLUME_SLIDER_WIDTH);
    volumeSlider->setToolTip(QStringLiteral("Volume"));
    volumeSlider->setFocusPolicy(Qt::NoFocus);   // the arrows seek, wherever the focus is
    row->addWidget(muteButton);
    row->addWidget(volumeSlider);
}

// The control (it draws a loudspeaker) and the cover beside the track's title, artist and
// album, its state, time and stream.
QLayout *PlayerForm::makeStatusRow()
{
    auto *row = new QHBoxLayout;
    control->setObjectName(QStringLiteral("control"));
    coverLabel->setObjectName(QStringLiteral("coverLabel"));
    coverLabel->setFixedSize(COVER_SIZE, COVER_SIZE);
    coverLabel->setAlignment(Qt::AlignCenter);
    coverLabel->setFrameShape(QFrame::StyledPanel);
    row->addWidget(control, 0, Qt::AlignTop);
    row->addWidget(coverLabel, 0, Qt::AlignTop);
    row->addLayout(makeTrackColumn(), 1);
    return row;
}

QLayout *PlayerForm::makeTrackColumn()
{
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    artistLabel->setObjectName(QStringLiteral("artistLabel"));
    albumLabel->setObjectName(QStringLiteral("albumLabel"));
    for (QLabel *label : {titleLabel, artistLabel, albumLabel})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    streamLabel->setObjectName(QStringLiteral("streamLabel"));
    auto *stateAndTime = new QHBoxLayout;
    stateAndTime->addWidget(stateLabel);
    stateAndTime->addWidget(timeLabel, 1);
    auto *column = new QVBoxLayout;
    column->addWidget(titleLabel);
    column->addWidget(artistLabel);
    column->addWidget(albumLabel);
    column->addLayout(stateAndTime);
    column->addWidget(streamLabel);
    column->addStretch();
    return column;
}

// The files to play, the current one marked, and Add… beside them.
QLayout *PlayerForm::makeQueueRow()
{
    auto *row = new QHBoxLayout;
    queueList->setObjectName(QStringLiteral("queueList"));
    queueList->setSelectionMode(QAbstractItemView::NoSelection);
    addButton = makeButton(QStringLiteral("A&dd…"), "addButton");
    addButton->setToolTip(QStringLiteral("Add files to the queue"));
    row->addWidget(queueList, 1);
    row->addWidget(addButton, 0, Qt::AlignTop);
    return row;
}

void PlayerForm::makeSlider()
{
    positionSlider->setObjectName(QStringLiteral("positionSlider"));
    positionSlider->setRange(0, 0);   // ms: the length, once the state knows it
    auto *style = new JumpToClickStyle;
    style->setParent(positionSlider);   // a widget does not own the style it is given
    positionSlider->setStyle(style);
}

// One line for the errors a user must see without reading the log. It keeps its height when
// empty, so the form does not jump when an error appears.
void PlayerForm::makeNoticeLine()
{
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel->setMinimumHeight(noticeLabel->fontMetrics().height());
    noticeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = noticeLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(176, 0, 32));
    noticeLabel->setPalette(palette);
}

// Folded away until asked for: the events are for a developer, not for a listener.
void PlayerForm::makeEventLog()
{
    eventLog->setObjectName(QStringLiteral("eventLog"));
    eventLog->setReadOnly(true);
    eventLog->setPlaceholderText(QStringLiteral("Finished and ErrorCode events appear here"));
    eventLog->setVisible(false);
}

QLayout *PlayerForm::makeDeviceRow()
{
    auto *row = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Output &device:"));
    caption->setObjectName(QStringLiteral("deviceCaption"));
    caption->setBuddy(deviceCombo);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    aboutButton = makeButton(QStringLiteral("&About"), "aboutButton");
    homeButton = makeButton(QStringLiteral("&Home page"), "homeButton");
    logToggle = makeButton(QStringLiteral("Show &events"), "logToggle");
    logToggle->setCheckable(true);
    row->addWidget(caption);
    row->addWidget(deviceCombo, 1);
    row->addWidget(aboutButton);
    row->addWidget(homeButton);
    row->addWidget(logToggle);
    return row;
}
