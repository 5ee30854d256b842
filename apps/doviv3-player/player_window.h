// apps/doviv3-player/player_window.h
// The demo form of doviv3-player: a DOVIV3 control on a window with the buttons, slider,
// labels, device chooser and event log a developer would put on a test form. Every widget
// has an object name so tests can find it.
#pragma once

#include <QMainWindow>
#include <QString>

class DOVIV3;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

class PlayerWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PlayerWindow(QWidget *parent = nullptr);

    DOVIV3 *control() const { return control_; }
    QString fileName() const;
    void setFileName(const QString &name);

    // The button actions, callable directly (by main for a file on the command line).
    void play();
    void openPaused();

    // Refreshes the slider and labels from the control; the timer calls it about 4 times a second.
    void refresh();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QLayout *makeFileRow();
    QLayout *makeCommandRow();
    QLayout *makeStatusRow();
    QLayout *makeDeviceRow();
    QPushButton *makeButton(const QString &text, const char *name);

    void chooseFile();
    void fillDevices();
    void applyDevice(int index);
    void seekToSlider();
    void sliderAction(int action);
    void refreshStream(bool active);
    void logEvent(const QString &text);
    void onErrorCode(qint32 &number, QString &description);

    DOVIV3 *control_;
    QLineEdit *fileEdit_;
    QSlider *positionSlider_;
    QLabel *timeLabel_;
    QLabel *streamLabel_;
    QComboBox *deviceCombo_;
    QPlainTextEdit *eventLog_;
    QTimer *positionTimer_;
};
