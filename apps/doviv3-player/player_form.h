// apps/doviv3-player/player_form.h
// The demo form's widgets and their layout, as a form designer would lay them out: every
// widget with its object name (tests find them by it), caption, tool tip, size and look, and
// no connection. What the widgets do is the window's (player_window.cpp).
#pragma once

class DOVIV3;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QSlider;

struct PlayerForm {
    static constexpr int COVER_SIZE = 96;   // pixels, each side

    // Makes the widgets, lays them out as the window's central widget and gives the window
    // its object name and first size. The window owns every widget.
    void setupUi(QMainWindow *window);

    DOVIV3 *control = nullptr;
    QLineEdit *fileEdit = nullptr;
    QPushButton *openButton = nullptr;
    QLabel *coverLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *artistLabel = nullptr;
    QLabel *albumLabel = nullptr;
    QLabel *stateLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *streamLabel = nullptr;
    QSlider *positionSlider = nullptr;
    QPushButton *playButton = nullptr;
    QPushButton *openPausedButton = nullptr;
    QPushButton *resumeButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *previousButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *muteButton = nullptr;
    QSlider *volumeSlider = nullptr;
    QLabel *noticeLabel = nullptr;
    QListWidget *queueList = nullptr;
    QPushButton *addButton = nullptr;
    QComboBox *deviceCombo = nullptr;
    QPushButton *aboutButton = nullptr;
    QPushButton *homeButton = nullptr;
    QPushButton *logToggle = nullptr;
    QPlainTextEdit *eventLog = nullptr;

private:
    QLayout *makeFileRow();
    QLayout *makeStatusRow();
    QLayout *makeTrackColumn();
    QLayout *makeCommandRow();
    void makeVolumeControls(QBoxLayout *row);
    QLayout *makeQueueRow();
    QLayout *makeDeviceRow();
    void makeSlider();
    void makeNoticeLine();
    void makeEventLog();
};
