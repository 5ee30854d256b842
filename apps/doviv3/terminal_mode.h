// apps/doviv3/terminal_mode.h
// Single-key input on the controlling terminal while playing, and a clean way out on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT: the terminal settings come back whatever ends the
// program.
#pragma once

#include <QObject>

class QSocketNotifier;

// Puts standard input in non-canonical, no-echo mode for its lifetime (when standard input
// is a terminal). The saved settings are also put back at exit and from the signal handlers.
class RawTerminal
{
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    bool active() const;
};

// Turns the termination signals into a Qt signal through a pipe: the handler only restores
// the terminal and writes the signal number, the event loop does the rest.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void caught(int signal_number);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
};
